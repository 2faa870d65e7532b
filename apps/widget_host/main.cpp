// widget-host: the widget host on this machine. It starts the widget
// extensions, asks them for placeholders, snapshots and timelines, runs the
// intents of tapped buttons and prints what the extensions answer.

#include "apps/widget_host/session.h"
#include "apps/widget_host/widget_host.h"

#include <CLI/CLI.hpp>

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
  using namespace mensaro::widget_host;
  CLI::App app{"widget-host: shows the Mensaro widgets"};
  app.require_subcommand(1);

  std::string widget, family, scheme = "light";
  bool json = false;
  std::string askedOp;
  for (const char* op : {"placeholder", "snapshot", "timeline"}) {
    auto* sub = app.add_subcommand(op, std::string("asks a widget's extension for its ") + op);
    sub->add_option("widget", widget, "day or cart")->required()->check(CLI::IsMember({"day", "cart"}));
    sub->add_option("--family", family, "medium or large")->check(CLI::IsMember({"medium", "large"}));
    sub->add_option("--scheme", scheme, "light or dark")->check(CLI::IsMember({"light", "dark"}));
    sub->add_flag("--json", json, "print the answer as JSON (the default)");
    sub->callback([&askedOp, op] { askedOp = op; });
  }

  std::string script;
  auto* session = app.add_subcommand("session", "runs commands against running extensions");
  session->add_option("--script", script, "file of commands (default: standard input)");
  session->add_option("--scheme", scheme, "light or dark")->check(CLI::IsMember({"light", "dark"}));

  CLI11_PARSE(app, argc, argv);

  WidgetHost host(scheme);
  if (session->parsed()) {
    if (script.empty()) return runSession(std::cin, host, std::cout, std::cerr);
    std::ifstream in(script);
    if (!in) {
      std::cerr << "widget-host: cannot read " << script << '\n';
      return 1;
    }
    return runSession(in, host, std::cout, std::cerr);
  }

  std::string error;
  const auto answer = host.ask(widget, askedOp, family, error);
  if (!answer) {
    std::cerr << "widget-host: " << error << '\n';
    return 1;
  }
  std::cout << answer->dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
  return 0;
}
