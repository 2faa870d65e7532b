/*
 * Queues writes in SQLite: append splits a value into leaf rows under a new id, front rebuilds
 * values from those rows, and remove deletes both parts. Changes go through writeTransaction,
 * which creates what is missing; reads go through openForReading, which takes a missing file or
 * missing tables for an empty queue. Connections, statements and transactions last for one call,
 * so the file is the only state that calls share.
 */
#include "platform/cloud/outbox.h"

#include "platform/cloud/leaf_rows.h"
#include "platform/foundation/paths.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace mensaro::cloud {
namespace {

// How long a statement waits for another connection's lock before it fails as busy.
constexpr int kBusyTimeoutMs = 10000;
constexpr const char* kCreateTables =
    "CREATE TABLE IF NOT EXISTS writes("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS leaves("
    "  write_id INTEGER NOT NULL, path TEXT NOT NULL,"
    "  value,"  // no declared type, so no affinity: a text "12" stays a text
    "  PRIMARY KEY(write_id, path)) WITHOUT ROWID";

using foundation::Status;

// Declare it before the statements that use it: locals are destroyed in reverse order, so the
// statements are finalized before the connection closes.
struct Database {
  sqlite3* db = nullptr;
  ~Database() {
    if (db) sqlite3_close_v2(db);
  }
};

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// Call it straight after the failing SQLite call, since message and code are those of the
// connection's latest call. Without a connection it uses the fallback text and code 0.
Status failure(const std::filesystem::path& file, sqlite3* db, const char* fallback = "") {
  return Status::failure("outbox " + file.string() + ": " + (db ? sqlite3_errmsg(db) : fallback),
                         db ? sqlite3_errcode(db) : 0);
}

Status execute(sqlite3* db, const std::filesystem::path& file, const char* sql) {
  return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? Status::success()
                                                                        : failure(file, db);
}

Status prepare(sqlite3* db, const std::filesystem::path& file, const char* sql, Statement& statement) {
  return sqlite3_prepare_v2(db, sql, -1, &statement.stmt, nullptr) == SQLITE_OK ? Status::success()
                                                                                 : failure(file, db);
}

// SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string need not live until the
// step.
void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

Status openDatabase(const std::filesystem::path& file, int flags, Database& database) {
  // A failed open normally still yields a handle, which carries the error text and is closed by
  // Database. It is null only when SQLite could not allocate it; then the fallback text is used.
  if (sqlite3_open_v2(file.c_str(), &database.db, flags, nullptr) != SQLITE_OK) {
    return failure(file, database.db, "cannot open");
  }
  sqlite3_db_config(database.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // With one connection per call, a close is often the last one on the file, and would otherwise
  // checkpoint the log each time.
  sqlite3_db_config(database.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(database.db, kBusyTimeoutMs);
  return Status::success();
}

// Runs `body` in a write transaction on a fresh connection, creating the file
// (0600), its folder and its tables when missing.
template <typename Body>
Status writeTransaction(const std::filesystem::path& file, Body body) {
  if (file.has_parent_path()) foundation::paths::ensurePrivateDirectory(file.parent_path());
  // Created here because SQLite's own default mode could let others read the file; openDatabase is
  // given no create flag.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Status::failure("outbox " + file.string() + ": " + std::strerror(errno), errno);
  ::close(fd);
  Database database;
  if (Status s = openDatabase(file, SQLITE_OPEN_READWRITE, database); !s) return s;
  // Runs before BEGIN because the journal mode cannot change inside a transaction. A failure here
  // does not stop the write.
  sqlite3_exec(database.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr, nullptr,
               nullptr);
  // Takes the write lock at once. A lock taken later could fail on an outdated snapshot, which the
  // busy timeout does not wait out.
  if (Status s = execute(database.db, file, "BEGIN IMMEDIATE"); !s) return s;
  Status result = execute(database.db, file, kCreateTables);
  if (result) result = body(database.db);
  if (result) result = execute(database.db, file, "COMMIT");
  // Also needed after a failed COMMIT, which can leave the transaction open. The first error is
  // already held in result, so the rollback cannot replace it.
  if (!result) sqlite3_exec(database.db, "ROLLBACK", nullptr, nullptr, nullptr);
  return result;
}

// Opens the file for reading; a missing file (or one without tables yet)
// leaves `database.db` null: nothing is kept.
Status openForReading(const std::filesystem::path& file, Database& database) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return Status::success();
  // Read-write although only queries follow: a reader in WAL mode may have to create the
  // shared-memory file or recover the log.
  if (Status s = openDatabase(file, SQLITE_OPEN_READWRITE, database); !s) return s;
  Statement probe;
  if (Status s = prepare(database.db, file, "SELECT 1 FROM sqlite_master WHERE name = 'writes'", probe);
      !s) {
    return s;
  }
  if (sqlite3_step(probe.stmt) != SQLITE_ROW) {
    // The probe is still alive here; sqlite3_close_v2 puts off the real close until it is
    // finalized, where sqlite3_close would refuse. Clearing the pointer keeps the destructor from
    // closing twice.
    sqlite3_close_v2(database.db);
    database.db = nullptr;
  }
  return Status::success();
}

// The stored type alone decides the kind, so text "12" and number 12 stay apart. Null, real and
// blob columns give nullopt, which front reports as a malformed write.
std::optional<CloudValue> leafValue(sqlite3_stmt* stmt, int column) {
  switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: return CloudValue(static_cast<std::int64_t>(sqlite3_column_int64(stmt, column)));
    case SQLITE_TEXT: {
      // Ask for the text first and its byte count second; a conversion done by the first call
      // could otherwise change the count.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
      return CloudValue(std::string(text, sqlite3_column_bytes(stmt, column)));
    }
    default: return std::nullopt;
  }
}

}  // namespace

Status Outbox::append(const std::string& path, const CloudValue& value) const {
  return writeTransaction(file_, [&](sqlite3* db) {
    Statement write;
    if (Status s = prepare(db, file_, "INSERT INTO writes(path) VALUES(?1)", write); !s) return s;
    bindText(write.stmt, 1, path);
    if (sqlite3_step(write.stmt) != SQLITE_DONE) return failure(file_, db);
    // Kept per connection, so inserts by other processes do not affect it.
    const std::int64_t id = sqlite3_last_insert_rowid(db);

    Statement leaf;
    if (Status s = prepare(db, file_, "INSERT INTO leaves(write_id, path, value) VALUES(?1, ?2, ?3)", leaf);
        !s) {
      return s;
    }
    // The value {a: "x", b: {c: 5}} at /r gives the rows /r/a and /r/b/c. A removal gives none and
    // leaves only its row in writes.
    for (const LeafRef& row : leafRows(path, value)) {
      // A stepped statement must be reset before it takes new bindings.
      sqlite3_reset(leaf.stmt);
      sqlite3_bind_int64(leaf.stmt, 1, id);
      bindText(leaf.stmt, 2, row.path);
      if (const std::string* text = row.leaf->text()) {
        bindText(leaf.stmt, 3, *text);
      } else {
        // leafRows yields only texts and integers, so a leaf without text has an integer to point
        // to.
        sqlite3_bind_int64(leaf.stmt, 3, *row.leaf->integer());
      }
      if (sqlite3_step(leaf.stmt) != SQLITE_DONE) return failure(file_, db);
    }
    return Status::success();
  });
}

std::optional<std::vector<OutboxEntry>> Outbox::front(int limit, std::int64_t after, Status* status) const {
  if (status) *status = Status::success();
  auto fail = [&](Status s) -> std::optional<std::vector<OutboxEntry>> {
    if (status) *status = std::move(s);
    return std::nullopt;
  };
  Database database;
  if (Status s = openForReading(file_, database); !s) return fail(std::move(s));
  std::vector<OutboxEntry> entries;
  // No queue yet is an empty list; nullopt is reserved for failures.
  if (!database.db) return entries;
  // One snapshot for both queries: the writes and the leaves of each.
  if (Status s = execute(database.db, file_, "BEGIN"); !s) return fail(std::move(s));
  Statement writes;
  // Pages by id, not by position: with ids 3, 5 and 8 kept, limit 2 after 3 gives 5 and 8, even if
  // 3 has been removed meanwhile.
  if (Status s = prepare(database.db, file_, "SELECT id, path FROM writes WHERE id > ?2 ORDER BY id LIMIT ?1", writes); !s) {
    return fail(std::move(s));
  }
  sqlite3_bind_int(writes.stmt, 1, limit);
  sqlite3_bind_int64(writes.stmt, 2, after);
  int rc;
  while ((rc = sqlite3_step(writes.stmt)) == SQLITE_ROW) {
    OutboxEntry entry;
    entry.id = sqlite3_column_int64(writes.stmt, 0);
    entry.path.assign(reinterpret_cast<const char*>(sqlite3_column_text(writes.stmt, 1)),
                      sqlite3_column_bytes(writes.stmt, 1));
    entries.push_back(std::move(entry));
  }
  // The loop also ends on an error, which must not pass for the end of the queue.
  if (rc != SQLITE_DONE) return fail(failure(file_, database.db));

  Statement leaves;
  if (Status s = prepare(database.db, file_, "SELECT path, value FROM leaves WHERE write_id = ?1", leaves); !s) {
    return fail(std::move(s));
  }
  for (OutboxEntry& entry : entries) {
    sqlite3_reset(leaves.stmt);
    sqlite3_bind_int64(leaves.stmt, 1, entry.id);
    // A write without leaf rows leaves the builder untouched, so its value comes back as null,
    // meaning a removal.
    TreeBuilder builder(entry.path);
    while ((rc = sqlite3_step(leaves.stmt)) == SQLITE_ROW) {
      const auto* path = reinterpret_cast<const char*>(sqlite3_column_text(leaves.stmt, 0));
      auto leaf = leafValue(leaves.stmt, 1);
      if (!path || !leaf) {
        return fail(Status::failure("outbox " + file_.string() + ": malformed write " +
                                    std::to_string(entry.id)));
      }
      builder.add(std::string_view(path, sqlite3_column_bytes(leaves.stmt, 0)), std::move(*leaf));
    }
    if (rc != SQLITE_DONE) return fail(failure(file_, database.db));
    entry.value = builder.take();
  }
  // The read transaction needs no COMMIT: closing the connection on return ends it.
  return entries;
}

// Both deletes commit together, so no leaves stay behind without their write. An unknown id
// matches no rows and still succeeds.
Status Outbox::remove(std::int64_t id) const {
  return writeTransaction(file_, [&](sqlite3* db) {
    for (const char* sql : {"DELETE FROM leaves WHERE write_id = ?1", "DELETE FROM writes WHERE id = ?1"}) {
      Statement statement;
      if (Status s = prepare(db, file_, sql, statement); !s) return s;
      sqlite3_bind_int64(statement.stmt, 1, id);
      if (sqlite3_step(statement.stmt) != SQLITE_DONE) return failure(file_, db);
    }
    return Status::success();
  });
}

std::optional<std::int64_t> Outbox::size(Status* status) const {
  if (status) *status = Status::success();
  Database database;
  Status s = openForReading(file_, database);
  Statement count;
  // Prepared only when there is a database; finalizing the null statement otherwise left in count
  // does nothing.
  if (s && database.db) s = prepare(database.db, file_, "SELECT count(*) FROM writes", count);
  if (!s) {
    if (status) *status = std::move(s);
    return std::nullopt;
  }
  if (!database.db) return 0;
  if (sqlite3_step(count.stmt) != SQLITE_ROW) {
    if (status) *status = failure(file_, database.db);
    return std::nullopt;
  }
  return sqlite3_column_int64(count.stmt, 0);
}

}  // namespace mensaro::cloud
