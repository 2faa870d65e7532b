/*
 * Talks to the widget extensions on behalf of the session and the live page. A request is checked
 * against the table of hosted widgets, sent to that widget's extension process, which is started
 * on first use, and a view that comes back is remembered per widget and family. Taps work from
 * this remembered view: it is laid out, hit-tested for an intent, and the intent is sent back to
 * the extension. Nothing here takes a lock, so callers on several threads must take turns.
 */
#include "apps/widget_host/widget_host.h"

#include "apps/widget_host/extension_locator.h"
#include "platform/appintents/intent_value_json.h"
#include "platform/render/hit_test.h"

#include <algorithm>

namespace mensaro::widget_host {

// The first family of an entry is its default, so the lists must not be empty and their order
// matters. The table is built once and stays in place, which keeps the pointers hostedWidget()
// returns valid.
const std::vector<HostedWidget>& hostedWidgets() {
  static const std::vector<HostedWidget> widgets = {
      {"day", "DayWidgetExtension", "Mensaro_Widget", {"medium", "large"}},
      {"cart", "CartWidgetExtension", "Shopping_List_Widget", {"large"}},
  };
  return widgets;
}

const HostedWidget* hostedWidget(const std::string& name) {
  for (const auto& w : hostedWidgets()) {
    if (w.name == name) return &w;
  }
  return nullptr;
}

// Checks the widget and family, and writes the default into `family` when it is empty, so that
// callers use the resolved name for requests and for the key of the shown view. With "cart", an
// empty family becomes "large" and "medium" is an error.
const HostedWidget* WidgetHost::resolve(const std::string& widgetName, std::string& family,
                                        std::string& error) const {
  const HostedWidget* widget = hostedWidget(widgetName);
  if (!widget) {
    error = "unknown widget \"" + widgetName + "\" (day or cart)";
    return nullptr;
  }
  if (family.empty()) family = widget->families.front();
  if (std::find(widget->families.begin(), widget->families.end(), family) == widget->families.end()) {
    error = "the " + widget->name + " widget has no " + family + " family";
    return nullptr;
  }
  return widget;
}

// Reuses the widget's process while it runs and starts a new one when it has ended or was not yet
// started. The process stays owned by `running_`; a failed start returns null with the reason in
// `error`.
ExtensionProcess* WidgetHost::extension(const HostedWidget& widget, std::string& error) {
  auto& slot = running_[widget.name];
  if (slot && slot->running()) return slot.get();
  const auto path = locateExtension(widget.executable, error);
  if (!path) return nullptr;
  slot = ExtensionProcess::start(*path, error);
  return slot.get();
}

std::optional<Json> WidgetHost::call(const HostedWidget& widget, Json request,
                                     std::string& error) {
  ExtensionProcess* process = extension(widget, error);
  if (!process) return std::nullopt;
  auto reply = process->request(std::move(request), error);
  if (!reply) return std::nullopt;
  // A reply without "ok" counts as a failure, like one where it is false.
  if (reply->value("ok", false) != true) {
    const auto it = reply->find("error");
    error = widget.executable + ": " +
            (it != reply->end() && it->is_string() ? it->get<std::string>() : "request failed");
    return std::nullopt;
  }
  // Callers store and print the reply, so the transport's own flag is taken out first.
  reply->erase("ok");
  return reply;
}

// On success the view replaces the one remembered for this widget and family, whichever operation
// brought it, and later taps are tested against it. A failure returns before that and leaves the
// earlier view in place.
std::optional<Json> WidgetHost::ask(const std::string& widgetName, const std::string& op,
                                    const std::string& familyName, std::string& error) {
  std::string family = familyName;
  const HostedWidget* widget = resolve(widgetName, family, error);
  if (!widget) return std::nullopt;
  if (op != "placeholder" && op != "snapshot" && op != "timeline" && op != "present") {
    error = "unknown request \"" + op + "\"";
    return std::nullopt;
  }
  Json request = Json::object();
  request["op"] = op;
  request["kind"] = widget->kind;
  request["family"] = family;
  request["scheme"] = scheme_;
  auto reply = call(*widget, std::move(request), error);
  if (!reply) return std::nullopt;
  if (op == "timeline" || op == "present") {
    const auto it = reply->find("timeline");
    if (it == reply->end() || !it->is_object()) {
      error = widget->executable + ": the answer holds no timeline";
      return std::nullopt;
    }
    // The timeline lives inside the reply, so it is moved to a variable of its own before the
    // reply that holds it is overwritten.
    Json timeline = std::move(*it);
    reply = std::move(timeline);
  }
  shown_[widget->name + "/" + family] = *reply;
  return reply;
}

// "present" is tried first and its error dropped, because a fresh timeline can still succeed;
// `error` then tells why that second request failed.
std::optional<Json> WidgetHost::redraw(const std::string& widget, const std::string& family,
                                       std::string& error) {
  std::string ignored;
  if (auto timeline = ask(widget, "present", family, ignored)) return timeline;
  return ask(widget, "timeline", family, error);
}

// Needs the resolved family, since an empty one matches no key. The pointer refers to the stored
// view, which the next successful ask() for the same key overwrites.
const Json* WidgetHost::shown(const std::string& widget, const std::string& family) const {
  const auto it = shown_.find(widget + "/" + family);
  return it == shown_.end() ? nullptr : &it->second;
}

// Created on first use, so a session that only prints timelines as JSON does not build a renderer.
WidgetRenderer& WidgetHost::renderer() {
  if (!renderer_) renderer_ = std::make_unique<WidgetRenderer>();
  return *renderer_;
}

std::optional<ui::Layout> WidgetHost::shownLayout(const std::string& widgetName,
                                                  const std::string& familyName,
                                                  std::string& error) {
  std::string family = familyName;
  const HostedWidget* widget = resolve(widgetName, family, error);
  if (!widget) return std::nullopt;
  // When nothing has been shown yet, a snapshot is asked for. A successful ask() stores its view,
  // which is why the lookup below can be dereferenced without another check.
  if (!shown(widget->name, family) && !ask(widget->name, "snapshot", family, error)) {
    return std::nullopt;
  }
  auto layout = renderer().layout(*shown(widget->name, family), family, error);
  if (!layout) error = widget->executable + ": " + error;
  return layout;
}

// An ignored intent is still a success here, reported under a different key; null means that the
// request itself failed.
std::optional<Json> WidgetHost::perform(const HostedWidget& widget,
                                        const appintents::IntentValue& intent, std::string& error) {
  const Json intentJson(appintents::intentToJsonValue(intent));
  Json request = Json::object();
  request["op"] = "perform";
  request["intent"] = intentJson;
  const auto reply = call(widget, std::move(request), error);
  if (!reply) return std::nullopt;
  // A tap the intent's own guard ignored ran, but changed nothing.
  const bool ignored = reply->value("ignored", false) == true;
  Json performed = Json::object();
  performed[ignored ? "ignored" : "performed"] = intentJson;
  return performed;
}

// Expects a family that resolve() has already settled. The intent is taken from a hit test at the
// arrow's centre, the same way tapAt() finds it for a click, so an arrow that is drawn but does
// not respond is reported as an error.
std::optional<Json> WidgetHost::performArrow(const HostedWidget& widget, const std::string& family,
                                             const std::string& button, std::string& error) {
  if (button != "next" && button != "prev") {
    error = "unknown button \"" + button + "\" (next or prev)";
    return std::nullopt;
  }
  auto layout = shownLayout(widget.name, family, error);
  if (!layout) return std::nullopt;
  // The arrow as drawn, tapped at its centre.
  const auto target = ui::findButton(*layout, "next", button == "next");
  if (!target) {
    error = "the " + widget.name + " widget (" + family + ") shows no " + button + " arrow";
    return std::nullopt;
  }
  const auto intent = ui::hitTest(*layout, target->frame.center());
  if (!intent) {
    error = "the " + button + " arrow of the " + widget.name + " widget cannot be tapped";
    return std::nullopt;
  }
  return perform(widget, *intent, error);
}

// Asks for no new timeline, so the remembered view stays as it was and a second press takes its
// intent from that same view.
std::optional<Json> WidgetHost::press(const std::string& widgetName, const std::string& familyName,
                                      const std::string& button, std::string& error) {
  std::string family = familyName;
  const HostedWidget* widget = resolve(widgetName, family, error);
  if (!widget) return std::nullopt;
  return performArrow(*widget, family, button, error);
}

std::optional<Json> WidgetHost::tap(const std::string& widgetName, const std::string& familyName,
                                    const std::string& button, std::string& error) {
  std::string family = familyName;
  const HostedWidget* widget = resolve(widgetName, family, error);
  if (!widget) return std::nullopt;
  // Only a failure stops here; a tap the intent ignored still goes on to ask for the timeline.
  if (!performArrow(*widget, family, button, error)) return std::nullopt;
  // The platform reloads a widget's timeline after one of its buttons ran.
  return ask(widget->name, "timeline", family, error);
}

std::optional<Json> WidgetHost::tapAt(const std::string& widgetName, const std::string& familyName,
                                      ui::Point point, std::string& error) {
  std::string family = familyName;
  const HostedWidget* widget = resolve(widgetName, family, error);
  if (!widget) return std::nullopt;
  auto layout = shownLayout(widget->name, family, error);
  if (!layout) return std::nullopt;
  // The point is in the layout's own coordinates. Where it meets no button, no intent is sent and
  // the shown view stays.
  const auto intent = ui::hitTest(*layout, point);
  if (!intent) {
    error = "no button there";
    return std::nullopt;
  }
  if (!perform(*widget, *intent, error)) return std::nullopt;
  return ask(widget->name, "timeline", family, error);
}

}  // namespace mensaro::widget_host
