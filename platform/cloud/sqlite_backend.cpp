/*
 * Stores the tree as one row per leaf, keyed by its path, in a SQLite file that also holds a log
 * of changed paths. The backend settles the file's name and opens connections; setUp makes the
 * tables and prepares the statements the other methods share, so it must succeed before any of
 * them runs. A replace rewrites the rows and logs the path in one transaction, which gives the
 * change its sequence number. An observer blocks in waitForChange and then asks changesSince for
 * what was logged after the last sequence it knows.
 */
#include "platform/cloud/sqlite_backend.h"

#include "platform/cloud/leaf_rows.h"
#include "platform/cloud/tree_path.h"
#include "platform/foundation/paths.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

namespace mensaro::cloud {
namespace {

// How long a statement waits for another connection's lock before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;
constexpr std::int64_t kKeptChanges = 10000;
constexpr int kPollIntervalMs = 25;

// Run on every connect. An existing table is left as it is, so a column added here would not reach
// files made earlier. Paths compare as bytes by default, which the range queries rely on, and
// AUTOINCREMENT keeps a trimmed sequence number from being used again.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS nodes ("
    "  path TEXT NOT NULL PRIMARY KEY,"
    "  kind INTEGER NOT NULL,"          // 1 text, 2 whole number
    "  text_value TEXT,"
    "  int_value INTEGER,"
    "  user_from TEXT);"
    "CREATE TABLE IF NOT EXISTS changes ("
    "  seq INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  path TEXT NOT NULL);";

// Stored in the kind column, so the numbers must stay the same for existing files.
enum LeafKind { kText = 1, kInteger = 2 };

// A prepared statement, reset after each use.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  int prepare(sqlite3* db, const char* sql) {
    return sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  }
  sqlite3_stmt* get() { return stmt_; }
  // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text, so the string must
  // stay alive and unchanged until the last step that uses it.
  void bindText(int i, const std::string& text) {
    sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
  }
  void bindNull(int i) { sqlite3_bind_null(stmt_, i); }
  void bindInt(int i, std::int64_t v) { sqlite3_bind_int64(stmt_, i, v); }
  int step() { return sqlite3_step(stmt_); }
  // sqlite3_reset alone keeps the bound values. Clearing them makes a parameter that the next use
  // does not bind NULL: replace counts on this for the unused value column and for a missing
  // author.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::string columnText(int i) {
    // The text is fetched before its length, because sqlite3_column_bytes then counts the bytes of
    // that same UTF-8 form. NULL becomes an empty string.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string(p, sqlite3_column_bytes(stmt_, i)) : std::string();
  }
  std::int64_t columnInt(int i) { return sqlite3_column_int64(stmt_, i); }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// Resets a statement when leaving a scope.
struct ResetOnExit {
  Statement& s;
  ~ResetOnExit() { s.reset(); }
};

// Owns the database handle, the statements and the inotify descriptor. The handle is opened
// without SQLite's own mutex and the statements are shared by the methods, so only one thread at a
// time may use a connection.
class SqliteConnection : public Connection {
 public:
  SqliteConnection(sqlite3* db, std::string file) : db_(db), file_(std::move(file)) {}
  ~SqliteConnection() override {
    // Statements first: sqlite3_close refuses while any is alive.
    statements_.reset();
    sqlite3_close(db_);
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
  }

  // Wakes waitForChange() as soon as another connection writes the file (its
  // WAL grows), instead of at the next poll; `PRAGMA data_version` still
  // decides whether anything changed.
  void watchFile() {
    // Non-blocking, because fileEventSeen reads until nothing is left and would otherwise hang
    // there.
    inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotifyFd_ < 0) return;
    std::filesystem::path path(file_);
    std::string dir = path.parent_path().empty() ? "." : path.parent_path().string();
    // The directory is watched, not the file, so that a WAL created or replaced later is noticed
    // too. If this fails the descriptor goes back to -1, and waitForChange works by its timeout
    // alone.
    if (::inotify_add_watch(inotifyFd_, dir.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0) {
      ::close(inotifyFd_);
      inotifyFd_ = -1;
    }
    fileName_ = path.filename().string();
  }

