// The live page's answer to one request, without a socket: the Host check
// comes before any widget is asked, and each route checks its parameters.

#include "apps/widget_host/web_server.h"

#include <gtest/gtest.h>

namespace mensaro::widget_host {
namespace {

struct StandInWidgets final : PageWidgets {
  std::vector<std::string> asked;
  bool picture(const std::string& widget, const std::string& family, const std::string& format,
               std::string& out, std::string&) override {
    asked.push_back("picture " + widget + " " + family + " " + format);
    out = "image bytes";
    return true;
  }
  std::optional<std::string> tap(const std::string& widget, const std::string&, ui::Point point) override {
    asked.push_back("tap " + widget + " " + std::to_string(static_cast<int>(point.x)));
    return std::nullopt;
  }
  void setScheme(const std::string& scheme) override { asked.push_back("scheme " + scheme); }
  std::uint64_t waitBeyond(std::uint64_t after) override {
    asked.push_back("wait " + std::to_string(after));
    return after + 1;
  }
};

TEST(PageRequestsTest, EachRequestGetsItsAnswer) {
  struct Case {
    PageRequest request;
    int status;
    std::string contentType;
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {{"GET", "/widget/day/medium.svg", {}, "127.0.0.1:8080"}, 200, "image/svg+xml",
       {"picture day medium svg"}},
      {{"GET", "/widget/cart/large.png", {}, ""}, 200, "image/png", {"picture cart large png"}},
      {{"GET", "/widget/cart/large.png", {}, "evil.example"}, 403, "text/plain; charset=utf-8", {}},
      {{"GET", "/widget/cart/large.png", {}, "localhost.evil.example"}, 403, "text/plain; charset=utf-8", {}},
      {{"GET", "/widget/cart/small.png", {}, "localhost"}, 404, "text/plain; charset=utf-8", {}},
      {{"GET", "/", {}, "[::1]:8080"}, 200, "text/html; charset=utf-8", {}},
      {{"POST", "/", {}, "localhost"}, 404, "text/plain; charset=utf-8", {}},
      {{"POST", "/tap", {{"widget", "day"}, {"family", "large"}, {"x", "12.5"}, {"y", "3"}}, "localhost"},
       200, "application/json", {"tap day 12"}},
      {{"POST", "/tap", {{"widget", "day"}, {"x", "1e9"}, {"y", "3"}}, "localhost"}, 400,
       "text/plain; charset=utf-8", {}},
      {{"POST", "/tap", {{"widget", "day"}, {"x", "nan"}, {"y", "3"}}, "localhost"}, 400,
       "text/plain; charset=utf-8", {}},
      {{"GET", "/tap", {{"x", "1"}, {"y", "1"}}, "localhost"}, 404, "text/plain; charset=utf-8", {}},
      {{"POST", "/scheme", {{"value", "dark"}}, "localhost"}, 200, "application/json", {"scheme dark"}},
      {{"POST", "/scheme", {{"value", "sepia"}}, "localhost"}, 400, "text/plain; charset=utf-8", {}},
      {{"GET", "/state", {{"after", "4"}}, "localhost"}, 200, "application/json", {"wait 4"}},
      {{"GET", "/state", {{"after", "-4"}}, "localhost"}, 200, "application/json", {"wait 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.method + " " + c.request.path + " Host: " + c.request.host);
    StandInWidgets widgets;
    const PageResponse response = answerPageRequest(c.request, widgets, "png");
    EXPECT_EQ(response.status, c.status) << response.body;
    EXPECT_EQ(response.contentType, c.contentType);
    EXPECT_EQ(widgets.asked, c.asked);
  }
}

}  // namespace
}  // namespace mensaro::widget_host
