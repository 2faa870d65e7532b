#include "apps/widget_host/widget_host.h"

#include "apps/widget_host/extension_locator.h"

#include <algorithm>

namespace mensaro::widget_host {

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

std::optional<Json> intentForButton(const HostedWidget& widget, const std::string& family,
                                    const std::string& button, std::string& error) {
  if (button != "next" && button != "prev") {
    error = "unknown button \"" + button + "\" (next or prev)";
    return std::nullopt;
  }
  // The arrow buttons of each layout and the intents they carry.
  std::string type;
  if (widget.name == "day") type = family == "medium" ? "MediumSwitchDayIntent" : "LargeSwitchDayIntent";
  if (widget.name == "cart") type = "ShoppingScrollIntent";
  if (type.empty()) {
    error = "the " + widget.name + " widget has no buttons";
    return std::nullopt;
  }
  Json intent = Json::object();
  intent["type"] = type;
  intent["parameters"] = Json::object();
  intent["parameters"]["next"] = button == "next";
  return intent;
}

bool WidgetHost::checkFamily(const HostedWidget& widget, std::string& family,
                             std::string& error) const {
  if (family.empty()) family = widget.families.front();
  if (std::find(widget.families.begin(), widget.families.end(), family) == widget.families.end()) {
    error = "the " + widget.name + " widget has no " + family + " family";
    return false;
  }
  return true;
}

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
  if (reply->value("ok", false) != true) {
    const auto it = reply->find("error");
    error = widget.executable + ": " +
            (it != reply->end() && it->is_string() ? it->get<std::string>() : "request failed");
    return std::nullopt;
  }
  reply->erase("ok");
  return reply;
}

std::optional<Json> WidgetHost::ask(const std::string& widgetName, const std::string& op,
                                    const std::string& familyName, std::string& error) {
  const HostedWidget* widget = hostedWidget(widgetName);
  if (!widget) {
    error = "unknown widget \"" + widgetName + "\" (day or cart)";
    return std::nullopt;
  }
  if (op != "placeholder" && op != "snapshot" && op != "timeline") {
    error = "unknown request \"" + op + "\"";
    return std::nullopt;
  }
  std::string family = familyName;
  if (!checkFamily(*widget, family, error)) return std::nullopt;
  Json request = Json::object();
  request["op"] = op;
  request["kind"] = widget->kind;
  request["family"] = family;
  request["scheme"] = scheme_;
  auto reply = call(*widget, std::move(request), error);
  if (!reply) return std::nullopt;
  if (op == "timeline") {
    const auto it = reply->find("timeline");
    if (it == reply->end() || !it->is_object()) {
      error = widget->executable + ": the answer holds no timeline";
      return std::nullopt;
    }
    return *it;
  }
  return reply;
}

std::optional<Json> WidgetHost::tap(const std::string& widgetName, const std::string& familyName,
                                    const std::string& button, std::string& error) {
  const HostedWidget* widget = hostedWidget(widgetName);
  if (!widget) {
    error = "unknown widget \"" + widgetName + "\" (day or cart)";
    return std::nullopt;
  }
  std::string family = familyName;
  if (!checkFamily(*widget, family, error)) return std::nullopt;
  auto intent = intentForButton(*widget, family, button, error);
  if (!intent) return std::nullopt;
  Json request = Json::object();
  request["op"] = "perform";
  request["intent"] = std::move(*intent);
  if (!call(*widget, std::move(request), error)) return std::nullopt;
  // The platform reloads a widget's timeline after one of its buttons ran.
  return ask(widgetName, "timeline", family, error);
}

}  // namespace mensaro::widget_host