  foundation::Status setUp() {
    // Set first, since the journal mode and the schema transaction below can already meet another
    // process's lock.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db_, 1);
    if (auto s = exec("PRAGMA journal_mode=WAL"); !s) return s;
    if (auto s = exec("PRAGMA synchronous=NORMAL"); !s) return s;
    // A small page cache: the pages of a long message read once would
    // otherwise stay cached, up to 2 MB, in every process that reads one.
    if (auto s = exec("PRAGMA cache_size=-256"); !s) return s;
    // Takes the write lock at once, so that processes opening a new file together create the
    // tables one after the other. The tables must exist before the statements below can be
    // prepared.
    if (auto s = exec("BEGIN IMMEDIATE"); !s) return s;
    if (auto s = exec(kSchema); !s) {
      exec("ROLLBACK");
      return s;
    }
    if (auto s = exec("COMMIT"); !s) return s;
    statements_ = std::make_unique<Statements>();
    auto& st = *statements_;
    const std::pair<Statement*, const char*> all[] = {
        {&st.deleteAt, "DELETE FROM nodes WHERE path = ?1"},
        {&st.deleteRange, "DELETE FROM nodes WHERE path >= ?1 AND path < ?2"},
        {&st.insert,
         "INSERT INTO nodes(path, kind, text_value, int_value, user_from) VALUES (?1, ?2, ?3, ?4, ?5)"},
        {&st.logChange, "INSERT INTO changes(path) VALUES (?1)"},
        {&st.trim, "DELETE FROM changes WHERE seq <= ?1"},
        // The text of the place itself is read through a blob handle on
        // its rowid (leafOfPlace): a message can be megabytes long. typeof()
        // does not load the value; anything but a text (none of our writes
        // leaves one) comes as text in the last column, as a column read
        // would give it.
        {&st.selectAt,
         "SELECT kind, rowid, int_value,"
         " CASE WHEN typeof(text_value) IN ('text', 'blob') THEN NULL ELSE ifnull(text_value, '') END"
         " FROM nodes WHERE path = ?1"},
        {&st.selectRange,
         "SELECT path, kind, text_value, int_value FROM nodes"
         " WHERE path >= ?1 AND path < ?2 ORDER BY path"},
        // The rows below ?1 except those at or below child / key: a row's
        // path past the place's "/" is the child's key, then (from the first
        // "/" on) its tail, which is compared with "/key" (?3) and the byte
        // range of the tails below it (?4, ?5).
        {&st.selectRangeOmitting,
         "SELECT path, kind, text_value, int_value FROM ("
         "  SELECT path, kind, text_value, int_value, rest, instr(rest, '/') AS slash FROM ("
         "    SELECT path, kind, text_value, int_value, substr(path, length(?1) + 1) AS rest"
         "    FROM nodes WHERE path >= ?1 AND path < ?2))"
         " WHERE slash = 0 OR NOT (substr(rest, slash) = ?3"
         "   OR (substr(rest, slash) >= ?4 AND substr(rest, slash) < ?5))"
         " ORDER BY path"},
        {&st.latest, "SELECT ifnull(max(seq), 0) FROM changes"},
        {&st.since, "SELECT seq, path FROM changes WHERE seq > ?1 ORDER BY seq LIMIT ?2"},
        {&st.oldest, "SELECT ifnull(min(seq), 0) FROM changes"},
        {&st.dataVersion, "PRAGMA data_version"},
    };
    for (auto [stmt, sql] : all) {
      if (stmt->prepare(db_, sql) != SQLITE_OK) return failure("preparing a statement");
    }
    // The starting point for waitForChange: only commits by other connections after this one count
    // as changes, as data_version does not move for a connection's own commits.
    dataVersion_ = readDataVersion();
    return foundation::Status::success();
  }

