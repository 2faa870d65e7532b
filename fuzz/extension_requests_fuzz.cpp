// Fuzz target for the extension's serve loop: every input is one request line
// as the widget host writes it. Whatever the line holds, it gets exactly one
// reply, and the reply is one line of JSON.

#include "platform/dispatch/manual_dispatcher.h"
#include "platform/widgetkit/extension_server.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace mensaro;
using namespace mensaro::widgetkit;

namespace {

struct Entry {
  Time date;
};

// Answers at once on the main queue, so the run is about the request alone.
struct Provider {
  Entry placeholder(const TimelineProviderContext&) const { return {dispatch::now()}; }
  void getSnapshot(const TimelineProviderContext&, std::function<void(Entry)> completion) const {
    dispatch::mainQueue().async([completion] { completion({dispatch::now()}); });
  }
  void getTimeline(const TimelineProviderContext&,
                   std::function<void(Timeline<Entry>)> completion) const {
    dispatch::mainQueue().async(
        [completion] { completion({{{dispatch::now()}}, TimelineReloadPolicy::atEnd()}); });
  }
};

dispatch::ManualDispatcher* dispatcher = nullptr;

ExtensionServer& server() {
  static ExtensionServer* instance = [] {
    dispatcher = &dispatch::ManualDispatcher::install();
    auto widget = makeExtensionWidget<Provider, Entry>(
        {"Fuzz_Widget", {WidgetFamily::systemMedium, WidgetFamily::systemLarge}, "fuzz", "fuzz_info"},
        Provider{}, [](const Entry&) { return Json{{"value", 1}}; },
        [](const Entry&, const WidgetRequest& request) -> std::optional<Json> {
          return Json{{"scheme", request.colorScheme}};
        });
    return new ExtensionServer({widget});
  }();
  return *instance;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ExtensionServer& serve = server();
  int replies = 0;
  std::string reply;
  serve.handle(std::string_view(reinterpret_cast<const char*>(data), size), [&](std::string line) {
    ++replies;
    reply = std::move(line);
  });
  dispatcher->drain();
  if (replies != 1) __builtin_trap();
  if (reply.find('\n') != std::string::npos) __builtin_trap();
  const auto parsed = nlohmann::json::parse(reply, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("ok")) __builtin_trap();
  return 0;
}
