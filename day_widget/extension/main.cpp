// DayWidgetExtension: the day widget's extension process. The widget host
// starts it and speaks to it in JSON lines over standard input and output
// (platform/widgetkit/extension_server.h); it serves Mensaro_Widget, each
// answer with its rendered view, until its input ends.

#include "day_widget/mensaro_widget.h"
#include "day_widget/mensaro_widget_entry_view.h"
#include "platform/foundation/paths.h"
#include "platform/widgetkit/extension_server.h"
#include "day_widget/household_catch_up.h"
#include "sync/catch_up.h"

int main() {
  using namespace mensaro;
  widgetkit::prepareExtensionProcess();
  foundation::setBundleIdentifier(foundation::kDayWidgetBundleId);
  day_widget::registerIntents();
  day_widget::setHouseholdCatchUp(sync::catchUpHousehold);
  widgetkit::ExtensionServer server(
      {day_widget::Mensaro_Widget{}.extensionWidget(day_widget::renderedView)});
  return server.serveStandardStreams();
}
