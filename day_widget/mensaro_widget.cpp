/*
 * Joins the widget's configuration, its provider and the entry's JSON form into one servable
 * widget, and registers the two switch-day intents under their type names. A registered handler
 * rebuilds its intent from the "next" parameter and performs it, which is how a value naming that
 * type and direction becomes a day switch.
 */
#include "day_widget/mensaro_widget.h"

#include "day_widget/provider.h"
#include "day_widget/switch_day_intent.h"
#include "platform/appintents/intent_registry.h"

namespace mensaro::day_widget {
namespace {

template <typename Intent>
void registerSwitchDay() {
  appintents::IntentRegistry::shared().registerIntent(
      Intent::typeName, [](const appintents::IntentValue& value) -> appintents::PerformResult {
        const auto next = value.parameter("next");
        if (!next) {
          return foundation::Status::failure(std::string(Intent::typeName) +
                                             ": the parameter \"next\" has no value");
        }
        // Stays false unless perform sets it, and a switch that moved nothing is then answered
        // with the ignored result instead of the default one.
        bool moved = false;
        Intent(*next).perform({}, &moved);
        return moved ? appintents::PerformResult() : appintents::PerformResult::ignoredResult();
      });
}

}  // namespace

widgetkit::WidgetConfiguration Mensaro_Widget::body() const {
  return widgetkit::WidgetConfiguration{
      kind,
      {widgetkit::WidgetFamily::systemMedium, widgetkit::WidgetFamily::systemLarge},
      "mensaro_widget",
      "mensaro_widget_info"};
}

widgetkit::ExtensionWidget Mensaro_Widget::extensionWidget(
    widgetkit::EntryView<SimpleEntry> view) const {
  return widgetkit::makeExtensionWidget<Provider, SimpleEntry>(body(), Provider{}, entryJson,
                                                               std::move(view));
}

void registerIntents() {
  registerSwitchDay<MediumSwitchDayIntent>();
  registerSwitchDay<LargeSwitchDayIntent>();
}

}  // namespace mensaro::day_widget
