/*
 * Opens a database by choosing a backend from the location's kind and wrapping it in an engine, to
 * which flushes and outbox calls are forwarded. One process-wide instance is kept behind a mutex;
 * shared() first runs configure(), which creates it from the environment when there is none. If
 * that fails, a database whose connections all fail takes its place, so callers still get an
 * object to use.
 */
#include "platform/cloud/cloud_database.h"

#include "platform/cloud/cloud_engine.h"
#include "platform/cloud/backend_module.h"
#include "platform/cloud/sqlite_backend.h"
#include "platform/foundation/paths.h"

#include <cstdio>
#include <mutex>

namespace mensaro::cloud {
namespace {

// Stands in for a store that cannot be used at all: every connection fails
// with the same reason.
class UnusableBackend : public Backend {
 public:
  explicit UnusableBackend(std::string reason) : reason_(std::move(reason)) {}
  Result<std::unique_ptr<Connection>> connect(bool) override {
    return {std::nullopt, foundation::Status::failure(reason_)};
  }
  std::string describe() const override { return reason_; }
  int pollIntervalMs() const override { return 1000; }

 private:
  std::string reason_;
};

std::unique_ptr<Backend> makeUnusableBackend(std::string reason) {
  return std::make_unique<UnusableBackend>(std::move(reason));
}

struct SharedDatabase {
  std::mutex mutex;
  // Null until configure() has run, and again after resetForTesting().
  std::unique_ptr<CloudDatabase> database;
  std::string signInGroup;
};

SharedDatabase& sharedDatabase() {
  // Destroyed at exit, which applies the writes still queued.
  static SharedDatabase shared;
  return shared;
}

}  // namespace

CloudDatabase::CloudDatabase(CloudLocation location, std::shared_ptr<CloudEngine> engine)
    : location_(std::move(location)), engine_(std::move(engine)) {}

// The engine is shared with the references made from it, so it is closed explicitly here rather
// than left to its last owner.
CloudDatabase::~CloudDatabase() { engine_->close(); }

std::unique_ptr<CloudDatabase> CloudDatabase::open(const CloudLocation& location,
                                                   foundation::Status* status) {
  if (status) *status = foundation::Status::success();
  std::unique_ptr<Backend> backend;
  if (location.kind == CloudLocation::Kind::embedded) {
    backend = makeSqliteBackend(location.file);
  } else {
    // An empty schema passes and is handed to the backend as it is. Checking before the module is
    // loaded means a refused name never brings in libpq.
    if (!location.schema.empty() && !isValidSchemaName(location.schema)) {
      if (status) {
        *status = foundation::Status::failure("cloud schema \"" + location.schema +
                                              "\" may hold only letters, digits and '_'");
      }
      return nullptr;
    }
    // The server backend's module (and libpq with it) is loaded only now.
    foundation::Status loading;
    const PostgresModule* module = postgresModule(loading);
    if (!module) {
      if (status) *status = loading;
      return nullptr;
    }
    backend = module->makeBackend(location.url, location.schema);
  }
  auto engine = std::make_shared<CloudEngine>(std::move(backend));
  // The constructor is private and so out of reach of std::make_unique, hence the plain new.
  return std::unique_ptr<CloudDatabase>(new CloudDatabase(location, std::move(engine)));
}

void CloudDatabase::configure() {
  auto& shared = sharedDatabase();
  std::lock_guard lock(shared.mutex);
  // Keeps the first outcome, even an unusable database, until resetForTesting() clears it.
  if (shared.database) return;
  foundation::Status status;
  auto location = CloudLocation::fromEnvironment(&status);
  // Both steps write to the same status, so the message below gives the reason of whichever one
  // failed.
  if (location) shared.database = open(*location, &status);
  if (!shared.database) {
    // A setting that names no usable place sends nothing elsewhere: every read
    // reports it and every write is refused.
    std::fprintf(stderr, "cloud: %s\n", status.message.c_str());
    shared.database.reset(new CloudDatabase(
        location.value_or(CloudLocation{}),
        std::make_shared<CloudEngine>(makeUnusableBackend(status.message))));
    // Makes enableOutbox() return false without touching the engine.
    shared.database->usable_ = false;
  }
}

void CloudDatabase::useSharedSignInGroup(const std::string& group) {
  auto& shared = sharedDatabase();
  std::lock_guard lock(shared.mutex);
  shared.signInGroup = group;
}

CloudDatabase& CloudDatabase::shared() {
  // Must finish before the lock below is taken: configure() locks the same mutex, which is not
  // recursive.
  configure();
  auto& shared = sharedDatabase();
  std::lock_guard lock(shared.mutex);
  return *shared.database;
}

CloudRef CloudDatabase::root() { return shared().reference(); }

void CloudDatabase::resetForTesting() {
  // Declared outside the locked block so that the old database is destroyed after the mutex is
  // released. Closing it applies queued writes, and doing that under the lock would make other
  // threads calling shared() wait.
  std::unique_ptr<CloudDatabase> old;
  {
    auto& shared = sharedDatabase();
    std::lock_guard lock(shared.mutex);
    old = std::move(shared.database);
  }
}

CloudRef CloudDatabase::reference() const { return CloudRef(engine_, {}); }

void CloudDatabase::flush() { engine_->flush(); }

bool CloudDatabase::enableOutbox(const std::filesystem::path& file) {
  if (!usable_) return false;
  engine_->enableOutbox(Outbox(file));
  return true;
}

OutboxReport CloudDatabase::sendOutbox() { return engine_->sendOutbox(); }

std::string CloudDatabase::keptBecause() const { return engine_->keptBecause(); }

void CloudDatabase::setAfterOutboxSendForTesting(std::function<void(std::int64_t id)> hook) {
  engine_->setAfterOutboxSendForTesting(std::move(hook));
}

}  // namespace mensaro::cloud
