#pragma once
// The live page's answer to one HTTP request, apart from the socket: the
// server hands over the method, the decoded path, the Host header and the
// parameters, and sends back what this returns. Keeping the routing here lets
// tests and the fuzzer feed it any bytes without a network.
//
// Routes: GET / (the page), GET /widget/<day|cart>/<medium|large>.<png|svg>,
// GET /widget/<day|cart>/<medium|large>.json (text alternative and arrow
// places), POST /tap (widget, family, and button next|prev or x, y in points),
// POST /scheme (value: light or dark), GET /state?after=N (waits for a
// generation above N; also names the scheme). Anything else is 404.
//
// A request whose Host names another machine is refused (403) before any
// widget is asked, so a page of another site whose name points at 127.0.0.1
// cannot read the household's plan from the pictures.

#include "platform/ui/geometry.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mensaro::widget_host {

struct PageRequest {
  std::string method;
  std::string path;                               // decoded, without the query
  std::multimap<std::string, std::string> params;  // query and form fields, decoded
  std::string host;                               // the Host header; empty when absent
};

struct PageResponse {
  int status = 200;
  std::string contentType;
  std::string body;
  bool noStore = false;  // pictures and descriptions change with every generation
};

// What the page asks of the shown widgets. Failures come back as one line.
class PageWidgets {
 public:
  virtual ~PageWidgets() = default;
  // The current picture of a placement in "png" or "svg".
  virtual bool picture(const std::string& widget, const std::string& family,
                       const std::string& format, std::string& out, std::string& error) = 0;
  // The text alternative and arrow places of a placement.
  virtual std::optional<nlohmann::ordered_json> description(const std::string& widget,
                                                    const std::string& family,
                                                    std::string& error) = 0;
  virtual std::optional<std::string> tap(const std::string& widget, const std::string& family,
                                         ui::Point point) = 0;
  virtual std::optional<std::string> tapButton(const std::string& widget,
                                               const std::string& family,
                                               const std::string& button) = 0;
  virtual void setScheme(const std::string& scheme) = 0;
  virtual std::string scheme() = 0;
  // Waits (bounded) until the generation exceeds `after`; returns it.
  virtual std::uint64_t waitBeyond(std::uint64_t after) = 0;
};

// The widgets the page shows; the routes accept these and no others.
struct PagePlacement {
  const char* widget;
  const char* family;
};
inline constexpr PagePlacement kPagePlacements[] = {{"day", "medium"}, {"day", "large"}, {"cart", "large"}};

// Whether a Host header names this machine's loopback ("127.0.0.1",
// "localhost", "[::1]", with or without a numeric port; absent counts too).
bool loopbackHost(std::string_view host);

// The page's HTML with its image format ("png" or "svg") and starting scheme.
std::string livePage(const std::string& format, const std::string& scheme);

PageResponse answerPageRequest(const PageRequest& request, PageWidgets& widgets,
                               const std::string& page);

}  // namespace mensaro::widget_host
