// CartWidgetExtension: the shopping widget's extension process. The widget
// host starts it and speaks to it in JSON lines over standard input and
// output (platform/widgetkit/extension_server.h); it serves the widgets of
// Shopping_List_WidgetBundle until its input ends.

#include "platform/foundation/paths.h"
#include "platform/widgetkit/extension_server.h"
#include "shopping_widget/shopping_list_widget.h"
#include "shopping_widget/shopping_list_widget_entry_view.h"
#include "shopping_widget/shopping_scroll_intent.h"

int main() {
  using namespace mensaro;
  widgetkit::prepareExtensionProcess();
  foundation::setBundleIdentifier(foundation::kCartWidgetBundleId);
  shopping_widget::registerIntents();
  widgetkit::ExtensionServer server(
      shopping_widget::Shopping_List_WidgetBundle{}.body(shopping_widget::renderedView));
  return server.serveStandardStreams();
}
