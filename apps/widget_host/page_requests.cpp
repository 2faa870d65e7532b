/*
 * Answers the requests of a live page: given a method, path, parameters and host, it picks a reply
 * without touching a socket, and reaches the widgets only through PageWidgets. answerPageRequest()
 * first checks the host, then routes by method and path to a widget's picture or description, a
 * tap, a scheme change or the state. livePage() fills two defaults into the HTML; its script draws
 * the widgets, posts taps and polls /state, whose generation number tells it when to draw again.
 */
#include "apps/widget_host/page_requests.h"

#include "platform/ui/environment.h"

#include <algorithm>
#include <iterator>
#include <string_view>

namespace mensaro::widget_host {
namespace {

// The two marks between @ signs are filled by livePage(). Each figure also needs an entry in
// `names` and in kPagePlacements, as widgetPath() refuses a pair missing from the latter. The
// generation in a picture's address makes it new after a change, so the browser does not reuse the
// old image. show() places the buttons once the picture has loaded or failed; poll() waits two
// seconds after a failed request before trying again.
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

constexpr const char* kText = "text/plain; charset=utf-8";
constexpr const char* kJson = "application/json";

PageResponse text(int status, std::string body) {
  return {status, kText, std::move(body) + "\n", false};
}

// A finite number of sensible size, or nothing.
std::optional<double> number(const std::string& text) {
  try {
    size_t used = 0;
    const double value = std::stod(text, &used);
    // stod stops at the first character it cannot use: for "12px" used is 2 and the size 4, so it
    // is refused. The negated range test also refuses NaN, for which the comparisons are false;
    // text without a number makes stod throw.
    if (used != text.size() || !(value >= -1e6 && value <= 1e6)) return std::nullopt;
    return value;
  } catch (...) {
    return std::nullopt;
  }
}

// The first value of a parameter, or empty.
std::string param(const PageRequest& request, const std::string& name) {
  const auto it = request.params.find(name);
  return it == request.params.end() ? std::string() : it->second;
}

// "/widget/<day|cart>/<medium|large>.<ext>": the three parts, or nothing.
struct WidgetPath {
  std::string widget, family, extension;
};
std::optional<WidgetPath> widgetPath(std::string_view path) {
  constexpr std::string_view prefix = "/widget/";
  if (!path.starts_with(prefix)) return std::nullopt;
  path.remove_prefix(prefix.size());
  // For "/widget/day/large.png" the rest is "day/large.png": the slash is at 3 and the dot at 9,
  // so the family is the 5 characters from 4, "large", and the extension "png". A last dot before
  // the slash leaves no extension and is refused.
  const size_t slash = path.find('/');
  const size_t dot = path.rfind('.');
  if (slash == std::string_view::npos || dot == std::string_view::npos || dot < slash) {
    return std::nullopt;
  }
  WidgetPath parts{std::string(path.substr(0, slash)),
                   std::string(path.substr(slash + 1, dot - slash - 1)),
                   std::string(path.substr(dot + 1))};
  // Exact matches against the page's own list keep other texts, such as a family with a second
  // slash in it, from reaching the widgets.
  const bool shown = std::any_of(std::begin(kPagePlacements), std::end(kPagePlacements),
                                 [&](const PagePlacement& p) {
                                   return parts.widget == p.widget && parts.family == p.family;
                                 });
  if (!shown) return std::nullopt;
  if (parts.extension != "png" && parts.extension != "svg" && parts.extension != "json") {
    return std::nullopt;
  }
  return parts;
}

// Failures of the widgets become 502 with their message. Both good answers set the last field to
// true, unlike the others in this file.
PageResponse answerWidget(const WidgetPath& parts, PageWidgets& widgets) {
  std::string error;
  if (parts.extension == "json") {
    const auto description = widgets.description(parts.widget, parts.family, error);
    if (!description) return text(502, error);
    return {200, kJson,
            description->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace), true};
  }
  std::string picture;
  if (!widgets.picture(parts.widget, parts.family, parts.extension, picture, error)) {
    return text(502, error);
  }
  return {200, parts.extension == "svg" ? "image/svg+xml" : "image/png", std::move(picture), true};
}

PageResponse answerTap(const PageRequest& request, PageWidgets& widgets) {
  const std::string widget = param(request, "widget"), family = param(request, "family");
  // An arrow by name (the page's buttons), or a point (a click on the picture).
  std::optional<std::string> error;
  // The presence of the parameter decides, not its value, so an empty button name is still a tap
  // by name and x and y are not read.
  if (request.params.contains("button")) {
    error = widgets.tapButton(widget, family, param(request, "button"));
  } else {
    const auto x = number(param(request, "x")), y = number(param(request, "y"));
    if (!x || !y) return text(400, "x and y must be numbers");
    error = widgets.tap(widget, family, {*x, *y});
  }
  if (error) return text(409, *error);
  return {200, kJson, "{\"ok\":true}", false};
}

}  // namespace

// Accepts a Host value that names this machine, with or without a port, and an empty one. The name
// is cut off and the rest must be nothing or a colon and digits: "localhost:8080" leaves ":8080"
// and passes, "localhost.example" leaves ".example" and fails, as does a bare colon. A page of
// another site sends its own name, even if that resolves to this machine.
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

std::string livePage(const std::string& format, const std::string& scheme) {
  std::string page = kPage;
  // 8 is the length of each mark. Only fixed words are put in, so an unknown format becomes png
  // and an unknown scheme light. A mark missing from kPage would make replace() throw.
  page.replace(page.find("@FORMAT@"), 8, format == "svg" ? "svg" : "png");
  page.replace(page.find("@SCHEME@"), 8, scheme == "dark" ? "dark" : "light");
  return page;
}

PageResponse answerPageRequest(const PageRequest& request, PageWidgets& widgets,
                               const std::string& page) {
  // This comes before the routing so that a refused host can neither tap nor change the scheme.
  if (!loopbackHost(request.host)) {
    return text(403, "only pages of 127.0.0.1 or localhost are served");
  }
  const bool get = request.method == "GET" || request.method == "HEAD";
  const bool post = request.method == "POST";
  if (get && request.path == "/") return {200, "text/html; charset=utf-8", page, false};
  // A path that is no widget's falls through to the tests below, so /state is still reached.
  if (get) {
    if (const auto parts = widgetPath(request.path)) return answerWidget(*parts, widgets);
  }
  if (post && request.path == "/tap") return answerTap(request, widgets);
  if (post && request.path == "/scheme") {
    const std::string value = param(request, "value");
    if (!ui::schemeFromName(value)) return text(400, "value must be light or dark");
    widgets.setScheme(value);
    return {200, kJson, "{\"ok\":true}", false};
  }
  if (get && request.path == "/state") {
    // The page sends the generation it already has. Missing, malformed or negative values count as
    // 0, and a fraction is cut: 3.7 asks beyond 3. The sign is tested before the cast because a
    // double such as -5 has no defined unsigned value.
    const auto after = request.params.contains("after") ? number(param(request, "after")) : 0.0;
    const std::uint64_t generation =
        widgets.waitBeyond(after && *after >= 0 ? static_cast<std::uint64_t>(*after) : 0);
    nlohmann::ordered_json state = nlohmann::ordered_json::object();
    state["generation"] = generation;
    // Read after the wait, so the answer carries the scheme in force once the wait ends and other
    // open pages follow a change.
    state["scheme"] = widgets.scheme();
    return {200, kJson, state.dump(), false};
  }
  // A known path with the wrong method, such as GET /tap, ends here too.
  return text(404, "no such page");
}

}  // namespace mensaro::widget_host
