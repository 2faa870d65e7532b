/*
 * Answers JSON requests that arrive as lines, one at a time. A reader thread splits the input into
 * lines and queues them under a mutex in a shared ServeState. On the main queue, pump takes the
 * front line and gives it to handle, which parses it and lets answer choose the work by "op". The
 * reply returns through the main queue to pump's callback, which writes it and then pumps again,
 * so replies keep the order of the requests. Serving finishes when the input has ended and the
 * queue is empty, or when a write fails.
 */
#include "platform/widgetkit/extension_server.h"

#include "platform/appintents/intent_registry.h"
#include "platform/appintents/intent_value_json.h"
#include "platform/dispatch/dispatch.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/files.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace mensaro::widgetkit {
namespace {

Json errorReply(const std::string& message) {
  Json reply = Json::object();
  reply["ok"] = false;
  reply["error"] = message;
  return reply;
}

Json okReply() {
  Json reply = Json::object();
  reply["ok"] = true;
  return reply;
}

// A missing member and one of another type both give none; a caller that must tell them apart
// looks at the request itself, as widgetOfKind does.
std::optional<std::string> stringMember(const nlohmann::json& request, const char* key) {
  const auto it = request.find(key);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string jsonLine(const Json& value) {
  // Indent -1 keeps the value on one line, and line feeds inside texts are escaped, so one value
  // is one line for the host.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

ExtensionServer::ExtensionServer(std::vector<ExtensionWidget> widgets)
    : widgets_(std::move(widgets)) {}

void ExtensionServer::handle(std::string_view line, std::function<void(std::string)> reply) {
  // A parse failure yields a discarded value instead of throwing. It is not an object, so the id
  // stays null and the error reply carries none.
  const auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  Json id;
  if (request.is_object()) {
    if (const auto it = request.find("id"); it != request.end()) id = *it;
  }
  // Every reply goes out once, from the main queue, whichever thread answers.
  auto once = std::make_shared<std::atomic<bool>>(false);
  // Copies of send share the flag, so the first answer wins. If a provider answers and then
  // throws, the error from the catch block below is dropped.
  auto send = [once, id, reply = std::move(reply)](Json answer) {
    if (once->exchange(true)) return;
    if (!id.is_null()) answer["id"] = id;
    dispatch::mainQueue().async([reply, text = jsonLine(answer)] { reply(text); });
  };
  // Tested before is_object(), which is also false for a discarded value and would give the wrong
  // message.
  if (request.is_discarded()) {
    send(errorReply("request is not valid JSON"));
    return;
  }
  if (!request.is_object()) {
    send(errorReply("request is not a JSON object"));
    return;
  }
  try {
    // The try covers what runs before answer returns; a completion called later on another thread
    // is outside it.
    answer(request, send);
  } catch (const std::exception& e) {
    send(errorReply(std::string("request failed: ") + e.what()));
  }
}

const ExtensionWidget* ExtensionServer::widgetOfKind(const nlohmann::json& request,
                                                     std::string& error) const {
  if (widgets_.empty()) {
    error = "this extension has no widgets";
    return nullptr;
  }
  const auto kind = stringMember(request, "kind");
  if (!kind) {
    // {"kind":5} is an error, while a request without "kind" falls through to the first widget.
    if (request.contains("kind")) {
      error = "\"kind\" is not a text";
      return nullptr;
    }
    return &widgets_.front();
  }
  for (const auto& widget : widgets_) {
    if (widget.configuration.kind == *kind) return &widget;
  }
  error = "unknown widget kind \"" + *kind + "\"";
  return nullptr;
}

void ExtensionServer::answer(const nlohmann::json& request, std::function<void(Json)> reply) {
  const auto op = stringMember(request, "op");
  if (!op) {
    reply(errorReply("request has no \"op\" text"));
    return;
  }

  if (*op == "describe") {
    Json list = Json::array();
    const auto& bundle = foundation::Bundle::main();
    for (const auto& widget : widgets_) {
      const auto& c = widget.configuration;
      Json families = Json::array();
      for (const auto f : c.supportedFamilies) families.push_back(std::string(familyName(f)));
      Json item = Json::object();
      item["kind"] = c.kind;
      item["families"] = std::move(families);
      item["displayNameKey"] = c.displayNameKey;
      item["descriptionKey"] = c.descriptionKey;
      item["displayName"] = bundle.localizedString(c.displayNameKey);
      item["description"] = bundle.localizedString(c.descriptionKey);
      list.push_back(std::move(item));
    }
    Json out = okReply();
    out["widgets"] = std::move(list);
    reply(std::move(out));
    return;
  }

  if (*op == "perform") {
    const auto it = request.find("intent");
    if (it == request.end() || !it->is_object()) {
      reply(errorReply("perform needs an \"intent\" object"));
      return;
    }
    appintents::IntentValue intent;
    const auto status = appintents::intentFromJsonValue(*it, intent);
    if (!status) {
      reply(errorReply(status.message));
      return;
    }
    const auto result = appintents::IntentRegistry::shared().perform(intent);
    if (!result) {
      reply(errorReply(result.status.message));
      return;
    }
    Json out = okReply();
    if (result.ignored) out["ignored"] = true;
    reply(std::move(out));
    return;
  }

  // Checked before the widget lookup, so a misspelt operation is reported as such even when the
  // kind is unknown too.
  if (*op != "placeholder" && *op != "snapshot" && *op != "timeline" && *op != "present") {
    reply(errorReply("unknown operation \"" + *op + "\""));
    return;
  }

  std::string error;
  const ExtensionWidget* widget = widgetOfKind(request, error);
  if (!widget) {
    reply(errorReply(error));
    return;
  }
  WidgetRequest wr;
  if (const auto family = stringMember(request, "family")) {
    const auto parsed = familyFromName(*family);
    if (!parsed) {
      reply(errorReply("unknown widget family \"" + *family + "\""));
      return;
    }
    wr.context.family = *parsed;
  } else if (!widget->configuration.supportedFamilies.empty()) {
    // With no family in the request or the configuration, the context keeps its default,
    // systemMedium.
    wr.context.family = widget->configuration.supportedFamilies.front();
  }
  if (const auto scheme = stringMember(request, "scheme")) {
    if (*scheme != "light" && *scheme != "dark") {
      reply(errorReply("unknown colour scheme \"" + *scheme + "\""));
      return;
    }
    wr.colorScheme = *scheme;
  }
  if (const auto it = request.find("preview"); it != request.end() && it->is_boolean()) {
    wr.context.isPreview = it->get<bool>();
  }

  if (*op == "placeholder") {
    Json out = okReply();
    // Puts "entry" right after "ok" in the ordered object; the loop below overwrites the null with
    // the placeholder's entry.
    out["entry"] = Json();
    Json item = widget->placeholder(wr);
    for (auto& [key, value] : item.items()) out[key] = value;
    reply(std::move(out));
    return;
  }
  if (*op == "snapshot") {
    // The completion may run after answer has returned, so it holds its own copy of reply.
    widget->snapshot(wr, [reply](Json item) {
      Json out = okReply();
      for (auto& [key, value] : item.items()) out[key] = value;
      reply(std::move(out));
    });
    return;
  }
  if (*op == "present") {
    // A widget without a present function and one with no stored timeline both end in the error
    // below.
    auto timeline = widget->present ? widget->present(wr) : std::nullopt;
    if (!timeline) {
      reply(errorReply("no timeline to present yet"));
      return;
    }
    Json out = okReply();
    out["timeline"] = std::move(*timeline);
    reply(std::move(out));
    return;
  }
  widget->timeline(wr, [reply](Json timeline) {
    Json out = okReply();
    out["timeline"] = std::move(timeline);
    reply(std::move(out));
  });
}

namespace {

// State of one serve() call. Tasks on the main queue hold it by shared_ptr, so
// one that runs after serve() has returned finds it intact (and finished).
struct ServeState {
  ExtensionServer* server = nullptr;
  int outFd = -1;
  // Filled by the reader thread.
  std::mutex mutex;
  std::deque<std::optional<std::string>> lines;  // none: a line over the limit
  bool inputEnded = false;
  // Main thread only.
  bool busy = false;
  // Ends the loop in serve(); once set, pump and late replies do nothing.
  bool finished = false;
  bool outputBroken = false;

  static void pump(const std::shared_ptr<ServeState>& self) {
    if (self->busy || self->finished) return;
    std::optional<std::string> line;
    {
      // The lock is released before the request is handled, so the reader can go on queuing lines
      // meanwhile.
      std::lock_guard lock(self->mutex);
      if (self->lines.empty()) {
        if (self->inputEnded) self->finished = true;
        return;
      }
      line = std::move(self->lines.front());
      self->lines.pop_front();
    }
    // Stays set until the reply is written. A pump posted by push in that time returns at once,
    // and its line waits for the pump that follows the reply.
    self->busy = true;
    auto onReply = [self](std::string text) {
      if (self->finished) return;
      text.push_back('\n');
      if (!foundation::writeAll(self->outFd, text)) {
        self->outputBroken = true;
        self->finished = true;
        return;
      }
      self->busy = false;
      pump(self);
    };
    if (!line) {
      const std::string text = jsonLine(errorReply("request line is longer than the limit"));
      // Posted rather than called directly, so a run of overlong lines does not nest pump inside
      // onReply again and again.
      dispatch::mainQueue().async([onReply, text] { onReply(text); });
    } else {
      self->server->handle(*line, onReply);
    }
  }

  void push(const std::shared_ptr<ServeState>& self, std::optional<std::string> line) {
    {
      std::lock_guard lock(mutex);
      lines.push_back(std::move(line));
    }
    dispatch::mainQueue().async([self] { pump(self); });
  }
};

// Blank lines get no reply; counting '\r' as blank covers empty lines that end in CRLF.
bool hasText(const std::string& line) {
  return line.find_first_not_of(" \t\r") != std::string::npos;
}

// Splits the input into request lines until it ends or `wakeFd` becomes readable.
void readRequests(const std::shared_ptr<ServeState>& state, int inFd, int wakeFd) {
  // Kept across reads, since a line may span several 64 KiB buffers.
  std::string pending;
  bool discarding = false;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    pollfd fds[2] = {{inFd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents != 0) break;  // told to stop
    const ssize_t n = ::read(inFd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      const char c = buffer[static_cast<size_t>(i)];
      if (c == '\n') {
        if (discarding) {
          // Queued at the line's end, so the error reply takes that line's place in the order.
          state->push(state, std::nullopt);
        } else if (hasText(pending)) {
          state->push(state, std::move(pending));
        }
        // Also needed after the move above, which leaves the string's content unspecified.
        pending.clear();
        discarding = false;
      } else if (!discarding) {
        pending.push_back(c);
        // A line of exactly 16,777,216 bytes passes; one byte more discards the rest up to the
        // line feed.
        if (pending.size() > ExtensionServer::kMaxRequestBytes) {
          discarding = true;
          // Swapping with an empty string releases the large buffer, which clear() would keep.
          std::string().swap(pending);
        }
      }
    }
  }
  // The last line counts even without a line feed.
  if (discarding) {
    state->push(state, std::nullopt);
  } else if (hasText(pending)) {
    state->push(state, std::move(pending));
  }
  {
    std::lock_guard lock(state->mutex);
    // Set after the final push, so an empty queue with this flag means no more requests will come.
    state->inputEnded = true;
  }
  // With empty input no push has posted a pump, and serve() would wait forever without this one.
  dispatch::mainQueue().async([state] { ServeState::pump(state); });
}

}  // namespace

// SIGPIPE is ignored for the whole process, so writing to a closed pipe fails with an error and
// leads to status 1 instead of killing the process.
int ExtensionServer::serve(int inFd, int outFd) {
  ::signal(SIGPIPE, SIG_IGN);
  int wake[2];
  if (::pipe(wake) != 0) return 1;
  auto state = std::make_shared<ServeState>();
  state->server = this;
  state->outFd = outFd;

  std::thread reader([state, inFd, wakeFd = wake[0]] { readRequests(state, inFd, wakeFd); });
  dispatch::current().runMainUntil([&] { return state->finished; });
  const char byte = 'x';
  (void)!::write(wake[1], &byte, 1);  // stops a reader still waiting for input
  // Joined before the pipe is closed, because the reader polls its read end.
  reader.join();
  ::close(wake[0]);
  ::close(wake[1]);
  return state->outputBroken ? 1 : 0;
}

void prepareExtensionProcess() {
#if defined(__GLIBC__)
  ::mallopt(M_ARENA_MAX, 1);
#endif
}

int ExtensionServer::serveStandardStreams() {
  // Duplicated first, since the next call points standard output at standard error.
  const int replies = ::dup(STDOUT_FILENO);
  if (replies < 0) return 1;
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  const int status = serve(STDIN_FILENO, replies);
  ::close(replies);
  return status;
}

}  // namespace mensaro::widgetkit
