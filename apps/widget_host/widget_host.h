#pragma once
// The widget host: keeps the extensions running and asks them, as the
// platform does, for placeholders, snapshots and timelines, and runs a
// button's intent in the extension before asking for the widget's next
// timeline.
//
// Widgets are named as on the command line: "day" (Mensaro_Widget of
// DayWidgetExtension, families medium and large) and "cart"
// (Shopping_List_Widget of CartWidgetExtension, family large). An extension
// is started on first use and restarted after it has died.
//
// Answers are the extension's, without its protocol members: a placeholder or
// snapshot {"entry":{…}} (plus "view" when the extension renders one), a
// timeline {"entries":[…],"policy":…}. Owned by one thread.

#include "apps/widget_host/extension_process.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mensaro::widget_host {

struct HostedWidget {
  std::string name;        // "day", "cart"
  std::string executable;  // "DayWidgetExtension"
  std::string kind;        // "Mensaro_Widget"
  std::vector<std::string> families;  // supported, first is the default
};

const std::vector<HostedWidget>& hostedWidgets();
const HostedWidget* hostedWidget(const std::string& name);

// The intent of an arrow button ("next" or "prev") of a widget in a family.
std::optional<Json> intentForButton(const HostedWidget& widget, const std::string& family,
                                    const std::string& button, std::string& error);

class WidgetHost {
 public:
  explicit WidgetHost(std::string scheme = "light") : scheme_(std::move(scheme)) {}

  // op: "placeholder", "snapshot" or "timeline". An empty family takes the
  // widget's first. None with `error` set on failure.
  std::optional<Json> ask(const std::string& widget, const std::string& op,
                          const std::string& family, std::string& error);
  // Runs the button's intent in the extension, then asks for the timeline.
  std::optional<Json> tap(const std::string& widget, const std::string& family,
                          const std::string& button, std::string& error);

 private:
  ExtensionProcess* extension(const HostedWidget& widget, std::string& error);
  std::optional<Json> call(const HostedWidget& widget, Json request, std::string& error);
  bool checkFamily(const HostedWidget& widget, std::string& family, std::string& error) const;

  std::string scheme_;
  std::map<std::string, std::unique_ptr<ExtensionProcess>> running_;
};

}  // namespace mensaro::widget_host