  // Keeps the rule that a leaf has no leaf above or below it: the rows at the path, below it and
  // above it go before the new ones are stored. Writing to "/a/b" thus removes "/a/b/c" as well as
  // a leaf at "/a" or at the root. A value without leaves only removes, but is logged all the
  // same.
  Result<std::int64_t> replace(const std::string& path, const CloudValue& value,
                               const std::string* author) override {
    auto& st = *statements_;
    if (auto s = exec("BEGIN IMMEDIATE"); !s) return {std::nullopt, s};
    auto fail = [&](const char* what) -> Result<std::int64_t> {
      // The message is taken before the rollback, which would replace the connection's last error.
      auto status = failure(what);
      exec("ROLLBACK");
      return {std::nullopt, status};
    };
    {
      ResetOnExit r{st.deleteAt};
      st.deleteAt.bindText(1, path);
      if (st.deleteAt.step() != SQLITE_DONE) return fail("removing the old value");
    }
    {
      ResetOnExit r{st.deleteRange};
      PathRange range = descendantRange(path);
      st.deleteRange.bindText(1, range.lower);
      st.deleteRange.bindText(2, range.upper);
      if (st.deleteRange.step() != SQLITE_DONE) return fail("removing the old value");
    }
    for (const std::string& above : ancestorPaths(path)) {
      ResetOnExit r{st.deleteAt};
      st.deleteAt.bindText(1, above);
      if (st.deleteAt.step() != SQLITE_DONE) return fail("removing a value above");
    }
    for (const LeafRef& row : leafRows(path, value)) {
      ResetOnExit r{st.insert};
      st.insert.bindText(1, row.path);
      if (const std::string* text = row.leaf->text()) {
        st.insert.bindInt(2, kText);
        st.insert.bindText(3, *text);
      } else {
        st.insert.bindInt(2, kInteger);
        st.insert.bindInt(4, *row.leaf->integer());
      }
      if (author) st.insert.bindText(5, *author);
      if (st.insert.step() != SQLITE_DONE) return fail("storing the value");
    }
    // seq is the table's rowid, so the last inserted rowid is the number of this change.
    std::int64_t sequence;
    {
      ResetOnExit r{st.logChange};
      st.logChange.bindText(1, path);
      if (st.logChange.step() != SQLITE_DONE) return fail("logging the change");
      sequence = sqlite3_last_insert_rowid(db_);
    }
    {
      ResetOnExit r{st.trim};
      // Keeps the newest 10000 entries: after change 10005, those up to 5 are deleted and 6 to
      // 10005 stay.
      st.trim.bindInt(1, sequence - kKeptChanges);
      if (st.trim.step() != SQLITE_DONE) return fail("trimming the change log");
    }
    if (auto s = exec("COMMIT"); !s) {
      // A commit that fails, for instance as busy, can leave the transaction open, and the next
      // BEGIN would then be refused.
      exec("ROLLBACK");
      return {std::nullopt, s};
    }
    return {sequence, {}};
  }

  // Adds the leaf at the place itself, if there is one, and then those below it in path order.
  // Each statement is reset at the end of its block, before the COMMIT, since a select still in
  // progress would hold on to the old snapshot.
  Result<CloudValue> read(const std::string& path, const CloudReadOptions& options) override {
    auto& st = *statements_;
    // One read transaction, so the place and its descendants agree.
    if (auto s = exec("BEGIN"); !s) return {std::nullopt, s};
    auto fail = [&](const char* what) -> Result<CloudValue> {
      auto status = failure(what);
      exec("ROLLBACK");
      return {std::nullopt, status};
    };
    TreeBuilder builder(path);
    {
      ResetOnExit r{st.selectAt};
      st.selectAt.bindText(1, path);
      int rc = st.selectAt.step();
      if (rc == SQLITE_ROW) {
        std::optional<CloudValue> leaf = leafOfPlace(st.selectAt);
        if (!leaf) return fail("reading");
        builder.add(path, std::move(*leaf));
      } else if (rc != SQLITE_DONE) {
        return fail("reading");
      }
    }
    {
      // With place "/inbox" and omitted key "message", the row "/inbox/m1/message" has the rest
      // "m1/message" and the tail "/message", so it is left out, as is "/inbox/m1/message/x".
      // "/inbox/message" has no tail and "/inbox/m1/sub/message" has the tail "/sub/message", so
      // both stay.
      Statement& select = options.omitChildKey ? st.selectRangeOmitting : st.selectRange;
      ResetOnExit r{select};
      PathRange range = descendantRange(path);
      select.bindText(1, range.lower);
      select.bindText(2, range.upper);
      std::string omitted;
      PathRange belowOmitted;
      if (options.omitChildKey) {
        omitted = "/" + *options.omitChildKey;
        belowOmitted = descendantRange(omitted);
        select.bindText(3, omitted);
        select.bindText(4, belowOmitted.lower);
        select.bindText(5, belowOmitted.upper);
      }
      int rc;
      while ((rc = select.step()) == SQLITE_ROW) {
        auto* p = reinterpret_cast<const char*>(sqlite3_column_text(select.get(), 0));
        // Points into SQLite's current row and is valid only until the next step.
        std::string_view rowPath(p ? p : "", sqlite3_column_bytes(select.get(), 0));
        builder.add(rowPath, leafAt(select, 1));
      }
      if (rc != SQLITE_DONE) return fail("reading");
    }
    exec("COMMIT");
    return {builder.take(), {}};
  }

  // Gives 0 for an empty log. A single select needs no transaction of its own.
  Result<std::int64_t> latestSequence() override {
    auto& st = *statements_;
    ResetOnExit r{st.latest};
    if (st.latest.step() != SQLITE_ROW) return {std::nullopt, failure("reading the change log")};
    return {st.latest.columnInt(0), {}};
  }

