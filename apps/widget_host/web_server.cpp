#include "apps/widget_host/web_server.h"

#include "apps/widget_host/page_requests.h"
#include "apps/widget_host/widget_description.h"
#include "platform/foundation/calendar.h"
#include "platform/widgetkit/widget_center.h"

#include <httplib.h>

#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <thread>

namespace mensaro::widget_host {
namespace {

using Clock = std::chrono::system_clock;


constexpr auto kPollInterval = std::chrono::seconds(1);
constexpr auto kLongPoll = std::chrono::seconds(20);

// When the host asks for a widget's next timeline: at the last entry's date
// ("atEnd"), after the policy's date, or never.
std::optional<Clock::time_point> reloadDue(const Json& timeline) {
  const auto policy = timeline.find("policy");
  if (policy == timeline.end()) return std::nullopt;
  std::optional<std::string> date;
  if (policy->is_string() && *policy == "atEnd") {
    const auto entries = timeline.find("entries");
    if (entries != timeline.end() && entries->is_array() && !entries->empty()) {
      const Json& last = entries->back();
      if (last.contains("entry") && last["entry"].contains("date") && last["entry"]["date"].is_string()) {
        date = last["entry"]["date"].get<std::string>();
      }
    }
  } else if (policy->is_object() && policy->contains("after") && (*policy)["after"].is_string()) {
    date = (*policy)["after"].get<std::string>();
  }
  if (!date) return std::nullopt;
  return foundation::parseDateArgument(*date);
}

class LiveWidgets final : public PageWidgets {
 public:
  LiveWidgets(WidgetHost& host, std::ostream& err) : host_(host), err_(err) {}

  // Asks every placement for its timeline.
  void reloadAll(std::ostream& err) {
    std::lock_guard lock(mutex_);
    reloadEveryLocked(err);
    bump();
  }

  // Reloads what has come due; all on a reload-all request.
  void refreshDue(std::ostream& err) {
    const auto generation = widgetkit::WidgetCenter::shared().reloadGeneration();
    std::lock_guard lock(mutex_);
    bool changed = false;
    if (generation != reloadGeneration_) {
      reloadGeneration_ = generation;
      reloadEveryLocked(err);
      changed = true;
    } else {
      const auto now = Clock::now();
      for (const auto& p : kPagePlacements) {
        const auto due = due_.find(key(p.widget, p.family));
        if (due != due_.end() && due->second && *due->second <= now) {
          reloadLocked(p.widget, p.family, err);
          changed = true;
        }
      }
    }
    if (changed) bump();
  }

  std::optional<std::string> tap(const std::string& widget, const std::string& family,
                                 ui::Point point) override {
    std::lock_guard lock(mutex_);
    std::string error;
    return afterTapLocked(widget, family, host_.tapAt(widget, family, point, error), error);
  }

  // Redraws every widget in the new scheme from the timeline it shows, so
  // the selected day and the shopping page stay where they are.
  void setScheme(const std::string& scheme) override {
    std::lock_guard lock(mutex_);
    host_.setScheme(scheme);
    for (const auto& p : kPagePlacements) {
      std::string error;
      if (!host_.redraw(p.widget, p.family, error)) {
        err_ << "widget-host: " << p.widget << ' ' << p.family << ": " << error << std::endl;
      }
    }
    bump();
  }

  std::string scheme() override {
    std::lock_guard lock(mutex_);
    return host_.scheme();
  }

  // Taps an arrow ("next" or "prev") of the shown widget.
  std::optional<std::string> tapButton(const std::string& widget, const std::string& family,
                                       const std::string& button) override {
    std::lock_guard lock(mutex_);
    std::string error;
    return afterTapLocked(widget, family, host_.tap(widget, family, button, error), error);
  }

  // The page's text alternative and arrow places of a widget.
  std::optional<Json> description(const std::string& widget, const std::string& family,
                                  std::string& error) override {
    std::lock_guard lock(mutex_);
    auto layout = host_.shownLayout(widget, family, error);
    if (!layout) return std::nullopt;
    return describeWidget(*layout, widget);
  }

  // The current picture of a placement; false with `error` on failure.
  bool picture(const std::string& widget, const std::string& family, const std::string& format,
               std::string& out, std::string& error) override {
    std::lock_guard lock(mutex_);
    const std::string cacheKey = key(widget, family) + "." + format + "." + host_.scheme();
    if (auto it = cache_.find(cacheKey); it != cache_.end() && it->second.first == generation_) {
      out = it->second.second;
      return true;
    }
    auto layout = host_.shownLayout(widget, family, error);
    if (!layout) return false;
    const auto scheme = ui::schemeFromName(host_.scheme()).value_or(ui::ColorScheme::light);
    using Format = WidgetRenderer::ImageFormat;
    const Format imageFormat = format == "svg" ? Format::svg : Format::png;
    const bool ok = host_.renderer().image(*layout, scheme, imageFormat, out, error);
    if (ok) cache_[cacheKey] = {generation_, out};
    return ok;
  }

