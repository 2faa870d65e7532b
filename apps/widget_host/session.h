#pragma once
// `widget-host session`: commands one a line, each answered with one JSON
// line (a tap with the timeline that follows it):
//   timeline|snapshot|placeholder day|cart [FAMILY]
//   tap day|cart FAMILY next|prev
//   wait SECONDS          lets real time pass (at most an hour)
// Blank lines and lines starting with "#" are skipped. A bad command or a
// failed request is reported on standard error and the session goes on.

#include "apps/widget_host/widget_host.h"

#include <functional>
#include <istream>
#include <ostream>

namespace mensaro::widget_host {

// How an answer is printed (JSON now; renditions can be added beside it).
using AnswerPrinter = std::function<void(const Json& answer, std::ostream& out)>;
void printJsonLine(const Json& answer, std::ostream& out);

// Runs the commands of `in`; returns 0 when every command succeeded, else 1.
int runSession(std::istream& in, WidgetHost& host, std::ostream& out, std::ostream& err,
               const AnswerPrinter& print = printJsonLine);

}  // namespace mensaro::widget_host
