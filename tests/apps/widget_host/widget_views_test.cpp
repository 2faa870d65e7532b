// widget-host rendering end to end: real extensions answer with their views,
// the host renders them as text, PNG and SVG, taps hit the arrows the views
// show, and the live page serves pictures and taps on loopback.

#include "apps/widget_host/widget_renderer.h"
#include "platform/foundation/paths.h"
#include "platform/render/asset_catalog.h"
#include "platform/render/hit_test.h"
#include "platform/widgetkit/widget_center.h"
#include "tests/day_widget/plan_fixture.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace mensaro::widget_host {
namespace {

struct ViewsRun {
  int status = -1;
  std::string out, err;
};

class WidgetViewsTest : public ::testing::Test {
 protected:
  ViewsRun host(const std::string& args, const std::string& input = "") {
    const auto in = env_.home / "in.txt", out = env_.home / "out.txt", err = env_.home / "err.txt";
    std::ofstream(in) << input;
    const std::string command = std::string(MENSARO_WIDGET_HOST) + " " + args + " < " +
                                in.string() + " > " + out.string() + " 2> " + err.string();
    ViewsRun run;
    const int raw = std::system(command.c_str());
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = read(out);
    run.err = read(err);
    return run;
  }
  static std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void writeShoppingList(int rows) {
    std::ofstream list(foundation::paths::documentsDirectory(foundation::kCartWidgetBundleId) /
                       "shoppingList.csv");
    for (int i = 0; i < rows; ++i) list << "\nitem" << i << ";Dairy;" << i + 1 << ";";
  }

  testing::WidgetTestEnvironment env_;
};

// The blocks of a `session --text` run: each answer starts with its
// "<widget> <family>" line or is one "performed …" line.
std::vector<std::string> blocks(const std::string& out) {
  std::vector<std::string> result;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line == "cart large" || line.starts_with("day ") || line.starts_with("performed")) {
      result.push_back(line + "\n");
    } else if (!result.empty()) {
      result.back() += line + "\n";
    }
  }
  return result;
}

bool shows(const std::string& block, int from, int to) {  // exactly rows from..to-1
  for (int i = 0; i < 30; ++i) {
    const bool present = block.find("item" + std::to_string(i) + " (") != std::string::npos;
    if (present != (i >= from && i < to)) return false;
  }
  return true;
}
bool hasBack(const std::string& block) { return block.find("◀") != std::string::npos; }
bool hasForward(const std::string& block) { return block.find("▶") != std::string::npos; }

TEST_F(WidgetViewsTest, PagingThroughTwentyFiveRowsByTappingTheShownArrows) {
  writeShoppingList(25);
  const ViewsRun run = host("session --text",
                       "timeline cart large\n"
                       "tap cart large next\n"
                       "timeline cart large\n"
                       "tap cart large next\n"
                       "press cart large next\n"
                       "snapshot cart large\n"
                       "timeline cart large\n"
                       "tap cart large next\n"
                       "timeline cart large\n");
  EXPECT_EQ(run.status, 1) << run.err;  // the tap at the last page finds no forward arrow
  EXPECT_NE(run.err.find("line 8: the cart widget (large) shows no next arrow"), std::string::npos)
      << run.err;
  const auto b = blocks(run.out);
  ASSERT_EQ(b.size(), 8u) << run.out;
  // First timeline: rows 0-9, forward arrow only.
  EXPECT_TRUE(shows(b[0], 0, 10)) << b[0];
  EXPECT_FALSE(hasBack(b[0]));
  EXPECT_TRUE(hasForward(b[0]));
  // A forward tap and its timeline: rows 10-19, both arrows.
  EXPECT_TRUE(shows(b[1], 10, 20)) << b[1];
  EXPECT_TRUE(hasBack(b[1]) && hasForward(b[1]));
  // The next timeline without a tap: back at the first page.
  EXPECT_TRUE(shows(b[2], 0, 10)) << b[2];
  EXPECT_TRUE(shows(b[3], 10, 20)) << b[3];
  // A press without its timeline, then a snapshot: the snapshot shows the
  // pressed page and changes nothing, so the timeline that follows keeps it.
  EXPECT_NE(b[4].find("ShoppingScrollIntent"), std::string::npos) << b[4];
  EXPECT_TRUE(shows(b[5], 20, 25)) << b[5];
  EXPECT_TRUE(shows(b[6], 20, 25)) << b[6];
  EXPECT_TRUE(hasBack(b[6]));
  EXPECT_FALSE(hasForward(b[6]));
  // The last page has no forward arrow to tap; the next timeline is page one.
  EXPECT_TRUE(shows(b[7], 0, 10)) << b[7];
}