  // Returns the changes after `sequence`, oldest first. When `complete` is false some are missing
  // from the batch, and its changes alone do not bring a reader up to date.
  Result<ChangeBatch> changesSince(std::int64_t sequence, int limit) override {
    auto& st = *statements_;
    if (auto s = exec("BEGIN"); !s) return {std::nullopt, s};
    ChangeBatch batch;
    batch.lastSequence = sequence;
    int rc;
    {
      ResetOnExit r{st.since};
      st.since.bindInt(1, sequence);
      // One row more than wanted shows whether the limit was exceeded: with limit 100, a 101st row
      // marks the batch incomplete and is cut off below.
      st.since.bindInt(2, limit + 1);
      while ((rc = st.since.step()) == SQLITE_ROW) {
        batch.changes.push_back({st.since.columnInt(0), st.since.columnText(1)});
      }
    }
    if (rc != SQLITE_DONE) {
      auto status = failure("reading the change log");
      exec("ROLLBACK");
      return {std::nullopt, status};
    }
    if (!batch.changes.empty() && batch.changes.front().sequence != sequence + 1) {
      // A gap: the log may have been trimmed past what this reader saw.
      ResetOnExit r{st.oldest};
      // A reader at 5 with a log that now starts at 9 has lost 6 to 8. If the log still reaches
      // back to 6, nothing was trimmed that it needed.
      if (st.oldest.step() == SQLITE_ROW && st.oldest.columnInt(0) > sequence + 1) {
        batch.complete = false;
      }
    }
    exec("COMMIT");
    if (static_cast<int>(batch.changes.size()) > limit) {
      batch.complete = false;
      batch.changes.resize(limit);
    }
    if (!batch.changes.empty()) batch.lastSequence = batch.changes.back().sequence;
    if (!batch.complete) {
      // Moves an incomplete batch on to the newest entry. A reader that reads its places afresh
      // after this call sees everything up to that number, so it need not fetch the skipped
      // entries.
      auto latest = latestSequence();
      if (!latest.value) return {std::nullopt, latest.status};
      batch.lastSequence = *latest.value;
    }
    return {std::move(batch), {}};
  }

