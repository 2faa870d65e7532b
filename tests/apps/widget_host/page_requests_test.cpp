// The live page's answer to one request, without a socket: the Host check
// comes before any widget is asked, and each route checks its parameters.

#include "apps/widget_host/page_requests.h"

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
  std::optional<nlohmann::ordered_json> description(const std::string& widget, const std::string& family,
                                            std::string&) override {
    asked.push_back("describe " + widget + " " + family);
    return nlohmann::ordered_json{{"alt", "Monday"}, {"buttons", nlohmann::ordered_json::array()}};
  }
  std::optional<std::string> tap(const std::string& widget, const std::string&, ui::Point point) override {
    asked.push_back("tap " + widget + " " + std::to_string(static_cast<int>(point.x)));
    return std::nullopt;
  }
  std::optional<std::string> tapButton(const std::string& widget, const std::string&,
                                       const std::string& button) override {
    asked.push_back("button " + widget + " " + button);
    if (button != "next" && button != "prev") return "no button " + button;
    return std::nullopt;
  }
  void setScheme(const std::string& scheme) override { asked.push_back("scheme " + scheme); }
  std::string scheme() override { return "light"; }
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
  const std::string text = "text/plain; charset=utf-8";
  const Case cases[] = {
      {{"GET", "/widget/day/medium.svg", {}, "127.0.0.1:8080"}, 200, "image/svg+xml",
       {"picture day medium svg"}},
      {{"GET", "/widget/cart/large.png", {}, ""}, 200, "image/png", {"picture cart large png"}},
      {{"GET", "/widget/day/large.json", {}, "localhost"}, 200, "application/json",
       {"describe day large"}},
      {{"GET", "/widget/cart/large.png", {}, "evil.example"}, 403, text, {}},
      {{"GET", "/widget/cart/large.png", {}, "localhost.evil.example"}, 403, text, {}},
      {{"GET", "/widget/cart/large.png", {}, "127.0.0.1:80x"}, 403, text, {}},
      {{"POST", "/tap", {{"widget", "day"}, {"x", "1"}, {"y", "1"}}, "127.0.0.1.evil"}, 403, text, {}},
      {{"GET", "/widget/cart/small.png", {}, "localhost"}, 404, text, {}},
      {{"GET", "/widget/day/large.gif", {}, "localhost"}, 404, text, {}},
      {{"GET", "/widget/day/large", {}, "localhost"}, 404, text, {}},
      {{"GET", "/widget/day.large/png", {}, "localhost"}, 404, text, {}},
      {{"GET", "/", {}, "[::1]:8080"}, 200, "text/html; charset=utf-8", {}},
      {{"POST", "/", {}, "localhost"}, 404, text, {}},
      {{"DELETE", "/state", {}, "localhost"}, 404, text, {}},
      {{"POST", "/tap", {{"widget", "day"}, {"family", "large"}, {"x", "12.5"}, {"y", "3"}}, "localhost"},
       200, "application/json", {"tap day 12"}},
      {{"POST", "/tap", {{"widget", "day"}, {"button", "next"}}, "localhost"}, 200,
       "application/json", {"button day next"}},
      {{"POST", "/tap", {{"widget", "day"}, {"button", "up"}}, "localhost"}, 409, text,
       {"button day up"}},
      {{"POST", "/tap", {{"widget", "day"}, {"x", "1e9"}, {"y", "3"}}, "localhost"}, 400, text, {}},
      {{"POST", "/tap", {{"widget", "day"}, {"x", "nan"}, {"y", "3"}}, "localhost"}, 400, text, {}},
      {{"POST", "/tap", {{"widget", "day"}, {"x", "4"}}, "localhost"}, 400, text, {}},
      {{"GET", "/tap", {{"x", "1"}, {"y", "1"}}, "localhost"}, 404, text, {}},
      {{"POST", "/scheme", {{"value", "dark"}}, "localhost"}, 200, "application/json", {"scheme dark"}},
      {{"POST", "/scheme", {{"value", "sepia"}}, "localhost"}, 400, text, {}},
      {{"GET", "/state", {{"after", "4"}}, "localhost"}, 200, "application/json", {"wait 4"}},
      {{"GET", "/state", {{"after", "-4"}}, "localhost"}, 200, "application/json", {"wait 0"}},
      {{"GET", "/state", {{"after", "x"}}, "localhost"}, 200, "application/json", {"wait 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request.method + " " + c.request.path + " Host: " + c.request.host);
    StandInWidgets widgets;
    const PageResponse response = answerPageRequest(c.request, widgets, "the page");
    EXPECT_EQ(response.status, c.status) << response.body;
    EXPECT_EQ(response.contentType, c.contentType);
    EXPECT_EQ(widgets.asked, c.asked);
  }
}

TEST(PageRequestsTest, ThePageNamesItsFormatAndScheme) {
  const std::string page = livePage("svg", "dark");
  EXPECT_NE(page.find("|| 'svg'"), std::string::npos);
  EXPECT_NE(page.find("let scheme = 'dark'"), std::string::npos);
  // Anything else falls back to the defaults rather than reaching the script.
  const std::string fallback = livePage("x'", "</script>");
  EXPECT_NE(fallback.find("|| 'png'"), std::string::npos);
  EXPECT_NE(fallback.find("let scheme = 'light'"), std::string::npos);
}

}  // namespace
}  // namespace mensaro::widget_host
