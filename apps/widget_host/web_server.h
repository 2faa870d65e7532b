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
// The routes and the Host check are in page_requests.h; this file owns the
// socket, the refresher and the widgets' state. The page shows each widget as
// an image with a text alternative and lays real, labelled <button>s over its
// arrows, so it works from the keyboard. A scheme change redraws the shown
// timelines, keeping days and pages.
//
// serveWidgets() runs on the calling thread until SIGINT or SIGTERM; the host
// is used under one lock by the HTTP threads and the refresher.

#include "apps/widget_host/widget_host.h"

#include <functional>
#include <ostream>

namespace mensaro::widget_host {

struct ServeOptions {
  int port = 8080;  // 0: any free port
  std::string format = "png";  // of the page's images: "png" or "svg"
  // Called once the socket listens, with the port (the default prints the URL).
  std::function<void(int port)> onListening;
};

// Returns the exit status: 0 after a signal, 1 when the port cannot be bound
// (one line on `err`; a port in use says so).
int serveWidgets(WidgetHost& host, const ServeOptions& options, std::ostream& err);

}  // namespace mensaro::widget_host
