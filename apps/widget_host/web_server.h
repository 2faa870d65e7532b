#pragma once
// `widget-host serve`: a live page on 127.0.0.1 (loopback only) showing the
// day widget (medium, large) and the shopping widget (large) as PNG or SVG
// images with working arrow buttons. A click posts the point to the host,
// which hit-tests the shown view, runs the button's intent in the extension
// and asks for the widget's next timeline. Each widget is asked again when
// its reload policy comes due and all of them when any process of the app
// group asks for a reload of all timelines (WidgetCenter's generation, polled
// once a second). The page long-polls /state and reloads the images when the
// host's generation moves.
//
// Routes: GET / (the page), GET /widget/<day|cart>/<family>.<png|svg>,
// POST /tap (widget, family, x, y in points), POST /scheme (value),
// GET /state?after=N (waits up to 20 s for a generation above N).
//
// Requests whose Host names another machine are refused (403), so a page of
// another site cannot reach the server through its own name.
//
// serveWidgets() runs on the calling thread until SIGINT or SIGTERM; the host
// is used under one lock by the HTTP threads and the refresher.

#include "apps/widget_host/widget_host.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <ostream>

namespace mensaro::widget_host {

struct ServeOptions {
  int port = 8080;  // 0: any free port
  std::string format = "png";  // of the page's images: "png" or "svg"
  // Called once the socket listens, with the port (the default prints the URL).
  std::function<void(int port)> onListening;
};

// Returns the exit status: 0 after a signal, 1 when the port cannot be bound.
int serveWidgets(WidgetHost& host, const ServeOptions& options, std::ostream& err);

// ---- One request, without a socket (the server's handlers and fuzzing) ----

// A request as the HTTP library parsed it: the path without its query, the
// decoded query and form parameters, and the Host header ("" when absent).
struct PageRequest {
  std::string method;
  std::string path;
  std::multimap<std::string, std::string> params;
  std::string host;
};

struct PageResponse {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
  bool noStore = false;  // Cache-Control: no-store
};

// What the page shows and drives: the server's live widgets, or a stand-in.
// Called from the HTTP threads.
class PageWidgets {
 public:
  virtual ~PageWidgets() = default;
  // The current picture of a placement; false with `error` on failure.
  virtual bool picture(const std::string& widget, const std::string& family,
                       const std::string& format, std::string& out, std::string& error) = 0;
  // Runs the tap; the error when nothing could be tapped there.
  virtual std::optional<std::string> tap(const std::string& widget, const std::string& family,
                                         ui::Point point) = 0;
  virtual void setScheme(const std::string& scheme) = 0;
  // Waits until the generation exceeds `after` (or the long poll is up).
  virtual std::uint64_t waitBeyond(std::uint64_t after) = 0;
};

// Answers one request of the live page: refuses a Host that is not this
// machine's loopback (403), serves the routes above, 404 for anything else.
// `format` is the page's image format ("png" or "svg").
PageResponse answerPageRequest(const PageRequest& request, PageWidgets& widgets,
                               const std::string& format);

}  // namespace mensaro::widget_host
