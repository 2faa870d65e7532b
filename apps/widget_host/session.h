#pragma once
// `widget-host session`: commands one a line, each answered with one JSON
// line (a tap with the timeline that follows it):
//   timeline|snapshot|placeholder day|cart [FAMILY]
//   tap day|cart FAMILY next|prev    taps the arrow the widget shows
//   press day|cart FAMILY next|prev  runs that arrow's intent without the
//                                    timeline that follows ({"performed":…})
//   wait SECONDS                     lets real time pass (at most an hour)
// Blank lines and lines starting with "#" are skipped. A bad command or a
// failed request is reported on standard error and the session goes on.
// With the text printer every answer is printed as the text rendition of its
// view instead.

#include "apps/widget_host/widget_host.h"

#include <functional>
#include <istream>
#include <ostream>

namespace mensaro::widget_host {

// One answer of a session and the widget and family it is for.
struct SessionAnswer {
  const Json& answer;
  std::string widget;
  std::string family;  // resolved: never empty
};

// Prints one answer; false with `error` set when it cannot.
using AnswerPrinter =
    std::function<bool(const SessionAnswer& answer, std::ostream& out, std::string& error)>;
bool printJsonLine(const SessionAnswer& answer, std::ostream& out, std::string& error);
// Prints the boxed text rendition of the answer's view (a press: one line).
AnswerPrinter textPrinter(WidgetHost& host);

// The command language, for `widget-host session --help`.
extern const char* const kSessionLanguage;

// Runs the commands of `in`; returns 0 when every command succeeded, else 1.
int runSession(std::istream& in, WidgetHost& host, std::ostream& out, std::ostream& err,
               const AnswerPrinter& print = printJsonLine);

}  // namespace mensaro::widget_host
