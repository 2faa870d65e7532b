// Fuzz target for the live page's request handling: method, path, Host and
// parameters as the HTTP library hands them over (already decoded, so any
// bytes). Input lines: method, path, Host, then one "name=value" a line.
// Every request gets a status; one whose Host is not loopback is refused
// before any widget is asked.

#include "apps/widget_host/page_requests.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace mensaro::widget_host;

namespace {

// Counts what the page asked of the widgets; answers at once.
struct StandInWidgets final : PageWidgets {
  int asked = 0;
  bool picture(const std::string&, const std::string&, const std::string& format,
               std::string& out, std::string&) override {
    ++asked;
    out = format;
    return true;
  }
  std::optional<nlohmann::ordered_json> description(const std::string&, const std::string& family,
                                            std::string& error) override {
    ++asked;
    if (family.empty()) {
      error = "no family";
      return std::nullopt;
    }
    return nlohmann::ordered_json{{"alt", family}};
  }
  std::optional<std::string> tap(const std::string&, const std::string& family,
                                 mensaro::ui::Point) override {
    ++asked;
    if (family.empty()) return std::string("no family");
    return std::nullopt;
  }
  std::optional<std::string> tapButton(const std::string&, const std::string&,
                                       const std::string& button) override {
    ++asked;
    if (button.empty()) return std::string("no button");
    return std::nullopt;
  }
  void setScheme(const std::string&) override { ++asked; }
  std::string scheme() override { return "light"; }
  std::uint64_t waitBeyond(std::uint64_t after) override {
    ++asked;
    return after + 1;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  auto nextLine = [&]() -> std::string {
    const std::size_t end = input.find('\n');
    std::string line(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
  };
  PageRequest request;
  request.method = nextLine();
  request.path = nextLine();
  request.host = nextLine();
  while (!input.empty()) {
    const std::string line = nextLine();
    const std::size_t equals = line.find('=');
    request.params.emplace(line.substr(0, equals),
                           equals == std::string::npos ? "" : line.substr(equals + 1));
  }
  StandInWidgets widgets;
  const PageResponse response = answerPageRequest(request, widgets, "page");
  if (response.status < 200 || response.status > 599) __builtin_trap();
  if (response.status == 403 && widgets.asked != 0) __builtin_trap();
  const bool loopback = request.host.empty() || request.host.starts_with("127.0.0.1") ||
                        request.host.starts_with("localhost") || request.host.starts_with("[::1]");
  if (!loopback && response.status != 403) __builtin_trap();
  return 0;
}
