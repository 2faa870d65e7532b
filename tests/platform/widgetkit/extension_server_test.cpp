// The extension's serve loop: requests and replies as JSON lines, errors that
// leave the process serving, and replies that wait for the main queue.

#include "platform/appintents/intent_registry.h"
#include "platform/dispatch/manual_dispatcher.h"
#include "platform/dispatch/real_dispatcher.h"
#include "platform/widgetkit/extension_server.h"
#include "tests/platform/foundation/temp_dir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

namespace mensaro::widgetkit {
namespace {

using namespace std::chrono_literals;

// The value tells which call made the entry: -1 for a placeholder, the family's number for a
// snapshot, 1 and 2 for the timeline.
struct CountEntry {
  Time date;
  int value = 0;
};

// A provider whose snapshot and timeline answer from the main queue, the way
// a store load does, after a background step.
struct CountProvider {
  // Answers at once, unlike the two calls below. Even so, ask expects no reply before the queue is
  // drained, so the waiting has to come from the server.
  CountEntry placeholder(const TimelineProviderContext&) const { return {dispatch::now(), -1}; }
  void getSnapshot(const TimelineProviderContext& context,
                   std::function<void(CountEntry)> completion) const {
    // Two hops, first to the global queue and from there to the main one. The completion and the
    // context are captured by value, because this call has returned by the time the blocks run.
    dispatch::globalQueue().async([completion, context] {
      dispatch::mainQueue().async([completion, context] {
        completion({dispatch::now(), static_cast<int>(context.family)});
      });
    });
  }
  void getTimeline(const TimelineProviderContext&,
                   std::function<void(Timeline<CountEntry>)> completion) const {
    dispatch::mainQueue().async([completion] {
      completion({{{dispatch::now(), 1}, {dispatch::now() + 1h, 2}},
                  TimelineReloadPolicy::after(dispatch::now() + 2h)});
    });
  }
};

// With no view function given, replies carry no "view" key, which the timeline test checks.
ExtensionWidget countWidget(EntryView<CountEntry> view = {}) {
  return makeExtensionWidget<CountProvider, CountEntry>(
      {"Count_Widget", {WidgetFamily::systemLarge, WidgetFamily::systemMedium}, "count", "count_info"},
      CountProvider{}, [](const CountEntry& e) { return Json{{"value", e.value}}; }, view);
}

class ExtensionServerTest : public ::testing::Test {
 protected:
  // The tz_ member is built before SetUp runs, so TZ is already UTC here, and tzset makes the C
  // library take it up.
  void SetUp() override {
    ::tzset();
    dispatcher_ = &dispatch::ManualDispatcher::install();
  }
  void TearDown() override { ::tzset(); }
  // Hands one line to the server and returns the replies it caused. They are collected in a list
  // rather than a single value, so that a second reply to the same request would show. The
  // callback writes to a local, which works because drain runs the waiting blocks before this
  // returns.
  std::vector<nlohmann::json> ask(ExtensionServer& server, const std::string& line) {
    std::vector<nlohmann::json> replies;
    server.handle(line, [&](std::string r) { replies.push_back(nlohmann::json::parse(r)); });
    EXPECT_TRUE(replies.empty()) << "replies wait for the main queue";
    dispatcher_->drain();
    return replies;
  }
  testing::ScopedEnv tz_{"TZ", "UTC"};
  dispatch::ManualDispatcher* dispatcher_ = nullptr;
};

TEST_F(ExtensionServerTest, AnswersEachRequestOnceWithItsId) {
  ExtensionServer server({countWidget()});
  auto r = ask(server, R"({"op":"timeline","id":7})");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["ok"], true);
  EXPECT_EQ(r[0]["id"], 7);
  EXPECT_EQ(r[0]["timeline"]["entries"].size(), 2u);
  EXPECT_EQ(r[0]["timeline"]["entries"][1]["entry"]["value"], 2);
  EXPECT_FALSE(r[0]["timeline"]["entries"][0].contains("view"));
  // The provider asks for a reload two hours after now, so this text rests on the manual clock
  // standing at 10:00 and on TZ being UTC.
  EXPECT_EQ(r[0]["timeline"]["policy"]["after"], "2024-01-03T12:00:00+00:00");

  r = ask(server, R"({"op":"snapshot","family":"medium","id":"a"})");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["id"], "a");
  EXPECT_EQ(r[0]["entry"]["value"], static_cast<int>(WidgetFamily::systemMedium));

  r = ask(server, R"({"op":"placeholder"})");
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0]["entry"]["value"], -1);
  // A request without an id gets a reply without one; the earlier ids came back as a number and as
  // a text, just as sent.
  EXPECT_FALSE(r[0].contains("id"));
}

TEST_F(ExtensionServerTest, BadRequestsGetOneErrorEach) {
  appintents::IntentRegistry::shared().registerIntent(
      "FailingIntent", [](const appintents::IntentValue&) {
        return foundation::Status::failure("it failed");
      });
  ExtensionServer server({countWidget()});
  const char* bad[] = {
      "{not json",
      "[1,2]",
      R"({"id":3})",
      R"({"op":"dance"})",
      R"({"op":"timeline","kind":"Other"})",
      R"({"op":"timeline","family":"huge"})",
      R"({"op":"timeline","scheme":"purple"})",
      R"({"op":"perform"})",
      R"({"op":"perform","intent":{"type":"NoSuchIntent","parameters":{}}})",
      R"({"op":"perform","intent":{"type":"FailingIntent","parameters":{}}})",
      R"({"op":"perform","intent":{"type":"X","parameters":{"next":"yes"}}})",
      "\xff\xfe",
  };
  // All lines go to the same server, so a bad one must not spoil the next. They fail at different
  // stages: parsing, the shape of the request, its option values, and finding or running the
  // intent.
  for (const char* line : bad) {
    const auto r = ask(server, line);
    ASSERT_EQ(r.size(), 1u) << line;
    EXPECT_EQ(r[0]["ok"], false) << line;
    EXPECT_TRUE(r[0]["error"].is_string()) << line;
  }
  EXPECT_EQ(ask(server, R"({"op":"timeline"})").at(0)["ok"], true);  // still serving
}

