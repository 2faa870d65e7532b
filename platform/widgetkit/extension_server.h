#pragma once
// The serve loop of a widget extension. An extension is a long-lived process:
// the widget host writes one JSON request per line to its standard input and
// reads one JSON reply per line from its standard output. Process-wide
// objects of the extension (day holders, the shopping counter) therefore live
// as long as the process.
//
// Requests (an "id" member, when present, is echoed in the reply):
//   {"op":"describe"}
//   {"op":"placeholder"|"snapshot"|"timeline", "kind":K, "family":F, "scheme":S}
//       kind defaults to the first widget, family to the widget's first family,
//       scheme ("light" | "dark") to "light"
//   {"op":"present", "kind":K, "family":F, "scheme":S}
//       the family's last timeline again, its entries presented in scheme S
//       (the provider is not asked); an error before the first timeline
//   {"op":"perform", "intent":{"type":T, "parameters":{"next":true}}}
//       runs the intent through the process's IntentRegistry; the reply
//       carries "ignored":true when the intent ran but changed nothing
// Replies: {"ok":true, …} with "widgets", "entry" (+ "view"), "timeline" or
// nothing more for perform; {"ok":false, "error":"<one line>"} for a request
// that is not JSON, names an unknown operation, widget or family, or whose
// intent fails. The process keeps serving after an error.
//
// Requests are answered one at a time, in order. While a provider works, the
// calling thread pumps the main queue (dispatch::current().runMainUntil), so
// loads' main-queue completions and delayed main-queue work (the day switch
// guard) run between and during requests.
//
// An ExtensionServer is created and used on the process's main thread.

#include "platform/widgetkit/extension_widget.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mensaro::widgetkit {

class ExtensionServer {
 public:
  explicit ExtensionServer(std::vector<ExtensionWidget> widgets);

  const std::vector<ExtensionWidget>& widgets() const { return widgets_; }

  // Answers one request line. `reply` runs exactly once, on the main queue,
  // with one JSON line without its line feed.
  void handle(std::string_view line, std::function<void(std::string)> reply);

  // Reads requests from `inFd` and writes replies to `outFd` until the input
  // ends (or the output breaks) and every request has been answered. Pumps
  // the main queue on the calling thread meanwhile. Returns the exit status.
  int serve(int inFd, int outFd);
  // serve() on standard input and output. Standard output is kept for replies
  // alone: anything else the process prints to it goes to standard error.
  int serveStandardStreams();

  // Requests longer than this are answered with an error and not parsed.
  static constexpr size_t kMaxRequestBytes = 16 * 1024 * 1024;

 private:
  void answer(const nlohmann::json& request, std::function<void(Json)> reply);
  const ExtensionWidget* widgetOfKind(const nlohmann::json& request, std::string& error) const;

  std::vector<ExtensionWidget> widgets_;
};

// Process set-up of an extension, called first thing in main(). The platform
// grants a widget extension about 30 MB: every load runs in a worker thread,
// and one malloc arena per thread would keep two loads' worth of freed memory
// resident, so the process uses a single arena.
void prepareExtensionProcess();

// One reply line: invalid UTF-8 in texts is replaced, never thrown about.
std::string jsonLine(const Json& value);

}  // namespace mensaro::widgetkit
