#pragma once
// What the cloud engine needs of a storage backend (embedded SQLite, PostgreSQL
// server): connections that read and replace subtrees and read the change log.
//
// Storage model shared by both backends: one row per leaf (text or whole
// number) keyed by its tree path (tree_path.h), compared as bytes; a change log
// of (sequence number, path), appended in the same transaction as the data and
// trimmed to its recent end. Observers follow the log by sequence number.
//
// A Backend is immutable after creation and may be shared between threads. A
// Connection is used by one thread at a time.

#include "platform/cloud/cloud_value.h"
#include "platform/cloud/read_options.h"
#include "platform/foundation/status.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mensaro::cloud {

struct Change {
  std::int64_t sequence = 0;
  std::string path;
};

struct ChangeBatch {
  std::vector<Change> changes;      // in sequence order
  std::int64_t lastSequence = 0;    // highest sequence seen (unchanged when none)
  bool complete = true;             // false: the log no longer holds every change
                                    // since the asked one; treat everything as changed
};

template <typename T>
struct Result {
  std::optional<T> value;
  foundation::Status status;
  bool broken = false;  // the connection is unusable; open a new one
  bool refused = false; // the store refused the operation (no right, too large);
                        // `status` says so in one line naming the place
};

class Connection {
 public:
  virtual ~Connection() = default;

  // Replaces the subtree at `path` with `value` (null: removes it), removes
  // leaves stored at places above it, and logs the change, in one transaction.
  // `author` is kept with every leaf written (nullptr: none).
  virtual Result<std::int64_t> replace(const std::string& path, const CloudValue& value,
                                       const std::string* author) = 0;
  // The value stored at `path` and below (null when nothing), without what
  // `options` leaves out. The filter runs in the query, so rows left out are
  // never sent or copied.
  virtual Result<CloudValue> read(const std::string& path, const CloudReadOptions& options) = 0;
  // The highest sequence number of the change log (0 when empty).
  virtual Result<std::int64_t> latestSequence() = 0;
  // Changes after `sequence`, at most `limit` of them (complete=false beyond).
  virtual Result<ChangeBatch> changesSince(std::int64_t sequence, int limit) = 0;
  // Blocks until another connection may have changed the data, `wakeFd`
  // becomes readable, or `timeoutMs` passes. Returns true when the data may
  // have changed (callers then read the log).
  virtual bool waitForChange(int wakeFd, int timeoutMs) = 0;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // A new connection; `observing` asks for change wake-ups (waitForChange).
  virtual Result<std::unique_ptr<Connection>> connect(bool observing) = 0;
  // One line naming the store, for error messages.
  virtual std::string describe() const = 0;
  // How long an observing connection waits for a wake-up before it looks at
  // the change log anyway, in milliseconds.
  virtual int pollIntervalMs() const = 0;
};

}  // namespace mensaro::cloud
