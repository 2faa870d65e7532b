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
// timeline {"entries":[…],"policy":…}. The host remembers the last answer of
// each widget and family as what the widget shows; a tap lays out that
// answer's view and hits the arrow button drawn there, so only arrows the
// view shows can be tapped. Owned by one thread.

#include "apps/widget_host/extension_process.h"
#include "apps/widget_host/widget_renderer.h"
#include "platform/appintents/intent_value.h"
#include "platform/ui/geometry.h"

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

class WidgetHost {
 public:
  explicit WidgetHost(std::string scheme = "light") : scheme_(std::move(scheme)) {}

  const std::string& scheme() const { return scheme_; }
  // "light" or "dark", for the requests that follow.
  void setScheme(std::string scheme) { scheme_ = std::move(scheme); }

  // op: "placeholder", "snapshot", "timeline" or "present" (the last
  // timeline's entries again in the current scheme). An empty family takes
  // the widget's first. None with `error` set on failure.
  std::optional<Json> ask(const std::string& widget, const std::string& op,
                          const std::string& family, std::string& error);
  // Taps the arrow ("next" or "prev") the widget shows: hit-tests the shown
  // view at the centre of the button whose intent has next = true / false,
  // runs that intent in the extension, then asks for the timeline. A widget
  // shown nothing yet is shown its snapshot first (which changes no state).
  std::optional<Json> tap(const std::string& widget, const std::string& family,
                          const std::string& button, std::string& error);
  // A tap at a point (in points) of the shown widget; none with `error` set
  // when no button is there.
  std::optional<Json> tapAt(const std::string& widget, const std::string& family,
                            ui::Point point, std::string& error);
  // After a scheme switch: the widget's last timeline presented in the new
  // scheme, so the day or page it shows stays; its timeline when it has none.
  std::optional<Json> redraw(const std::string& widget, const std::string& family,
                             std::string& error);
  // Runs the arrow's intent without the timeline that normally follows;
  // answers {"performed":{intent}}, or {"ignored":{intent}} when the intent's
  // guard against rapid repeated taps ignored it.
  std::optional<Json> press(const std::string& widget, const std::string& family,
                            const std::string& button, std::string& error);

  // The last answer of a widget and family, none before the first.
  const Json* shown(const std::string& widget, const std::string& family) const;
  // The laid-out view of a widget's last answer.
  std::optional<ui::Layout> shownLayout(const std::string& widget, const std::string& family,
                                        std::string& error);
  WidgetRenderer& renderer();

 private:
  std::optional<Json> performArrow(const HostedWidget& widget, const std::string& family,
                                   const std::string& button, std::string& error);
  std::optional<Json> perform(const HostedWidget& widget, const appintents::IntentValue& intent,
                              std::string& error);
  ExtensionProcess* extension(const HostedWidget& widget, std::string& error);
  std::optional<Json> call(const HostedWidget& widget, Json request, std::string& error);
  // The widget named `widgetName`, with `family` set to its first family when
  // empty; null (and `error` set) for an unknown widget or family.
  const HostedWidget* resolve(const std::string& widgetName, std::string& family,
                              std::string& error) const;

  std::string scheme_;
  std::map<std::string, std::unique_ptr<ExtensionProcess>> running_;
  std::map<std::string, Json> shown_;  // by "widget/family"
  std::unique_ptr<WidgetRenderer> renderer_;  // made on first use (pango start-up)
};

}  // namespace mensaro::widget_host
