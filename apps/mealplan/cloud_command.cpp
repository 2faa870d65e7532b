// `mealplan cloud get|set|remove|watch PATH [FILE|-]`: the cloud tree at a
// slash-separated PATH as JSON. `get` prints the value (null where nothing is
// stored); `set` stores a JSON value read from FILE or standard input (texts,
// whole numbers and objects of them; null removes); `remove` deletes the
// place; `watch` prints the current value and every new one, one JSON value a
// line, until SIGINT or SIGTERM.

#include "apps/mealplan/command_registry.h"
#include "platform/cloud/cloud_database.h"
#include "platform/cloud/key_validation.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <csignal>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <limits>
#include <mutex>
#include <pthread.h>
#include <sstream>

namespace mensaro::mealplan {
namespace {

using cloud::CloudDatabase;
using cloud::CloudRef;
using cloud::CloudValue;
using nlohmann::json;

// The place at a slash-separated path ("" or "/" is the root; one leading and
// one trailing "/" are ignored).
CloudRef refAt(const std::string& path) {
  // The view borrows from path, so no text is copied while slicing. The leading slash goes first
  // and emptiness is tested again, which lets "/" end up empty instead of being stripped twice.
  // "/a/b/" becomes "a/b"; a second slash at either end stays and shows up as an empty key below.
  std::string_view rest = path;
  if (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  CloudDatabase::configure();
  CloudRef ref = CloudDatabase::root();
  // Without this return the loop would run keyProblem on an empty key and the root could not be
  // addressed as intended.
  if (rest.empty()) return ref;
  for (;;) {
    // For "a/b" the first pass finds end = 1 and takes "a", then drops two characters; the second
    // finds no slash, so substr takes the whole rest, "b", and the function returns after that
    // child.
    size_t end = rest.find('/');
    std::string_view key = rest.substr(0, end);
    if (auto problem = cloud::keyProblem(key)) {
      throw CommandFailed("bad cloud path \"" + path + "\": " + *problem);
    }
    ref = ref.child(std::string(key));
    if (end == std::string_view::npos) return ref;
    rest.remove_prefix(end + 1);
  }
}

// Locations are built by appending "/" and a key to the parent's, as in "/a/b", so only the
// outermost value has an empty one.
std::string where(const std::string& at) { return at.empty() ? "the top level" : at; }

// Converts recursively and throws CommandFailed at the first value the tree cannot hold. The
// caller gets either a complete value or none, so a bad leaf deep in the input stops the command
// before it writes.
CloudValue fromJson(const json& j, const std::string& at) {
  switch (j.type()) {
    case json::value_t::null:
      return CloudValue();
    case json::value_t::string: {
      const auto& text = j.get_ref<const std::string&>();
      if (!cloud::isStorableText(text)) {
        throw CommandFailed("text at " + where(at) + " holds a NUL character");
      }
      return CloudValue(text);
    }
    case json::value_t::number_integer:
      return CloudValue(j.get<std::int64_t>());
    // The JSON parser reports non-negative whole numbers as unsigned, so 5 arrives here and -5 in
    // the case above. The range test has to precede the cast: 9223372036854775808 is one past the
    // signed maximum and is refused.
    case json::value_t::number_unsigned: {
      auto n = j.get<std::uint64_t>();
      if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw CommandFailed("number at " + where(at) + " is too large: " + j.dump());
      }
      return CloudValue(static_cast<std::int64_t>(n));
    }
    case json::value_t::number_float: {
      // A float counts as a whole number when it has no fraction, so 1e3 is stored as 1000 and 2.5
      // is refused. The bounds are tested before the cast because converting an out-of-range
      // double to an integer is undefined.
      double d = j.get<double>();
      // 2^63 is the first double past the largest whole number stored.
      if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
          d < 9223372036854775808.0) {
        return CloudValue(static_cast<std::int64_t>(d));
      }
      throw CommandFailed("number at " + where(at) + " is not a whole number: " + j.dump());
    }
    case json::value_t::object: {
      CloudValue::Map map;
      for (const auto& [key, child] : j.items()) {
        // The key is checked before descending, and the message names the parent, since the bad
        // key itself is not yet part of the location.
        if (auto problem = cloud::keyProblem(key)) {
          throw CommandFailed("bad key at " + where(at) + ": " + *problem);
        }
        map.emplace(key, fromJson(child, at + "/" + key));
      }
      return CloudValue(std::move(map));
    }
    // Arrays and Booleans end up here.
    default:
      throw CommandFailed(std::string("the cloud tree holds texts, whole numbers and objects, not ") +
                          j.type_name() + " (at " + where(at) + ")");
  }
}

// The reverse of fromJson. Each accessor yields a pointer only for its own kind, so a value that
// is neither text, number nor map falls through to JSON null, while an empty map still prints as
// {}.
json toJson(const CloudValue& value) {
  if (const auto* text = value.text()) return *text;
  if (const auto* number = value.integer()) return *number;
  if (const auto* map = value.map()) {
    json object = json::object();
    for (const auto& [key, child] : *map) object[key] = toJson(child);
    return object;
  }
  return nullptr;
}

// An indent of -1 keeps the JSON on a single line, which the one-value-a-line output of watch
// depends on. The replace handler substitutes invalid UTF-8, where the default handler would
// throw.
std::string line(const CloudValue& value) {
  return toJson(value).dump(-1, ' ', false, json::error_handler_t::replace);
}

// An empty file name means standard input, which is what an omitted FILE argument leaves in the
// options.
CloudValue readJsonInput(const std::string& file) {
  std::string text;
  if (file.empty() || file == "-") {
    text.assign(std::istreambuf_iterator<char>(std::cin), {});
  } else {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CommandFailed("cannot read " + file);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  // With exceptions turned off, a syntax error gives a discarded value instead of a throw. Empty
  // input counts as malformed too; storing nothing takes an explicit null.
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded()) {
    throw CommandFailed("malformed JSON in " + (file.empty() || file == "-" ? std::string("standard input") : file));
  }
  return fromJson(j, "");
}

// Turns the asynchronous read into a blocking one. The promise lives on this stack frame and is
// captured by reference, so the function must not return before the callback has run, and the
// callback must run exactly once: a second set_value would throw, and none at all would block
// forever.
CloudValue getNow(const CloudRef& ref) {
  std::promise<std::pair<std::optional<cloud::CloudError>, CloudValue>> promise;
  auto future = promise.get_future();
  ref.getValue([&promise](auto error, auto snapshot) {
    // A missing snapshot becomes an empty value, which line() prints as null.
    promise.set_value({error, snapshot ? snapshot->value() : CloudValue()});
  });
  auto [error, value] = future.get();
  if (error) throw CommandFailed(error->message);
  return value;
}

// Does for writes what getNow does for reads: start has to pass the completion on to one write,
// and the wait keeps the process from exiting before that write is answered.
void writeNow(const std::function<void(cloud::CloudCompletion)>& start) {
  std::promise<std::optional<cloud::CloudError>> promise;
  auto future = promise.get_future();
  start([&promise](std::optional<cloud::CloudError> error) { promise.set_value(error); });
  if (auto error = future.get()) throw CommandFailed(error->message);
}

void watch(const std::string& path) {
  // Interruptions are taken by sigwait below, on this thread only; the
  // database's threads, started after this, inherit the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // A blocked signal stays pending, so one that arrives before sigwait is reached ends the wait at
  // once instead of killing the process.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  CloudRef ref = refAt(path);

  // The observer holds its own share of the mutex, so the lock stays valid even if a callback is
  // still running when watch() returns. It keeps lines from concurrent callbacks apart.
  auto output = std::make_shared<std::mutex>();
  ref.observeValue([output](auto error, auto snapshot) {
    std::lock_guard lock(*output);
    if (error) {
      // An error is reported but does not end the watch, and it goes to standard error so that
      // standard output carries only JSON lines.
      std::fprintf(stderr, "mealplan: %s\n", error->message.c_str());
    } else if (snapshot) {
      std::fprintf(stdout, "%s\n", line(snapshot->value()).c_str());
      // Standard output is normally buffered in blocks when piped, so without the flush a reader
      // would see values late.
      std::fflush(stdout);
    }
  });
  int signal = 0;
  sigwait(&signals, &signal);
  ref.removeAllObservers();
}

struct CloudOptions {
  std::string path;
  std::string file;
};

MealplanCommand cloudCommand{[](CLI::App& app) {
  // CLI11 keeps references to these fields and the callbacks run during parsing, after this
  // function has returned, hence the shared ownership. The four subcommands can bind the same path
  // because exactly one of them is accepted per run.
  auto options = std::make_shared<CloudOptions>();
  auto* cloud = app.add_subcommand("cloud", "read, write and watch the cloud tree as JSON");
  cloud->require_subcommand(1);

  auto* get = cloud->add_subcommand("get", "print the value at PATH (null when nothing is stored)");
  get->add_option("PATH", options->path, "slash-separated path, / for the root")->required();
  get->callback([options] { std::printf("%s\n", line(getNow(refAt(options->path))).c_str()); });

  auto* set = cloud->add_subcommand("set", "store a JSON value from FILE or standard input at PATH");
  set->add_option("PATH", options->path, "slash-separated path")->required();
  set->add_option("FILE", options->file, "JSON file, or - for standard input");
  set->callback([options] {
    // The path is resolved before the input is read, so a bad path fails without consuming
    // standard input, and the value is fully converted before the write starts.
    CloudRef ref = refAt(options->path);
    CloudValue value = readJsonInput(options->file);
    writeNow([&](cloud::CloudCompletion done) { ref.setValue(value, std::move(done)); });
  });

  auto* remove = cloud->add_subcommand("remove", "delete PATH and everything below it");
  remove->add_option("PATH", options->path, "slash-separated path")->required();
  remove->callback([options] {
    CloudRef ref = refAt(options->path);
    writeNow([&](cloud::CloudCompletion done) { ref.removeValue(std::move(done)); });
  });

  auto* watchCommand = cloud->add_subcommand(
      "watch", "print the value at PATH and every new one, one JSON value a line");
  watchCommand->add_option("PATH", options->path, "slash-separated path")->required();
  watchCommand->callback([options] { watch(options->path); });
}};

}  // namespace
}  // namespace mensaro::mealplan
