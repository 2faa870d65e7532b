/*
 * Reads commands line by line, asks the WidgetHost for each and hands the reply to a printer that
 * writes JSON or text. A line's result travels in an optional answer and an error string, so a bad
 * command, a failed request and a failed print all end at the one place that reports and sets the
 * exit status. The host remembers the view a reply brought, so the order of lines matters: a tap
 * acts on what earlier lines left shown.
 */
#include "apps/widget_host/session.h"

#include <charconv>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mensaro::widget_host {
namespace {

// Splits at any whitespace, so a blank line gives an empty list and a trailing carriage return is
// dropped.
std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::optional<double> parseSeconds(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole word must be the number: "1.5" passes, while "5s" stops before its end and is
  // refused.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // Written as a negation so that "nan", which from_chars accepts, fails the range too.
  if (!(value >= 0 && value <= 3600)) return std::nullopt;
  return value;
}

// What is wrong with a line whose words fit no command.
std::string usageOf(const std::string& command) {
  if (command == "timeline" || command == "snapshot" || command == "placeholder") {
    return command + " takes day|cart [medium|large]";
  }
  if (command == "tap" || command == "press") return command + " takes day|cart medium|large next|prev";
  if (command == "wait") return "wait takes a number of seconds";
  return "unknown command '" + command + "'";
}

}  // namespace

const char* const kSessionLanguage = R"(Commands, one a line (blank lines and lines starting with # are skipped):
  timeline|snapshot|placeholder day|cart [medium|large]
                          asks the widget's extension, as the platform does
  tap day|cart medium|large next|prev
                          taps the arrow the widget shows, then answers with
                          the timeline that follows the tap
  press day|cart medium|large next|prev
                          runs that arrow's intent only; answers "performed",
                          or "ignored" when the day widget's 0.1 s guard
                          against rapid repeated taps dropped it
  wait SECONDS            lets real time pass (0 to 3600)
Each answer is one JSON line (with --text: the widget as text). A bad command
or a failed request is reported on standard error and the session goes on;
the exit status is 1 when any command failed.
Example:
  printf 'timeline day medium\ntap day medium next\n' | widget-host session --text
)";

// An indent of -1 keeps the answer on one line, and line breaks inside strings are escaped.
// Invalid UTF-8 is replaced, where the default handler would throw and end the session.
bool printJsonLine(const SessionAnswer& answer, std::ostream& out, std::string&) {
  out << answer.answer.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  out.flush();
  return true;
}

// The printer holds a reference to the host, which must outlive it.
AnswerPrinter textPrinter(WidgetHost& host) {
  return [&host](const SessionAnswer& answer, std::ostream& out, std::string& error) {
    // A press answers with one of these keys and has no view to lay out; other answers go on to
    // the renderer.
    for (const char* outcome : {"performed", "ignored"}) {
      if (const auto it = answer.answer.find(outcome); it != answer.answer.end()) {
        out << outcome << ' ' << it->dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
        out.flush();
        return true;
      }
    }
    const auto layout = host.renderer().layout(answer.answer, answer.family, error);
    if (!layout) return false;
    out << answer.widget << ' ' << answer.family << '\n' << WidgetRenderer::text(*layout);
    out.flush();
    return true;
  };
}

int runSession(std::istream& in, WidgetHost& host, std::ostream& out, std::ostream& err,
               const AnswerPrinter& print) {
  int status = 0;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    // Counted before the skip below, so error messages give the line's place in the input.
    ++number;
    const auto w = words(line);
    if (w.empty() || w.front().starts_with("#")) continue;
    std::string error;
    std::optional<Json> answer;
    const std::string& command = w.front();
    std::string widget = w.size() > 1 ? w[1] : "";
    std::string family = w.size() > 2 ? w[2] : "";
    if (command == "wait" && w.size() == 2) {
      if (const auto seconds = parseSeconds(w[1])) {
        std::this_thread::sleep_for(std::chrono::duration<double>(*seconds));
        continue;
      }
      error = "wait takes a number of seconds from 0 to 3600";
    } else if ((command == "timeline" || command == "snapshot" || command == "placeholder") &&
               (w.size() == 2 || w.size() == 3)) {
      answer = host.ask(widget, command, family, error);
    } else if (command == "tap" && w.size() == 4) {
      answer = host.tap(widget, family, w[3], error);
    } else if (command == "press" && w.size() == 4) {
      answer = host.press(widget, family, w[3], error);
    } else {
      error = usageOf(command) + " (see widget-host session --help)";
    }
    // The host resolves an omitted family in its own copy, so the same default is found again
    // here: "timeline day" leaves the family empty and it becomes "medium".
    if (answer && family.empty()) {
      if (const HostedWidget* hosted = hostedWidget(widget)) family = hosted->families.front();
    }
    if (answer && !print(SessionAnswer{*answer, widget, family}, out, error)) answer.reset();
    if (!answer) {
      err << "widget-host: line " << number << ": " << error << '\n';
      status = 1;
    }
  }
  return status;
}

}  // namespace mensaro::widget_host
