#pragma once
// Command-line parsing shared by `mealplan` and `widget-host`: every mistake
// on the command line is one line on standard error, prefixed with the
// tool's name, that names the word at fault ("unknown command 'frobnicate'").
// Help and version requests print as CLI11 prints them.
//
// Header-only, for the tools' main() on the main thread.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>

namespace mensaro::apps {

// The first word that names no command where `app` (or one of its commands)
// expects a command: "frobnicate" in `mealplan frobnicate` and in
// `mealplan plan frobnicate`. Looks only at the leading words before the
// first option.
inline std::optional<std::string> unknownCommandWord(const CLI::App& app, int argc,
                                                     const char* const* argv) {
  const CLI::App* current = &app;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.empty() || word.front() == '-') return std::nullopt;
    const auto commands = current->get_subcommands([](const CLI::App*) { return true; });
    if (commands.empty()) return std::nullopt;
    const CLI::App* next = nullptr;
    for (const CLI::App* command : commands) {
      if (command->check_name(word)) next = command;
    }
    if (!next) {
      if (current->get_require_subcommand_min() == 0) return std::nullopt;
      return word;
    }
    current = next;
  }
  return std::nullopt;
}

// Parses the command line and runs the chosen command's callback. Returns the
// exit status when the tool is to stop here: 0 after help, non-zero after a
// mistake (reported in one line). Exceptions of the tool's own propagate.
inline std::optional<int> parseCommandLine(CLI::App& app, int argc, char** argv,
                                           const char* tool) {
  if (const auto word = unknownCommandWord(app, argc, argv)) {
    std::fprintf(stderr, "%s: unknown command '%s' (see %s --help)\n", tool, word->c_str(), tool);
    return 2;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string message = e.what();
    for (char& c : message) {
      if (c == '\n') c = ' ';
    }
    std::fprintf(stderr, "%s: %s (see %s --help)\n", tool, message.c_str(), tool);
    return e.get_exit_code() == 0 ? 2 : e.get_exit_code();
  }
  return std::nullopt;
}

}  // namespace mensaro::apps
