/*
 * Assembles the extension's widget list: the bundle makes one Shopping_List_Widget, which joins
 * its configuration, a Provider and entryJson with the view function it was given. The view is
 * moved down through both calls until makeExtensionWidget takes it.
 */
#include "shopping_widget/shopping_list_widget.h"

#include "shopping_widget/provider.h"

namespace mensaro::shopping_widget {

widgetkit::WidgetConfiguration Shopping_List_Widget::body() const {
  return widgetkit::WidgetConfiguration{
      kind, {widgetkit::WidgetFamily::systemLarge}, "shopping_widget", "shopping_widget_info"};
}

widgetkit::ExtensionWidget Shopping_List_Widget::extensionWidget(
    widgetkit::EntryView<SimpleEntry> view) const {
  return widgetkit::makeExtensionWidget<Provider, SimpleEntry>(body(), Provider{}, entryJson,
                                                               std::move(view));
}

std::vector<widgetkit::ExtensionWidget> Shopping_List_WidgetBundle::body(
    widgetkit::EntryView<SimpleEntry> view) const {
  return {Shopping_List_Widget{}.extensionWidget(std::move(view))};
}

}  // namespace mensaro::shopping_widget
