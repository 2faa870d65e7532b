#pragma once
// The static description of one widget: its kind (the identity the host
// knows it by), the families it may be placed in (in the widget's order) and
// the localization keys of its display name and description. An extension
// serves one or more of these (a widget, or a widget bundle).

#include "platform/widgetkit/widget_family.h"

#include <string>
#include <vector>

namespace mensaro::widgetkit {

struct WidgetConfiguration {
  std::string kind;
  std::vector<WidgetFamily> supportedFamilies;
  std::string displayNameKey;
  std::string descriptionKey;

  bool supports(WidgetFamily family) const {
    for (const auto f : supportedFamilies) {
      if (f == family) return true;
    }
    return false;
  }
};

}  // namespace mensaro::widgetkit
