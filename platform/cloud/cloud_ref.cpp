/*
 * Addresses one place in the tree by its list of keys and passes operations on to the engine,
 * which it holds weakly. Bad keys are remembered when the ref is built and reported when it is
 * used, so building a path does not fail. Writes are checked in full before they are queued;
 * problems with a read or an observer reach the handler through the engine's queue, or directly
 * once the engine is gone.
 */
#include "platform/cloud/cloud_ref.h"

#include "platform/cloud/cloud_engine.h"
#include "platform/cloud/key_validation.h"
#include "platform/cloud/push_id.h"
#include "platform/cloud/tree_path.h"

#include <cstdio>

namespace mensaro::cloud {
namespace {

// Why `value` cannot be stored (a bad key or text inside it), or nullopt.
std::optional<std::string> valueProblem(const CloudValue& value) {
  // Walks the value depth first and returns the first problem found; a value that is neither text
  // nor map passes.
  if (const std::string* text = value.text()) {
    if (!isStorableText(*text)) return std::string("a text that is not UTF-8 or holds NUL");
    return std::nullopt;
  }
  if (const CloudValue::Map* map = value.map()) {
    for (const auto& [key, child] : *map) {
      if (auto problem = keyProblem(key)) return problem;
      if (auto problem = valueProblem(child)) return problem;
    }
  }
  return std::nullopt;
}

const CloudError kClosed{"cloud database closed"};

}  // namespace

CloudRef::CloudRef(std::weak_ptr<CloudEngine> engine, std::vector<std::string> keys)
    : engine_(std::move(engine)), keys_(std::move(keys)) {
  for (const auto& key : keys_) {
    // Assigns and tests at once, stopping at the first bad key so that badKey_ describes that one.
    if ((badKey_ = keyProblem(key))) break;
  }
}

CloudRef CloudRef::child(const std::string& key) const {
  CloudRef ref = *this;
  ref.keys_.push_back(key);
  // A problem further up is kept, so each descendant of a bad ref is refused with the original
  // reason.
  if (!ref.badKey_) ref.badKey_ = keyProblem(key);
  return ref;
}

CloudRef CloudRef::childWithPushId() const { return child(pushId()); }

std::string CloudRef::path() const { return keys_.empty() ? "/" : joinTreePath(keys_); }

std::string CloudRef::key() const { return keys_.empty() ? std::string() : keys_.back(); }

// Unlike path(), which is meant for messages, this does not replace the root's path with "/".
std::string CloudRef::storagePath() const { return joinTreePath(keys_); }

// True means that the write was refused and the completion has already been called, so the caller
// must return without calling it again.
bool CloudRef::refuseWrite(const char* operation, const CloudCompletion& completion) const {
  if (!badKey_) return false;
  std::string message = path() + ": " + *badKey_;
  std::fprintf(stderr, "cloud: refusing to %s %s\n", operation, message.c_str());
  if (completion) completion(CloudError{message});
  return true;
}

std::optional<CloudError> CloudRef::readProblem() const {
  if (badKey_) return CloudError{path() + ": " + *badKey_};
  return std::nullopt;
}

void CloudRef::setValue(const CloudValue& value) const { setValue(value, nullptr); }

void CloudRef::setValue(const CloudValue& value, CloudCompletion completion) const {
  if (refuseWrite("set", completion)) return;
  if (auto problem = valueProblem(value)) {
    std::string message = path() + ": value with " + *problem;
    std::fprintf(stderr, "cloud: refusing to set %s\n", message.c_str());
    if (completion) completion(CloudError{message});
    return;
  }
  // The locked pointer keeps the engine alive until this call returns, even if the database lets
  // go of it meanwhile.
  auto engine = engine_.lock();
  if (!engine) {
    std::fprintf(stderr, "cloud: database closed; write at %s dropped\n", path().c_str());
    if (completion) completion(kClosed);
    return;
  }
  engine->write(storagePath(), value, std::move(completion));
}

void CloudRef::removeValue() const { removeValue(nullptr); }

void CloudRef::removeValue(CloudCompletion completion) const {
  if (refuseWrite("remove", completion)) return;
  auto engine = engine_.lock();
  if (!engine) {
    std::fprintf(stderr, "cloud: database closed; removal at %s dropped\n", path().c_str());
    if (completion) completion(kClosed);
    return;
  }
  engine->write(storagePath(), CloudValue(), std::move(completion));
}

void CloudRef::getValue(CloudHandler handler) const { getValue(CloudReadOptions{}, std::move(handler)); }

void CloudRef::getValue(const CloudReadOptions& options, CloudHandler handler) const {
  auto engine = engine_.lock();
  // Without an engine there is no worker to run the handler, so it is called here, before
  // getValue() returns.
  if (!engine) return handler(kClosed, std::nullopt);
  if (auto error = readProblem()) return engine->reportError(std::move(handler), *error);
  // The key to leave out is checked like a path key, so a bad one is reported instead of being
  // passed on with the read.
  if (options.omitChildKey) {
    if (auto problem = keyProblem(*options.omitChildKey)) {
      return engine->reportError(std::move(handler),
                                 CloudError{path() + ": key to leave out: " + *problem});
    }
  }
  engine->read(storagePath(), key(), options, std::move(handler));
}

void CloudRef::observeValue(CloudHandler handler) const {
  auto engine = engine_.lock();
  if (!engine) return handler(kClosed, std::nullopt);
  // A bad key gives the handler one error and registers nothing.
  if (auto error = readProblem()) return engine->reportError(std::move(handler), *error);
  engine->observe(storagePath(), key(), std::move(handler));
}

void CloudRef::removeAllObservers() const {
  // observeValue() registers nothing for a bad key, so there is nothing to remove.
  if (badKey_) return;
  // Removal goes by path, so observers added through other refs to the same place on this engine
  // go as well.
  if (auto engine = engine_.lock()) engine->removeObservers(storagePath());
}

}  // namespace mensaro::cloud
