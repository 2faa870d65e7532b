/*
 * Runs one child program with its standard input and output on pipes and exchanges JSON lines with
 * it. start() makes the pipes and the process, then hands both to the object; request() writes a
 * numbered line and takes lines from readLine() until one carries the same number. A failed
 * exchange calls stop(), which closes the pipes and reaps the child, so later requests are refused
 * at once.
 */
#include "apps/widget_host/extension_process.h"

#include "platform/foundation/files.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace mensaro::widget_host {

std::unique_ptr<ExtensionProcess> ExtensionProcess::start(const std::filesystem::path& executable,
                                                          std::string& error) {
  ::signal(SIGPIPE, SIG_IGN);
  // O_CLOEXEC keeps these ends out of extensions started later: a copy of the write end held by a
  // sibling would keep this child's input open after stop() closes it. The dup2 actions below make
  // copies without that flag, so the child's standard streams stay open.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return nullptr;
  }
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    ::close(in[0]);
    ::close(in[1]);
    return nullptr;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const std::string path = executable.string();
  std::vector<char*> argv = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // posix_spawn returns the error number itself, so rc is used here and not errno.
  if (rc != 0) {
    error = "cannot start " + path + ": " + std::strerror(rc);
    ::close(in[1]);
    ::close(out[0]);
    return nullptr;
  }
  return std::unique_ptr<ExtensionProcess>(
      new ExtensionProcess(pid, in[1], out[0], executable.filename().string()));
}

ExtensionProcess::ExtensionProcess(pid_t pid, int toChild, int fromChild, std::string name)
    : pid_(pid), toChild_(toChild), fromChild_(fromChild), name_(std::move(name)) {}

ExtensionProcess::~ExtensionProcess() { stop(); }

// Each handle is reset once released, so a second call, as from the destructor after a failed
// request, does nothing. The input is closed before the wait because its end is what tells the
// child to finish.
void ExtensionProcess::stop() {
  if (toChild_ >= 0) ::close(toChild_);
  toChild_ = -1;
  if (pid_ > 0) {
    // The serve loop ends when its input does; give it a moment, then insist.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
  }
  if (fromChild_ >= 0) ::close(fromChild_);
  fromChild_ = -1;
  running_ = false;
}

bool ExtensionProcess::readLine(std::string& line, std::chrono::steady_clock::time_point deadline,
                                std::string& error) {
  for (;;) {
    // One read may bring part of a line or several; what follows the newline stays in buffer_ for
    // the next call. From `{"id":1}\n{"i` line gets the first 8 characters and `{"i` remains.
    if (const auto nl = buffer_.find('\n'); nl != std::string::npos) {
      line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error = name_ + " did not answer within " + std::to_string(kReplyTimeout.count()) + " s";
      return false;
    }
    pollfd fd{fromChild_, POLLIN, 0};
    const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char chunk[64 * 1024];
    const ssize_t n = ::read(fromChild_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = name_ + " ended without answering";
      return false;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

std::optional<Json> ExtensionProcess::request(Json request, std::string& error) {
  if (!running_) {
    error = name_ + " is not running";
    return std::nullopt;
  }
  const long long id = nextId_++;
  request["id"] = id;
  // An indent of -1 keeps the JSON on one line and newlines inside texts are escaped, so the added
  // one is the sole end of the request. Bytes that are not UTF-8 are replaced; dump would
  // otherwise throw.
  const std::string line = request.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
  if (!foundation::writeAll(toChild_, line)) {
    error = name_ + " does not take requests (it has ended)";
    stop();
    return std::nullopt;
  }
  // One deadline covers the whole wait, so skipped replies do not start it afresh.
  const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
  for (;;) {
    std::string replyLine;
    if (!readLine(replyLine, deadline, error)) {
      stop();
      return std::nullopt;
    }
    Json reply = Json::parse(replyLine, nullptr, /*allow_exceptions=*/false);
    if (reply.is_discarded() || !reply.is_object()) {
      error = name_ + " answered with something that is not a JSON object";
      stop();
      return std::nullopt;
    }
    const auto it = reply.find("id");
    if (it == reply.end() || *it != id) continue;  // an answer to an abandoned request
    reply.erase("id");
    return reply;
  }
}

}  // namespace mensaro::widget_host
