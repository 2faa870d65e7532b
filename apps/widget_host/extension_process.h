#pragma once
// A running widget extension, seen from the host: the child process and the
// two pipes of its JSON-lines protocol (requests on its standard input,
// replies on its standard output; its standard error is the host's).
//
// start() spawns the executable; request() writes one request and waits for
// the reply with the same id, up to a time limit. The destructor closes the
// extension's input, which ends its serve loop, and reaps it (killing it if
// it does not end within a few seconds). Owned by one thread of the host.

#include <nlohmann/json.hpp>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace mensaro::widget_host {

using Json = nlohmann::ordered_json;

class ExtensionProcess {
 public:
  static std::unique_ptr<ExtensionProcess> start(const std::filesystem::path& executable,
                                                 std::string& error);
  ~ExtensionProcess();
  ExtensionProcess(const ExtensionProcess&) = delete;
  ExtensionProcess& operator=(const ExtensionProcess&) = delete;

  // Sends `request` (an "id" is added) and returns the reply object, or none
  // with `error` set when the process died, broke the protocol or timed out.
  // After such a failure the process is unusable (running() is false).
  std::optional<Json> request(Json request, std::string& error);

  bool running() const { return running_; }
  pid_t pid() const { return pid_; }

  static constexpr std::chrono::seconds kReplyTimeout{120};

 private:
  ExtensionProcess(pid_t pid, int toChild, int fromChild, std::string name);
  bool readLine(std::string& line, std::chrono::steady_clock::time_point deadline,
                std::string& error);
  void stop();

  pid_t pid_;
  int toChild_;
  int fromChild_;
  std::string name_;
  std::string buffer_;
  long long nextId_ = 1;
  bool running_ = true;
};

}  // namespace mensaro::widget_host