TEST_F(ExtensionServerTest, PerformsIntentsByTypeName) {
  int performed = 0;
  appintents::IntentRegistry::shared().registerIntent(
      "CountIntent", [&](const appintents::IntentValue& v) {
        // A result of 1 shows that the parameter arrived as true. A lost or false one would give
        // -1, and an intent that did not run would leave 0.
        performed += v.parameter("next").value_or(false) ? 1 : -1;
        return foundation::Status::success();
      });
  ExtensionServer server({countWidget()});
  const auto r = ask(server, R"({"op":"perform","intent":{"type":"CountIntent","parameters":{"next":true}}})");
  EXPECT_EQ(r.at(0)["ok"], true);
  EXPECT_EQ(performed, 1);
}

TEST_F(ExtensionServerTest, DescribesItsWidgetsAndAddsViewsWhenRendered) {
  ExtensionServer server({countWidget([](const CountEntry& e, const WidgetRequest& request) {
    return std::optional<Json>(Json{{"scheme", request.colorScheme}, {"v", e.value}});
  })});
  auto r = ask(server, R"({"op":"describe"})");
  EXPECT_EQ(r.at(0)["widgets"][0]["kind"], "Count_Widget");
  // Families are listed under the short names that requests use, in the order the widget declared
  // them.
  EXPECT_EQ(r.at(0)["widgets"][0]["families"], nlohmann::json({"large", "medium"}));
  // The scheme goes from the request line through WidgetRequest into the view function, which
  // copies it into its JSON.
  r = ask(server, R"({"op":"placeholder","scheme":"dark"})");
  EXPECT_EQ(r.at(0)["view"]["scheme"], "dark");
}

TEST_F(ExtensionServerTest, InvalidUtf8InEntriesIsReplacedNotThrown) {
  // The text ends in the single byte E9, which is no complete UTF-8 sequence. The reply must still
  // be valid JSON, with U+FFFD in place of that byte.
  ExtensionServer server({makeExtensionWidget<CountProvider, CountEntry>(
      {"W", {WidgetFamily::systemLarge}, "", ""}, CountProvider{},
      [](const CountEntry&) { return Json{{"text", std::string("caf\xe9")}}; })});
  const auto r = ask(server, R"({"op":"placeholder"})");
  EXPECT_EQ(r.at(0)["ok"], true);
  EXPECT_EQ(r.at(0)["entry"]["text"], "caf\xef\xbf\xbd");
}

// serve() over pipes, with the real run loop: every line gets its reply, in
// order, and the loop ends when its input does.
TEST(ExtensionServeLoop, ServesLinesUntilInputEnds) {
  // serve runs on a thread of its own and needs queues that move without a test draining them, so
  // the manual dispatcher is swapped out until the end of the test.
  dispatch::install(std::make_unique<dispatch::RealDispatcher>());
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string requests =
      "{\"op\":\"timeline\",\"id\":1}\n"
      "garbage\n"
      "\n"
      "{\"op\":\"snapshot\",\"id\":2}\n" +
      std::string(ExtensionServer::kMaxRequestBytes + 10, 'x') +
      "\n"
      "{\"op\":\"describe\",\"id\":3}";  // the last line without its line feed
  // Writing, serving and reading run side by side because a pipe holds a limited amount: done one
  // after another, a full pipe could block the test for good. A write may take part of the data,
  // hence the loop. Closing the pipe afterwards is the end of input that lets serve return.
  std::thread writer([&] {
    std::string_view rest = requests;
    while (!rest.empty()) {
      const ssize_t n = ::write(in[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    ::close(in[1]);
  });
  int status = -1;
  // Closing the output end after serve returns is what ends the read loop below. The status is
  // read after join, so the two threads do not touch it at once.
  std::thread server([&] {
    ExtensionServer s({countWidget()});
    status = s.serve(in[0], out[1]);
    ::close(out[1]);
  });
  std::string output;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) output.append(buffer, n);
  writer.join();
  server.join();
  ::close(in[0]);
  ::close(out[0]);
  dispatch::ManualDispatcher::install();

  EXPECT_EQ(status, 0);
  std::vector<nlohmann::json> replies;
  // Takes complete lines only; bytes after the last line feed would be left out, so a final reply
  // without one would show as a missing reply.
  for (size_t start = 0, nl; (nl = output.find('\n', start)) != std::string::npos; start = nl + 1) {
    replies.push_back(nlohmann::json::parse(output.substr(start, nl - start)));
  }
  // Six lines go in and five replies come out, since the blank line gets none. The line over the
  // limit costs one error, and the request after it is still read from its start.
  ASSERT_EQ(replies.size(), 5u) << output;
  EXPECT_EQ(replies[0]["id"], 1);
  EXPECT_EQ(replies[1]["ok"], false);
  EXPECT_EQ(replies[2]["id"], 2);
  EXPECT_EQ(replies[3]["ok"], false);  // over the limit
  EXPECT_EQ(replies[4]["id"], 3);
}

}  // namespace
}  // namespace mensaro::widgetkit
