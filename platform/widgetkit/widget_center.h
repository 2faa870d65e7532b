#pragma once
// Reload-all requests of the app group. Any process of the group (the companion
// after a save, for instance) asks every running widget host to reload all
// widget timelines; a host notices by watching reloadGeneration().
//
// A request appends one byte to groups/<group>/widget-reloads (O_APPEND, so
// concurrent requests of several processes are never lost); the generation is
// the file's size. Safe from any thread.

#include <cstdint>
#include <filesystem>

namespace mensaro::widgetkit {

class WidgetCenter {
 public:
  static WidgetCenter& shared();
  // Asks every widget host of the app group to reload all timelines.
  // Returns false when the request could not be recorded.
  bool reloadAllTimelines();
  // Grows by one with every request of any process; 0 before the first.
  std::uint64_t reloadGeneration() const;
  std::filesystem::path signalFile() const;
};

}  // namespace mensaro::widgetkit
