#pragma once
// The widgets of CartWidgetExtension. Shopping_List_WidgetBundle is the
// extension's entry point; its one widget, Shopping_List_Widget (kind
// "Shopping_List_Widget", family large, keys "shopping_widget" and
// "shopping_widget_info"), shows the shopping list from Provider.
//
// Called once, on the main thread, at process start.

#include "platform/widgetkit/extension_widget.h"
#include "platform/widgetkit/widget_configuration.h"
#include "shopping_widget/simple_entry.h"

#include <string>
#include <vector>

namespace mensaro::shopping_widget {

struct Shopping_List_Widget {
  std::string kind = "Shopping_List_Widget";

  widgetkit::WidgetConfiguration body() const;
  // The served widget; `view` renders an entry (none until views are attached).
  widgetkit::ExtensionWidget extensionWidget(widgetkit::EntryView<SimpleEntry> view = {}) const;
};

struct Shopping_List_WidgetBundle {
  // The bundle's widgets, in order: Shopping_List_Widget.
  std::vector<widgetkit::ExtensionWidget> body(widgetkit::EntryView<SimpleEntry> view = {}) const;
};

}  // namespace mensaro::shopping_widget
