#include "apps/widget_host/session.h"

#include <charconv>
#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace mensaro::widget_host {
namespace {

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::optional<double> parseSeconds(const std::string& text) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  if (!(value >= 0 && value <= 3600)) return std::nullopt;
  return value;
}

}  // namespace

void printJsonLine(const Json& answer, std::ostream& out) {
  out << answer.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
  out.flush();
}

int runSession(std::istream& in, WidgetHost& host, std::ostream& out, std::ostream& err,
               const AnswerPrinter& print) {
  int status = 0;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    const auto w = words(line);
    if (w.empty() || w.front().starts_with("#")) continue;
    std::string error;
    std::optional<Json> answer;
    const std::string& command = w.front();
    if (command == "wait" && w.size() == 2) {
      if (const auto seconds = parseSeconds(w[1])) {
        std::this_thread::sleep_for(std::chrono::duration<double>(*seconds));
        continue;
      }
      error = "wait takes a number of seconds from 0 to 3600";
    } else if ((command == "timeline" || command == "snapshot" || command == "placeholder") &&
               (w.size() == 2 || w.size() == 3)) {
      answer = host.ask(w[1], command, w.size() == 3 ? w[2] : "", error);
    } else if (command == "tap" && w.size() == 4) {
      answer = host.tap(w[1], w[2], w[3], error);
    } else {
      error = "unknown command \"" + line +
              "\" (timeline|snapshot|placeholder WIDGET [FAMILY], tap WIDGET FAMILY next|prev, "
              "wait SECONDS)";
    }
    if (answer) {
      print(*answer, out);
    } else {
      err << "widget-host: line " << number << ": " << error << '\n';
      status = 1;
    }
  }
  return status;
}

}  // namespace mensaro::widget_host