TEST_F(WidgetViewsTest, RendersTextPngAndSvgFiles) {
  writeShoppingList(3);
  const auto png = env_.home / "cart.png", svg = env_.home / "cart.svg";
  const ViewsRun run = host("timeline cart --scheme dark --text --png " + png.string() + " --svg " +
                       svg.string());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("item2 (3)"), std::string::npos) << run.out;
  EXPECT_EQ(read(png).substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_NE(read(svg).find("<svg"), std::string::npos);

  const ViewsRun day = host("placeholder day --family medium --text");
  ASSERT_EQ(day.status, 0) << day.err;
  EXPECT_NE(day.out.find("[breakfast]"), std::string::npos) << day.out;
  EXPECT_NE(day.out.find("▶"), std::string::npos) << day.out;

  const ViewsRun unwritable = host("snapshot cart --png /nonexistent-dir/x.png");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("cannot write /nonexistent-dir/x.png"), std::string::npos)
      << unwritable.err;
}

TEST(WidgetRenderer, BadViewsAreErrorsAndMissingIconsDrawNothing) {
  WidgetRenderer renderer(ui::AssetCatalog::inResourceDirectory("/nonexistent"));
  const struct {
    const char* answer;
    const char* error;
  } bad[] = {
      {R"({"entry":{}})", "holds no view"},
      {R"({"entries":[],"policy":"atEnd"})", "holds no view"},
      {R"({"view":{"type":"slider"}})", "unknown view type"},
      {R"({"view":[1,2]})", "bad view"},
      {R"({"entries":[{"entry":{},"view":{"type":"text","string":7}}]})", "entries[0].view"},
  };
  for (const auto& c : bad) {
    std::string error;
    EXPECT_FALSE(renderer.layout(Json::parse(c.answer), "large", error)) << c.answer;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  std::string error;
  EXPECT_FALSE(renderer.layout(Json::parse(R"({"view":{"type":"empty"}})"), "huge", error));

  // An icon that is not there: the rest still renders.
  const auto answer = Json::parse(
      R"({"view":{"type":"hstack","children":[{"type":"image","name":"breakfast","width":24},)"
      R"({"type":"text","text":"Porridge"}]}})");
  const auto layout = renderer.layout(answer, "medium", error);
  ASSERT_TRUE(layout.has_value()) << error;
  std::string png;
  ASSERT_TRUE(renderer.image(*layout, ui::ColorScheme::light, WidgetRenderer::ImageFormat::png, png,
                             error))
      << error;
  EXPECT_FALSE(png.empty());
  EXPECT_NE(WidgetRenderer::text(*layout).find("Porridge"), std::string::npos);
}

// `widget-host serve` on a free loopback port: the page, a picture, a tap on
// the forward arrow and a reload-all request from another process.
TEST_F(WidgetViewsTest, ServeShowsPicturesTakesTapsAndFollowsReloads) {
  writeShoppingList(25);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    close(pipeFds[0]);
    execl(MENSARO_WIDGET_HOST, MENSARO_WIDGET_HOST, "serve", "--port", "0", nullptr);
    _exit(127);
  }
  close(pipeFds[1]);
  FILE* out = fdopen(pipeFds[0], "r");
  char line[256] = {};
  ASSERT_NE(fgets(line, sizeof line, out), nullptr);
  const std::string url = line;
  const auto portAt = url.rfind(':');
  ASSERT_NE(portAt, std::string::npos) << url;
  const int port = std::stoi(url.substr(portAt + 1));
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);

  auto page = client.Get("/");
  ASSERT_TRUE(page) << url;
  EXPECT_NE(page->body.find("/widget/"), std::string::npos);
  // A page of another site whose name points at this machine is refused.
  for (const char* foreign : {"evil.example", "evil.example:80", "127.0.0.1.evil.example", "localhost:x"}) {
    auto refused = client.Get("/widget/cart/large.png", httplib::Headers{{"Host", foreign}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << foreign;
  }
  auto picture = client.Get("/widget/cart/large.png");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->status, 200);
  EXPECT_EQ(picture->body.substr(0, 4), "\x89PNG");
  auto state = client.Get("/state?after=0");
  ASSERT_TRUE(state);
  const auto generation = Json::parse(state->body)["generation"].get<std::uint64_t>();

  // Where the forward arrow is drawn: lay out the same widget here.
  const ViewsRun timeline = host("timeline cart --json");
  ASSERT_EQ(timeline.status, 0) << timeline.err;
  WidgetRenderer renderer;
  std::string error;
  const auto layout = renderer.layout(Json::parse(timeline.out), "large", error);
  ASSERT_TRUE(layout) << error;
  const auto arrow = ui::findButton(*layout, "next", true);
  ASSERT_TRUE(arrow);
  const auto center = arrow->frame.center();
  auto tap = client.Post("/tap", httplib::Params{{"widget", "cart"}, {"family", "large"},
                                                 {"x", std::to_string(center.x)},
                                                 {"y", std::to_string(center.y)}});
  ASSERT_TRUE(tap);
  EXPECT_EQ(tap->status, 200) << tap->body;
  auto miss = client.Post("/tap", httplib::Params{{"widget", "cart"}, {"family", "large"},
                                                  {"x", "5"}, {"y", "5"}});
  ASSERT_TRUE(miss);
  EXPECT_EQ(miss->status, 409);
  auto after = client.Get(("/state?after=" + std::to_string(generation)).c_str());
  ASSERT_TRUE(after);
  const auto tapped = Json::parse(after->body)["generation"].get<std::uint64_t>();
  EXPECT_GT(tapped, generation);

  // The page's description of the shown page: its rows as text, both arrows
  // as labelled buttons; a scheme switch redraws it without leaving the page.
  auto describe = [&] {
    auto answer = client.Get("/widget/cart/large.json");
    EXPECT_TRUE(answer && answer->status == 200);
    return answer ? Json::parse(answer->body) : Json();
  };
  const Json second = describe();
  EXPECT_TRUE(shows(second["alt"].get<std::string>(), 10, 20)) << second["alt"];
  ASSERT_EQ(second["buttons"].size(), 2u);
  EXPECT_EQ(second["buttons"][0]["label"], "Previous page");
  EXPECT_EQ(second["buttons"][1]["label"], "Next page");
  for (const char* scheme : {"dark", "light"}) {
    auto switched = client.Post("/scheme", httplib::Params{{"value", scheme}});
    ASSERT_TRUE(switched);
    EXPECT_EQ(switched->status, 200);
    EXPECT_EQ(describe()["alt"], second["alt"]) << scheme;
  }
  auto byName = client.Post("/tap", httplib::Params{{"widget", "cart"}, {"family", "large"},
                                                    {"button", "next"}});
  ASSERT_TRUE(byName);
  EXPECT_EQ(byName->status, 200) << byName->body;
  EXPECT_TRUE(shows(describe()["alt"].get<std::string>(), 20, 25));

  // A second server on the same port fails at once, in one line, instead of
  // sharing the port and answering every other request.
  const ViewsRun second_server = host("serve --port " + std::to_string(port));
  EXPECT_EQ(second_server.status, 1);
  EXPECT_NE(second_server.err.find("in use"), std::string::npos) << second_server.err;
  EXPECT_EQ(second_server.err.substr(0, second_server.err.find('\n') + 1),
            "widget-host: cannot listen on 127.0.0.1:" + std::to_string(port) +
                ": the port is in use by another program\n");

  ASSERT_TRUE(widgetkit::WidgetCenter::shared().reloadAllTimelines());
  auto reloaded = client.Get(("/state?after=" + std::to_string(tapped)).c_str());
  ASSERT_TRUE(reloaded);
  EXPECT_GT(Json::parse(reloaded->body)["generation"].get<std::uint64_t>(), tapped);

  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  fclose(out);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace mensaro::widget_host