  // Waits until the generation exceeds `after` (or the time is up).
  std::uint64_t waitBeyond(std::uint64_t after) override {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kLongPoll, [&] { return generation_ > after || stopping_; });
    return generation_;
  }

  void stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stopping_;
  }
  // Sleeps one poll interval unless stopped meanwhile.
  void pause() {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, kPollInterval, [&] { return stopping_; });
  }
  void startGeneration() { reloadGeneration_ = widgetkit::WidgetCenter::shared().reloadGeneration(); }

 private:
  static std::string key(const std::string& widget, const std::string& family) {
    return widget + "/" + family;
  }
  // After a tap: the timeline it brought decides the next reload; the error
  // when there is none.
  std::optional<std::string> afterTapLocked(const std::string& widget, const std::string& family,
                                            const std::optional<Json>& timeline,
                                            const std::string& error) {
    if (!timeline) return error;
    due_[key(widget, family)] = reloadDue(*timeline);
    bump();
    return std::nullopt;
  }
  void reloadLocked(const std::string& widget, const std::string& family, std::ostream& err) {
    std::string error;
    auto timeline = host_.ask(widget, "timeline", family, error);
    if (!timeline) {
      err << "widget-host: " << widget << ' ' << family << ": " << error << std::endl;
      due_[key(widget, family)] = Clock::now() + std::chrono::seconds(30);  // try again later
      return;
    }
    due_[key(widget, family)] = reloadDue(*timeline);
  }
  void reloadEveryLocked(std::ostream& err) {
    for (const auto& p : kPagePlacements) reloadLocked(p.widget, p.family, err);
  }
  void bump() {
    ++generation_;
    changed_.notify_all();
  }

  WidgetHost& host_;
  std::ostream& err_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t generation_ = 0;
  std::uint64_t reloadGeneration_ = 0;
  bool stopping_ = false;
  std::map<std::string, std::optional<Clock::time_point>> due_;
  std::map<std::string, std::pair<std::uint64_t, std::string>> cache_;
};

}  // namespace

int serveWidgets(WidgetHost& host, const ServeOptions& options, std::ostream& err) {
  // SIGINT / SIGTERM end the server through a thread that waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  LiveWidgets live(host, err);
  live.startGeneration();
  live.reloadAll(err);

  httplib::Server server;
  server.set_payload_max_length(64 * 1024);
  const std::string page = livePage(options.format, host.scheme());
  // Every request goes through answerPageRequest, which checks the Host first.
  const auto answer = [&](const httplib::Request& req, httplib::Response& res) {
    PageRequest request{req.method, req.path, {}, req.get_header_value("Host")};
    for (const auto& [name, value] : req.params) request.params.emplace(name, value);
    PageResponse response = answerPageRequest(request, live, page);
    res.status = response.status;
    if (response.noStore) res.set_header("Cache-Control", "no-store");
    res.set_content(std::move(response.body), response.contentType);
  };
  server.Get(".*", answer);
  server.Post(".*", answer);
  server.Put(".*", answer);
  server.Patch(".*", answer);
  server.Delete(".*", answer);

  // Loopback only: the page drives intents and shows the household's plan.
  // SO_REUSEADDR only (a restart may bind while old connections linger);
  // SO_REUSEPORT would let a second server share the port and answer every
  // other request with another household's plan.
  server.set_socket_options([](int socket) {
    const int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port < 0) port = 0;
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = 0;
  }
  if (port == 0) {
    err << "widget-host: cannot listen on 127.0.0.1:" << options.port
        << (options.port != 0 && errno == EADDRINUSE ? ": the port is in use by another program"
                                                     : "")
        << '\n';
    return 1;
  }
  if (options.onListening) options.onListening(port);
  else std::cout << "widget-host: serving on http://127.0.0.1:" << port << "/" << std::endl;

  std::thread refresher([&] {
    while (!live.stopping()) {
      live.pause();
      if (!live.stopping()) live.refreshDue(err);
    }
  });
  std::thread signalWaiter([&] {
    int received = 0;
    sigwait(&signals, &received);
    live.stop();
    server.stop();
  });
  server.listen_after_bind();
  live.stop();
  // The listener can also end by itself (a socket error): wake the waiter.
  pthread_kill(signalWaiter.native_handle(), SIGTERM);
  signalWaiter.join();
  refresher.join();
  return 0;
}

}  // namespace mensaro::widget_host