  // True when wakeFd was signalled or another connection has committed since the last call. wakeFd
  // is only polled, never read, so emptying it is left to the caller. File events merely end the
  // wait early; the version comparison also runs after a plain timeout.
  bool waitForChange(int wakeFd, int timeoutMs) override {
    // poll ignores a negative descriptor, so a connection without inotify needs no separate path.
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {inotifyFd_, POLLIN, 0}};
    bool woken = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (::poll(fds, 2, std::max<int>(0, static_cast<int>(left.count()))) <= 0) break;
      if (fds[0].revents) woken = true;
      // Events about other files in the directory are consumed and the wait goes on for the time
      // that is left.
      if (fds[1].revents && fileEventSeen()) break;
      if (woken) break;
    }
    std::int64_t version = readDataVersion();
    bool changed = version != dataVersion_;
    // Stored even when wakeFd ended the wait, so one commit is not reported twice.
    dataVersion_ = version;
    return woken || changed;
  }

 private:
  struct Statements {
    Statement deleteAt, deleteRange, insert, logChange, trim, selectAt, selectRange,
        selectRangeOmitting, latest, since, oldest, dataVersion;
  };

  // The leaf of a selectAt row. Its text goes straight from the file into
  // the value: a column read would first copy all of it into SQLite's own
  // buffer, so a long message would be held twice.
  std::optional<CloudValue> leafOfPlace(Statement& s) {
    // Columns of selectAt: 0 kind, 1 rowid, 2 whole number, 3 NULL for a text to be read through
    // the blob handle. The caller's transaction keeps the rowid pointing at the same row between
    // the select and the blob read.
    if (s.columnInt(0) == kInteger) return CloudValue(s.columnInt(2));
    if (sqlite3_column_type(s.get(), 3) != SQLITE_NULL) return CloudValue(s.columnText(3));
    sqlite3_blob* blob = nullptr;
    if (sqlite3_blob_open(db_, "main", "nodes", "text_value", s.columnInt(1), 0, &blob) != SQLITE_OK) {
      sqlite3_blob_close(blob);
      return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(sqlite3_blob_bytes(blob)), '\0');
    const int rc = text.empty() ? SQLITE_OK
                                : sqlite3_blob_read(blob, text.data(), static_cast<int>(text.size()), 0);
    sqlite3_blob_close(blob);
    if (rc != SQLITE_OK) return std::nullopt;
    return CloudValue(std::move(text));
  }

  // `column` is where kind stands; the text follows it and the whole number comes after that.
  static CloudValue leafAt(Statement& s, int column) {
    if (s.columnInt(column) == kInteger) return CloudValue(s.columnInt(column + 2));
    return CloudValue(s.columnText(column + 1));
  }

  std::int64_t readDataVersion() {
    auto& st = *statements_;
    ResetOnExit r{st.dataVersion};
    // -1 stands for a failed read. It differs from a real version, so waitForChange reports a
    // change rather than missing one.
    return st.dataVersion.step() == SQLITE_ROW ? st.dataVersion.columnInt(0) : -1;
  }

  foundation::Status exec(const char* sql) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return foundation::Status::success();
    // SQLite may give no message, for instance when memory runs out; the text for the result code
    // is used then.
    std::string text = "cloud database " + file_ + ": " + (message ? message : sqlite3_errstr(rc));
    sqlite3_free(message);
    return foundation::Status::failure(text, rc);
  }

  // Describes the connection's most recent error, so it must be called before any other SQLite
  // call on this connection.
  foundation::Status failure(const char* what) {
    return foundation::Status::failure(
        "cloud database " + file_ + ": " + what + ": " + sqlite3_errmsg(db_),
        sqlite3_extended_errcode(db_));
  }

  // Reads the pending file events; true when one concerns this database's
  // files (the database, its WAL or shared memory).
  bool fileEventSeen() {
    alignas(inotify_event) char buffer[4096];
    bool seen = false;
    // Reads until the queue is empty; an event left behind would make the next poll return at
    // once.
    for (;;) {
      ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
      if (n <= 0) return seen;
      for (ssize_t i = 0; i < n;) {
        auto* event = reinterpret_cast<inotify_event*>(buffer + i);
        // The prefix also matches the "-wal" and "-shm" files. A match on some other file with the
        // same beginning costs only one extra version check.
        if (event->len > 0 && std::string_view(event->name).starts_with(fileName_)) seen = true;
        // Events vary in length: the name's padded size is in len and must be stepped over too.
        i += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  sqlite3* db_;
  std::string file_;
  std::string fileName_;
  int inotifyFd_ = -1;
  std::unique_ptr<Statements> statements_;
  std::int64_t dataVersion_ = -1;
};

class SqliteBackend : public Backend {
 public:
  explicit SqliteBackend(std::string file) : file_(std::move(file)) {
    if (file_.empty()) {
      // A private temporary database.
      const char* dir = std::getenv("TMPDIR");
      std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/mensaro-cloud-XXXXXX";
      // mkstemp creates the file and writes the chosen name into `pattern`. If it fails, file_
      // stays empty and connect reports that.
      int fd = ::mkstemp(pattern.data());
      if (fd >= 0) {
        ::close(fd);
        file_ = pattern;
        temporary_ = true;
      }
    }
  }
  ~SqliteBackend() override {
    if (!temporary_) return;
    std::error_code ec;
    // SQLite puts its WAL and shared memory beside the database under these suffixes. Errors are
    // ignored, as the files may already be gone.
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file_ + suffix, ec);
  }

  Result<std::unique_ptr<Connection>> connect(bool observing) override {
    if (file_.empty()) {
      return {std::nullopt, foundation::Status::failure("cloud database: no temporary file")};
    }
    std::filesystem::path parent = std::filesystem::path(file_).parent_path();
    std::error_code ec;
    if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
      foundation::paths::ensurePrivateDirectory(parent);
    }
    // The tree holds every member's inbox and backup: a new file is for its
    // owner only (SQLite gives its journal files the same mode).
    if (int fd = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600); fd >= 0) ::close(fd);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file_.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    // A failed open usually still returns a handle, which holds the message and has to be closed;
    // without one the code's general text is used.
    if (rc != SQLITE_OK) {
      std::string message = "cloud database " + file_ + ": " +
                            (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
      sqlite3_close(db);
      return {std::nullopt, foundation::Status::failure(message, rc)};
    }
    auto connection = std::make_unique<SqliteConnection>(db, file_);
    // On failure the connection's destructor finalizes what was prepared and closes the handle.
    if (auto status = connection->setUp(); !status) return {std::nullopt, status};
    if (observing) connection->watchFile();
    return {std::unique_ptr<Connection>(std::move(connection)), {}};
  }

  std::string describe() const override { return "cloud database " + file_; }
  int pollIntervalMs() const override { return kPollIntervalMs; }

 private:
  std::string file_;
  bool temporary_ = false;
};

}  // namespace

std::unique_ptr<Backend> makeSqliteBackend(std::string file) {
  return std::make_unique<SqliteBackend>(std::move(file));
}

}  // namespace mensaro::cloud
