/*
 * Turns a reload policy into the JSON the host reads: a plain text for atEnd and never, an object
 * holding the date for after.
 */
#include "platform/widgetkit/extension_widget.h"

namespace mensaro::widgetkit {

Json policyJson(const TimelineReloadPolicy& policy) {
  switch (policy.kind()) {
    case TimelineReloadPolicy::Kind::atEnd:
      return "atEnd";
    case TimelineReloadPolicy::Kind::never:
      return "never";
    case TimelineReloadPolicy::Kind::after: {
      Json after = Json::object();
      after["after"] = foundation::formatRfc3339(policy.date());
      return after;
    }
  }
  return "atEnd";
}

}  // namespace mensaro::widgetkit
