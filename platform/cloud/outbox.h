#pragma once
// Outbox: the cloud client's offline write queue, kept in a SQLite file so
// that writes made while the cloud was unreachable survive the process and go
// out, in the order they were made, once it is reachable again.
//
// An entry is one write exactly as issued: the place's tree path (tree_path.h)
// and the value set there (null: a removal). A write keeps the place it was
// given, push key included, so sending an entry a second time (after a crash
// between the send and the removal) overwrites the same place instead of
// adding a second record.
//
// Storage: one row per write in `writes` (its id gives the order and is never
// reused) and the value's leaves in `leaves`, both changed in one
// BEGIN IMMEDIATE transaction per call, in WAL mode, like the defaults suites.
// Every call opens its own connection, so several processes may share a file.
//
// Any thread; an Outbox holds nothing but its file name.

#include "platform/cloud/cloud_value.h"
#include "platform/foundation/status.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mensaro::cloud {

struct OutboxEntry {
  std::int64_t id = 0;  // increases with every write kept
  std::string path;     // tree path of the place written
  CloudValue value;     // null: the place was removed
};

// What sending an outbox came to.
struct OutboxReport {
  std::int64_t sent = 0;     // writes the cloud applied (and left the outbox)
  std::int64_t refused = 0;  // writes the cloud refused (kept)
  std::int64_t kept = 0;     // writes still in the outbox
  bool reachable = true;     // false: the cloud could not be reached
  foundation::Status status; // a failure of the outbox file itself
};

class Outbox {
 public:
  explicit Outbox(std::filesystem::path file) : file_(std::move(file)) {}

  // Keeps one more write behind those already kept. The file and its folder
  // are created when missing.
  foundation::Status append(const std::string& path, const CloudValue& value) const;
  // Up to `limit` writes, oldest first, after the write `after` (0: from the
  // first). A missing file holds none.
  std::optional<std::vector<OutboxEntry>> front(int limit, foundation::Status* status = nullptr) const {
    return front(limit, 0, status);
  }
  std::optional<std::vector<OutboxEntry>> front(int limit, std::int64_t after,
                                                foundation::Status* status = nullptr) const;
  // Forgets the write `id` (after the cloud confirmed it).
  foundation::Status remove(std::int64_t id) const;
  // How many writes are kept; 0 for a missing file, nullopt when unreadable.
  std::optional<std::int64_t> size(foundation::Status* status = nullptr) const;

  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
};

}  // namespace mensaro::cloud
