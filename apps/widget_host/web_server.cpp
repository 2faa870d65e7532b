#include "apps/widget_host/web_server.h"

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
<html lang="en"><head><meta charset="utf-8"><title>Mensaro widgets</title>
<style>
body{font-family:sans-serif;background:#8a8f98;margin:24px;color:#111}
.row{display:flex;flex-wrap:wrap;gap:24px;align-items:flex-start}
figure{margin:0}figcaption{font-size:13px;margin-top:6px;color:#111}
.widget{position:relative}
.widget img{display:block;border-radius:20px;box-shadow:0 2px 10px rgba(0,0,0,.35)}
.widget button{position:absolute;background:transparent;border:0;padding:0;cursor:pointer;border-radius:6px}
.widget button:focus-visible{outline:3px solid #0b57d0;outline-offset:2px}
.schemes button{font:inherit;padding:4px 12px}
.schemes button[aria-pressed=true]{font-weight:bold}
#status{font-size:13px;min-height:1em;margin-top:12px}
</style></head><body>
<h1 style="font-size:20px">Mensaro widgets</h1>
<p class="schemes" role="group" aria-label="Colour scheme">
<button type="button" data-scheme="light" aria-pressed="false">Light</button>
<button type="button" data-scheme="dark" aria-pressed="false">Dark</button>
 · images as <a href="/?format=png">PNG</a> / <a href="/?format=svg">SVG</a></p>
<div class="row">
<figure data-w="day" data-f="medium"><div class="widget"><img width="338" height="158" alt="Day widget, medium"></div><figcaption>Day, medium</figcaption></figure>
<figure data-w="day" data-f="large"><div class="widget"><img width="338" height="354" alt="Day widget, large"></div><figcaption>Day, large</figcaption></figure>
<figure data-w="cart" data-f="large"><div class="widget"><img width="338" height="354" alt="Shopping list widget, large"></div><figcaption>Shopping list, large</figcaption></figure>
</div>
<div id="status" role="status" aria-live="polite"></div>
<script>
const format = (new URLSearchParams(location.search).get('format') || '@FORMAT@') === 'svg' ? 'svg' : 'png';
const names = {'day/medium': 'Day widget, medium', 'day/large': 'Day widget, large',
               'cart/large': 'Shopping list widget, large'};
let generation = 0;
let scheme = '@SCHEME@';
function status(text) { document.getElementById('status').textContent = text; }
async function post(path, fields) {
  const r = await fetch(path, {method: 'POST', body: new URLSearchParams(fields)});
  status(r.ok ? '' : await r.text());
}
function showScheme() {
  for (const b of document.querySelectorAll('[data-scheme]'))
    b.setAttribute('aria-pressed', String(b.dataset.scheme === scheme));
}
// Picture, text alternative and arrow buttons of one widget, for generation g.
async function show(figure, g) {
  const w = figure.dataset.w, f = figure.dataset.f;
  const img = figure.querySelector('img');
  const r = await fetch(`/widget/${w}/${f}.json?g=${g}`);
  if (!r.ok) { status(await r.text()); return; }
  const d = await r.json();
  const loaded = new Promise(ok => { img.onload = img.onerror = ok; });
  img.src = `/widget/${w}/${f}.${format}?g=${g}`;
  await loaded;
  img.alt = `${names[w + '/' + f]}: ${d.alt}`;
  // Buttons are kept across redraws (a pressed one keeps the keyboard focus).
  const box = figure.querySelector('.widget');
  const wanted = new Set(d.buttons.map(b => b.button));
  for (const old of box.querySelectorAll('button'))
    if (!wanted.has(old.dataset.button)) old.remove();
  for (const b of d.buttons) {
    let button = box.querySelector(`button[data-button="${b.button}"]`);
    if (!button) {
      button = document.createElement('button');
      button.type = 'button';
      button.dataset.button = b.button;
      button.addEventListener('click', () => post('/tap', {widget: w, family: f, button: b.button}));
      box.appendChild(button);
    }
    button.setAttribute('aria-label', `${b.label} (${names[w + '/' + f]})`);
    button.title = b.label;
    Object.assign(button.style, {left: b.x + 'px', top: b.y + 'px',
                                 width: b.width + 'px', height: b.height + 'px'});
  }
  figure.dataset.generation = g;
}
function refresh() {
  for (const figure of document.querySelectorAll('figure')) show(figure, generation);
}
for (const b of document.querySelectorAll('[data-scheme]')) {
  b.addEventListener('click', async () => {
    await post('/scheme', {value: b.dataset.scheme});
    scheme = b.dataset.scheme;
    showScheme();
  });
}
async function poll() {
  for (;;) {
    try {
      const r = await fetch('/state?after=' + generation);
      const s = await r.json();
      if (s.scheme) { scheme = s.scheme; showScheme(); }
      if (s.generation !== generation) { generation = s.generation; refresh(); }
    } catch (e) { await new Promise(ok => setTimeout(ok, 2000)); }
  }
}
showScheme(); refresh(); poll();
</script></body></html>
)HTML";

class LiveWidgets {
 public:
  explicit LiveWidgets(WidgetHost& host) : host_(host) {}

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
                                 ui::Point point) {
    std::lock_guard lock(mutex_);
    std::string error;
    auto timeline = host_.tapAt(widget, family, point, error);
    if (!timeline) return error;
    due_[key(widget, family)] = reloadDue(*timeline);
    bump();
    return std::nullopt;
  }

  // Redraws every widget in the new scheme from the timeline it shows, so
  // the selected day and the shopping page stay where they are.
  void setScheme(const std::string& scheme, std::ostream& err) {
    std::lock_guard lock(mutex_);
    host_.setScheme(scheme);
    for (const auto& p : kPlacements) {
      std::string error;
      if (!host_.redraw(p.widget, p.family, error)) {
        err << "widget-host: " << p.widget << ' ' << p.family << ": " << error << std::endl;
      }
    }
    bump();
  }

  std::string scheme() {
    std::lock_guard lock(mutex_);
    return host_.scheme();
  }

  // Taps an arrow ("next" or "prev") of the shown widget.
  std::optional<std::string> tapButton(const std::string& widget, const std::string& family,
                                       const std::string& button) {
    std::lock_guard lock(mutex_);
    std::string error;
    auto timeline = host_.tap(widget, family, button, error);
    if (!timeline) return error;
    due_[key(widget, family)] = reloadDue(*timeline);
    bump();
    return std::nullopt;
  }

  // The page's text alternative and arrow places of a widget.
  std::optional<Json> description(const std::string& widget, const std::string& family,
                                  std::string& error) {
    std::lock_guard lock(mutex_);
    auto layout = host_.shownLayout(widget, family, error);
    if (!layout) return std::nullopt;
    return describeWidget(*layout, widget);
  }

  // The current picture of a placement; false with `error` on failure.
  bool picture(const std::string& widget, const std::string& family, const std::string& format,
               std::string& out, std::string& error) {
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
  std::uint64_t waitBeyond(std::uint64_t after) {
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

int serveWidgets(WidgetHost& host, const ServeOptions& options, std::ostream& err) {
  // SIGINT / SIGTERM end the server through a thread that waits for them.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  LiveWidgets live(host);
  live.startGeneration();
  live.reloadAll(err);

  httplib::Server server;
  server.set_payload_max_length(64 * 1024);
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (loopbackHost(req.get_header_value("Host"))) return httplib::Server::HandlerResponse::Unhandled;
    res.status = 403;
    res.set_content("only pages of 127.0.0.1 or localhost are served\n", "text/plain");
    return httplib::Server::HandlerResponse::Handled;
  });
  std::string page = kPage;
  page.replace(page.find("@FORMAT@"), 8, options.format == "svg" ? "svg" : "png");
  page.replace(page.find("@SCHEME@"), 8, host.scheme() == "dark" ? "dark" : "light");
  server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(page, "text/html; charset=utf-8");
  });
  server.Get(R"(/widget/(day|cart)/(medium|large)\.(png|svg))",
             [&](const httplib::Request& req, httplib::Response& res) {
               std::string picture, error;
               const std::string kind = req.matches[3];
               if (!live.picture(req.matches[1], req.matches[2], kind, picture, error)) {
                 res.status = 502;
                 res.set_content(error + "\n", "text/plain; charset=utf-8");
                 return;
               }
               res.set_header("Cache-Control", "no-store");
               res.set_content(picture, kind == "svg" ? "image/svg+xml" : "image/png");
             });
  server.Get(R"(/widget/(day|cart)/(medium|large)\.json)",
             [&](const httplib::Request& req, httplib::Response& res) {
               std::string error;
               const auto description = live.description(req.matches[1], req.matches[2], error);
               if (!description) {
                 res.status = 502;
                 res.set_content(error + "\n", "text/plain; charset=utf-8");
                 return;
               }
               res.set_header("Cache-Control", "no-store");
               res.set_content(description->dump(-1, ' ', false, Json::error_handler_t::replace),
                               "application/json");
             });
  server.Post("/tap", [&](const httplib::Request& req, httplib::Response& res) {
    // An arrow by name (the page's buttons), or a point (a click on the picture).
    if (req.has_param("button")) {
      if (auto error = live.tapButton(req.get_param_value("widget"), req.get_param_value("family"),
                                      req.get_param_value("button"))) {
        res.status = 409;
        res.set_content(*error + "\n", "text/plain; charset=utf-8");
        return;
      }
      res.set_content("{\"ok\":true}", "application/json");
      return;
    }
    const auto x = number(req.get_param_value("x")), y = number(req.get_param_value("y"));
    if (!x || !y) {
      res.status = 400;
      res.set_content("x and y must be numbers\n", "text/plain");
      return;
    }
    if (auto error = live.tap(req.get_param_value("widget"), req.get_param_value("family"), {*x, *y})) {
      res.status = 409;
      res.set_content(*error + "\n", "text/plain; charset=utf-8");
      return;
    }
    res.set_content("{\"ok\":true}", "application/json");
  });
  server.Post("/scheme", [&](const httplib::Request& req, httplib::Response& res) {
    const std::string value = req.get_param_value("value");
    if (!ui::schemeFromName(value)) {
      res.status = 400;
      res.set_content("value must be light or dark\n", "text/plain");
      return;
    }
    live.setScheme(value, err);
    res.set_content("{\"ok\":true}", "application/json");
  });
  server.Get("/state", [&](const httplib::Request& req, httplib::Response& res) {
    const auto after = number(req.has_param("after") ? req.get_param_value("after") : "0");
    const auto generation = live.waitBeyond(after && *after >= 0 ? static_cast<std::uint64_t>(*after) : 0);
    Json state = Json::object();
    state["generation"] = generation;
    state["scheme"] = live.scheme();
    res.set_content(state.dump(), "application/json");
  });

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
