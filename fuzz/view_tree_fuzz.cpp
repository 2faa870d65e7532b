// Fuzz target for the view tree the host reads back from an extension's
// reply: any text is either refused with a message or read into a tree that
// writes back to JSON which reads as the same tree.

#include "platform/ui/view_json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mensaro::ui;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  View view;
  const auto read = viewFromJson(std::string_view(reinterpret_cast<const char*>(data), size), view);
  if (!read.ok) {
    if (read.message.empty()) __builtin_trap();
    return 0;
  }
  const std::string written = viewToJson(view);
  View again;
  if (!viewFromJson(written, again).ok) __builtin_trap();
  if (viewToJson(again) != written) __builtin_trap();
  return 0;
}
