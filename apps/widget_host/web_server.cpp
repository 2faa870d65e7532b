#include "apps/widget_host/web_server.h"

#include "platform/foundation/calendar.h"
#include "platform/widgetkit/widget_center.h"

#include <httplib.h>

#include <csignal>
#include <chrono>
#include <condition_variable>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <regex>
#include <string_view>
#include <thread>

namespace mensaro::widget_host {
namespace {

using Clock = std::chrono::system_clock;

struct Placement {
  const char* widget;
  const char* family;
};
constexpr Placement kPlacements[] = {{"day", "medium"}, {"day", "large"}, {"cart", "large"}};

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

const char* kPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>Mensaro widgets</title>
<style>
body{font-family:sans-serif;background:#8a8f98;margin:24px;color:#111}
.row{display:flex;flex-wrap:wrap;gap:24px;align-items:flex-start}
figure{margin:0}figcaption{font-size:13px;margin-top:6px;color:#222}
img{display:block;cursor:pointer;border-radius:20px;box-shadow:0 2px 10px rgba(0,0,0,.35)}
#status{font-size:13px;min-height:1em;margin-top:12px}
</style></head><body>
<h1 style="font-size:20px">Mensaro widgets</h1>
<p><a href="#" onclick="scheme('light')">light</a> · <a href="#" onclick="scheme('dark')">dark</a>
 · images as <a href="/?format=png">PNG</a> / <a href="/?format=svg">SVG</a></p>
<div class="row">
<figure><img data-w="day" data-f="medium" width="338" height="158"><figcaption>Day, medium</figcaption></figure>
<figure><img data-w="day" data-f="large" width="338" height="354"><figcaption>Day, large</figcaption></figure>
<figure><img data-w="cart" data-f="large" width="338" height="354"><figcaption>Shopping list, large</figcaption></figure>
</div>
<div id="status"></div>
<script>
const format = (new URLSearchParams(location.search).get('format') || '@FORMAT@') === 'svg' ? 'svg' : 'png';
let generation = 0;
function refresh() {
  for (const img of document.querySelectorAll('img'))
    img.src = `/widget/${img.dataset.w}/${img.dataset.f}.${format}?g=${generation}`;
}
for (const img of document.querySelectorAll('img')) {
  img.addEventListener('click', async (e) => {
    const body = new URLSearchParams({widget: img.dataset.w, family: img.dataset.f,
                                      x: e.offsetX, y: e.offsetY});
    const r = await fetch('/tap', {method: 'POST', body});
    document.getElementById('status').textContent = r.ok ? '' : await r.text();
  });
}
async function scheme(value) {
  await fetch('/scheme', {method: 'POST', body: new URLSearchParams({value})});
}
async function poll() {
  for (;;) {
    try {
      const r = await fetch('/state?after=' + generation);
      const s = await r.json();
      if (s.generation !== generation) { generation = s.generation; refresh(); }
    } catch (e) { await new Promise(ok => setTimeout(ok, 2000)); }
  }
}
refresh(); poll();
</script></body></html>
)HTML";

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
      for (const auto& p : kPlacements) {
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
    auto timeline = host_.tapAt(widget, family, point, error);
    if (!timeline) return error;
    due_[key(widget, family)] = reloadDue(*timeline);
    bump();
    return std::nullopt;
  }

  void setScheme(const std::string& scheme) override {
    std::lock_guard lock(mutex_);
    host_.setScheme(scheme);
    reloadEveryLocked(err_);
    bump();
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
    for (const auto& p : kPlacements) reloadLocked(p.widget, p.family, err);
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

// Whether a request's Host names this machine's loopback ("127.0.0.1",
// "localhost", "[::1]", with or without a port; absent counts too). A page
// of another site whose name was pointed at 127.0.0.1 sends its own name:
// without this check it could read the household's plan from the pictures.
bool loopbackHost(std::string_view host) {
  if (host.empty()) return true;
  if (host.starts_with("[::1]")) host.remove_prefix(5);
  else if (host.starts_with("127.0.0.1")) host.remove_prefix(9);
  else if (host.starts_with("localhost")) host.remove_prefix(9);
  else return false;
  if (host.empty()) return true;
  if (host.front() != ':' || host.size() == 1) return false;
  return host.find_first_not_of("0123456789", 1) == std::string_view::npos;
}

std::optional<double> number(const std::string& text) {
  try {
    size_t used = 0;
    const double value = std::stod(text, &used);
    if (used != text.size() || !(value >= -1e6 && value <= 1e6)) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

PageResponse answerPageRequest(const PageRequest& request, PageWidgets& widgets,
                               const std::string& format) {
  auto param = [&](const char* name) -> std::string {
    const auto it = request.params.find(name);
    return it == request.params.end() ? std::string() : it->second;
  };
  auto text = [](int status, std::string body) {
    return PageResponse{status, "text/plain; charset=utf-8", std::move(body), false};
  };
  if (!loopbackHost(request.host)) {
    return text(403, "only pages of 127.0.0.1 or localhost are served\n");
  }
  static const std::regex picturePath(R"(/widget/(day|cart)/(medium|large)\.(png|svg))");
  std::smatch match;
  if (request.method == "GET" && request.path == "/") {
    std::string page = kPage;
    page.replace(page.find("@FORMAT@"), 8, format == "svg" ? "svg" : "png");
    return PageResponse{200, "text/html; charset=utf-8", std::move(page), false};
  }
  if (request.method == "GET" && std::regex_match(request.path, match, picturePath)) {
    std::string picture, error;
    const std::string kind = match[3];
    if (!widgets.picture(match[1], match[2], kind, picture, error)) return text(502, error + "\n");
    return PageResponse{200, kind == "svg" ? "image/svg+xml" : "image/png", std::move(picture), true};
  }
  if (request.method == "POST" && request.path == "/tap") {
    const auto x = number(param("x")), y = number(param("y"));
    if (!x || !y) return text(400, "x and y must be numbers\n");
    if (auto error = widgets.tap(param("widget"), param("family"), {*x, *y})) {
      return text(409, *error + "\n");
    }
    return PageResponse{200, "application/json", "{\"ok\":true}", false};
  }
  if (request.method == "POST" && request.path == "/scheme") {
    const std::string value = param("value");
    if (!ui::schemeFromName(value)) return text(400, "value must be light or dark\n");
    widgets.setScheme(value);
    return PageResponse{200, "application/json", "{\"ok\":true}", false};
  }
  if (request.method == "GET" && request.path == "/state") {
    const auto after = number(request.params.count("after") ? param("after") : "0");
    const auto generation =
        widgets.waitBeyond(after && *after >= 0 ? static_cast<std::uint64_t>(*after) : 0);
    return PageResponse{200, "application/json",
                        "{\"generation\":" + std::to_string(generation) + "}", false};
  }
  return text(404, "not found\n");
}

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
  // Every GET and POST goes through answerPageRequest, once the body (the
  // form of a POST) has been read.
  const auto answer = [&](const httplib::Request& req, httplib::Response& res) {
    PageRequest request{req.method, req.path, {}, req.get_header_value("Host")};
    for (const auto& [name, value] : req.params) request.params.emplace(name, value);
    PageResponse response = answerPageRequest(request, live, options.format);
    res.status = response.status;
    if (response.noStore) res.set_header("Cache-Control", "no-store");
    res.set_content(response.body, response.contentType);
  };
  server.Get(".*", answer);
  server.Post(".*", answer);

  // Loopback only: the page drives intents and shows the household's plan.
  int port = options.port;
  if (port == 0) {
    port = server.bind_to_any_port("127.0.0.1");
    if (port < 0) port = 0;
  } else if (!server.bind_to_port("127.0.0.1", port)) {
    port = 0;
  }
  if (port == 0) {
    err << "widget-host: cannot listen on 127.0.0.1:" << options.port << '\n';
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
