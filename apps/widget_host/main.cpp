// widget-host: the widget host on this machine. It starts the widget
// extensions, asks them for placeholders, snapshots and timelines, runs the
// intents of tapped buttons and prints or renders what the extensions answer.

#include "apps/command_line.h"
#include "apps/widget_host/session.h"
#include "apps/widget_host/web_server.h"
#include "apps/widget_host/widget_host.h"

#include "platform/foundation/paths.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>

namespace {

using namespace mensaro;
using namespace mensaro::widget_host;

// Writes `bytes` to `path` whole; false with a message on failure.
bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing before the test flushes the buffer, so a write that fails late, as on a full disk, is
  // noticed too.
  out.close();
  if (!out) {
    std::cerr << "widget-host: cannot write " << path << '\n';
    return false;
  }
  return true;
}

// Prints or renders one answer as the options ask.
int showAnswer(WidgetHost& host, const Json& answer, const std::string& widget,
               std::string family, bool text, const std::string& png, const std::string& svg) {
  // JSON is the answer when no other form is asked for, so --json itself is not consulted.
  if (!text && png.empty() && svg.empty()) {
    std::cout << answer.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    return 0;
  }
  // The answer was asked for with the family as given; the layout gets the widget's first listed
  // one when that is empty.
  if (family.empty()) family = hostedWidget(widget)->families.front();
  std::string error;
  const auto layout = host.renderer().layout(answer, family, error);
  if (!layout) {
    std::cerr << "widget-host: " << error << '\n';
    return 1;
  }
  const auto scheme = ui::schemeFromName(host.scheme()).value_or(ui::ColorScheme::light);
  using Format = WidgetRenderer::ImageFormat;
  // Both images may be asked for at once: the PNG goes first, and a failure leaves the SVG and the
  // text undone. Each image is complete in memory before its file is opened, so a failed rendering
  // leaves an existing file as it was.
  for (const auto& [path, format] : {std::pair{png, Format::png}, std::pair{svg, Format::svg}}) {
    if (path.empty()) continue;
    std::string bytes;
    if (!host.renderer().image(*layout, scheme, format, bytes, error)) {
      std::cerr << "widget-host: cannot render " << path << ": " << error << '\n';
      return 1;
    }
    if (!writeFile(path, bytes)) return 1;
  }
  if (text) std::cout << WidgetRenderer::text(*layout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"widget-host: shows the Mensaro widgets"};
  app.require_subcommand(1);

  // The subcommands share these variables; exactly one subcommand is given, so they do not
  // overwrite each other, and scheme stays light unless --scheme is given.
  std::string widget, family, scheme = "light", png, svg;
  bool json = false, text = false;
  std::string askedOp;
  for (const char* op : {"placeholder", "snapshot", "timeline"}) {
    auto* sub = app.add_subcommand(op, std::string("asks a widget's extension for its ") + op);
    sub->add_option("widget", widget, "day or cart")->required()->check(CLI::IsMember({"day", "cart"}));
    sub->add_option("--family", family, "medium or large")->check(CLI::IsMember({"medium", "large"}));
    sub->add_option("--scheme", scheme, "light or dark")->check(CLI::IsMember({"light", "dark"}));
    auto* jsonFlag = sub->add_flag("--json", json, "print the answer as JSON (the default)");
    auto* textFlag = sub->add_flag("--text", text, "print the widget as text");
    auto* pngOption = sub->add_option("--png", png, "render the widget to a PNG file");
    auto* svgOption = sub->add_option("--svg", svg, "render the widget to an SVG file");
    // excludes() hands back the flag it was called on, so all three exclusions belong to --json;
    // text, PNG and SVG may be combined.
    jsonFlag->excludes(textFlag)->excludes(pngOption)->excludes(svgOption);
    // op is captured by value because it changes with each round; askedOp is main's own and is
    // filled during parsing.
    sub->callback([&askedOp, op] { askedOp = op; });
  }

  std::string script;
  bool sessionText = false;
  auto* session = app.add_subcommand("session", "runs commands against running extensions");
  session->footer(kSessionLanguage);
  session->add_option("--script", script, "file of commands (default: standard input)");
  session->add_option("--scheme", scheme, "light or dark")->check(CLI::IsMember({"light", "dark"}));
  session->add_flag("--text", sessionText, "print each answer as the text of its widget");

  ServeOptions serveOptions;
  auto* serve = app.add_subcommand("serve", "a live page of the widgets on 127.0.0.1");
  serve->add_option("--port", serveOptions.port, "TCP port (0: any free one)")->check(CLI::Range(0, 65535));
  serve->add_option("--scheme", scheme, "light or dark")->check(CLI::IsMember({"light", "dark"}));
  serve->add_option("--format", serveOptions.format, "png or svg")->check(CLI::IsMember({"png", "svg"}));

  // A value means the program ends here with that exit code.
  if (const auto status = apps::parseCommandLine(app, argc, argv, "widget-host")) return *status;
  // The extensions keep their files under the data folder: a wrong one would
  // show empty widgets as if nothing were planned.
  if (const std::string problem = foundation::paths::rootProblem(); !problem.empty()) {
    std::cerr << "widget-host: " << problem << '\n';
    return 1;
  }

  WidgetHost host(scheme);
  // serve and session have no callback; parsed() tells whether one of them was given.
  if (serve->parsed()) return serveWidgets(host, serveOptions, std::cerr);
  if (session->parsed()) {
    // The plain function is wrapped so that both arms of the choice can become an AnswerPrinter.
    const AnswerPrinter print = sessionText ? textPrinter(host) : AnswerPrinter(printJsonLine);
    // Without --script the commands come from standard input; a file that cannot be opened ends
    // the run before any command.
    if (script.empty()) return runSession(std::cin, host, std::cout, std::cerr, print);
    std::ifstream in(script);
    if (!in) {
      std::cerr << "widget-host: cannot read " << script << '\n';
      return 1;
    }
    return runSession(in, host, std::cout, std::cerr, print);
  }

  // Only placeholder, snapshot and timeline get here, so askedOp is set.
  std::string error;
  const auto answer = host.ask(widget, askedOp, family, error);
  if (!answer) {
    std::cerr << "widget-host: " << error << '\n';
    return 1;
  }
  return showAnswer(host, *answer, widget, family, text, png, svg);
}
