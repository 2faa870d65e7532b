#pragma once
// Mensaro_Widget: the one widget of DayWidgetExtension and its entry point
// (there is no widget bundle). Kind "Mensaro_Widget", families medium and
// large, display name and description from the keys "mensaro_widget" and
// "mensaro_widget_info", content from Provider.
//
// extensionWidget() is what the extension's serve loop serves;
// registerIntents() makes the two switch-day intents runnable by type name.
// Both are called once, on the main thread, at process start.

#include "day_widget/simple_entry.h"
#include "platform/widgetkit/extension_widget.h"
#include "platform/widgetkit/widget_configuration.h"

#include <string>

namespace mensaro::day_widget {

struct Mensaro_Widget {
  std::string kind = "Mensaro_Widget";

  widgetkit::WidgetConfiguration body() const;
  // The served widget; `view` renders an entry for its family and scheme
  // (none until the widget's views are attached).
  widgetkit::ExtensionWidget extensionWidget(widgetkit::EntryView<SimpleEntry> view = {}) const;
};

// Registers MediumSwitchDayIntent and LargeSwitchDayIntent with the process's
// intent registry.
void registerIntents();

}  // namespace mensaro::day_widget
