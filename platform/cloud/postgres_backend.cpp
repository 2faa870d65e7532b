/*
 * Serves the cloud tree from PostgreSQL. The backend opens a session, prepares the schema and, for
 * observers, starts listening; the connection then writes through a server function, rebuilds
 * values from leaf rows and reads the change log. Notifications only wake the caller, which learns
 * what changed from changesSince. A failed query returns a status without a value, and a flag
 * tells whether the session itself is lost.
 */
#include "platform/cloud/postgres_backend.h"

#include "platform/cloud/leaf_rows.h"
#include "platform/cloud/postgres_schema.h"
#include "platform/cloud/postgres_setup.h"
#include "platform/cloud/postgres_support.h"
#include "platform/cloud/tree_path.h"

#include <libpq-fe.h>

#include <poll.h>

#include <vector>

namespace mensaro::cloud {
namespace {

using pg::PgResult;

constexpr int kPollIntervalMs = 1000;  // NOTIFY wakes observers; this is the fallback

// These numbers go to the server with each leaf, and read compares the stored kind with them, so
// new values would misread existing rows.
enum LeafKind { kText = 1, kInteger = 2 };

// SQLSTATEs with which the server refuses a write it understood.
constexpr const char* kRefusedStates[] = {"42501", "54000"};

// A PostgreSQL array literal of texts (nullptr: NULL); passed as a parameter,
// never spliced into a statement.
std::string textArray(const std::vector<const std::string*>& items) {
  // Quoting every item keeps commas, braces and the word NULL inside a text as data; only quotes
  // and backslashes need escaping. The items a"b and nullptr give {"a\"b",NULL}.
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    if (!items[i]) {
      out += "NULL";
      continue;
    }
    out += '"';
    for (char c : *items[i]) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  out += '}';
  return out;
}

std::string numberArray(const std::vector<std::optional<std::int64_t>>& items) {
  std::string out = "{";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    out += items[i] ? std::to_string(*items[i]) : "NULL";
  }
  out += '}';
  return out;
}

// Owns one session and closes it. libpq lets one thread at a time use a PGconn and there is no
// lock here, so calls on one object must not overlap.
class PostgresConnection : public Connection {
 public:
  explicit PostgresConnection(PGconn* conn) : conn_(conn) {}
  ~PostgresConnection() override { PQfinish(conn_); }

  // Observing connections listen on the channel the server names for them:
  // their household's, or the base channel outside any household.
  foundation::Status listen() {
    PgResult r(PQexec(conn_, "SELECT wake_channel()"));
    if (!r.ok() || r.rows() != 1) return failure("asking for the wake-up channel", r.get());
    std::string channel(r.text(0, 0));
    // LISTEN accepts no parameters, so the name has to be quoted into the statement.
    PgResult listening(PQexec(conn_, ("LISTEN " + pg::quoteIdentifier(conn_, channel)).c_str()));
    if (!listening.ok()) return failure("listening for changes", listening.get());
    return foundation::Status::success();
  }

  // The server decides whether this login may write here (postgres_schema.h);
  // it keeps the author of a member's record itself.
  Result<std::int64_t> replace(const std::string& path, const CloudValue& value,
                               const std::string* author) override {
    std::vector<LeafRef> rows = leafRows(path, value);
    // Both hold pointers into rows and value, which must stay unchanged until the array literals
    // are built.
    std::vector<const std::string*> paths, texts;
    std::vector<std::optional<std::int64_t>> kinds, numbers;
    // The arrays run in parallel, one slot per leaf: "hi" and 7 give kinds {1,2}, texts
    // {"hi",NULL} and numbers {NULL,7}. A removal sends four empty arrays.
    for (const auto& row : rows) {
      paths.push_back(&row.path);
      texts.push_back(row.leaf->text());
      kinds.push_back(row.leaf->text() ? kText : kInteger);
      numbers.push_back(row.leaf->integer() ? std::optional(*row.leaf->integer()) : std::nullopt);
    }
    std::string a1 = textArray(paths), a2 = numberArray(kinds), a3 = textArray(texts),
                a4 = numberArray(numbers);
    PgResult r = pg::execParams(
        conn_,
        "SELECT replace_subtree($1, $2::text[], $3::smallint[], $4::text[], $5::bigint[], $6)",
        {path.c_str(), a1.c_str(), a2.c_str(), a3.c_str(), a4.c_str(), author ? author->c_str() : nullptr});
    if (r.ok() && r.rows() == 1) return {r.number(0, 0), {}};
    // Starts as an ordinary failure; the loop below turns it into a refusal if the server's state
    // is a listed one.
    Result<std::int64_t> result{std::nullopt, failure("writing", r.get()), isBroken()};
    std::string state = r.sqlState();
    for (const char* refused : kRefusedStates) {
      if (state != refused) continue;
      result.refused = true;
      // The message drops the leading slash, so /a/b shows as a/b, and the empty root path shows
      // as a lone slash.
      std::string place = path.empty() ? "/" : path.substr(1);
      result.status.message = "write to " + place + " refused by the server";
      if (state != "42501") result.status.message += ": " + r.message();
    }
    return result;
  }

  Result<CloudValue> read(const std::string& path, const CloudReadOptions& options) override {
    // The place may itself be a leaf, matched by $1; the half-open range from $2 to $3 takes in
    // what lies below it.
    PathRange range = descendantRange(path);
    const char* sql =
        "SELECT path, kind, text_value, int_value FROM nodes"
        " WHERE path = $1 OR (path >= $2 AND path < $3) ORDER BY path";
    std::vector<const char*> params{path.c_str(), range.lower.c_str(), range.upper.c_str()};
    // Declared outside the branch because params keeps pointers into both until the query has run.
    std::string omitted;
    PathRange belowOmitted;
    if (options.omitChildKey) {
      // As the embedded backend: past the place's "/" comes the child's key,
      // then (from the first "/" on) its tail, which must be neither "/key"
      // ($4) nor in the byte range of the tails below it ($5, $6).
      sql =
          "SELECT path, kind, text_value, int_value FROM ("
          "  SELECT path, kind, text_value, int_value, rest, strpos(rest, '/') AS slash FROM ("
          "    SELECT path, kind, text_value, int_value, substr(path, char_length($2) + 1) AS rest"
          "    FROM nodes WHERE path = $1 OR (path >= $2 AND path < $3)) AS below) AS split"
          " WHERE path = $1 OR slash = 0 OR NOT (substr(rest, slash) = $4"
          "   OR (substr(rest, slash) >= $5 AND substr(rest, slash) < $6))"
          " ORDER BY path";
      // Reading /rooms without "log": the row /rooms/r1/log/x leaves r1/log/x, its first slash is
      // at 3, and the tail /log/x falls in the omitted range. The rows /rooms/r1/name and
      // /rooms/r1 stay.
      omitted = "/" + *options.omitChildKey;
      belowOmitted = descendantRange(omitted);
      // The order must match $4, $5 and $6.
      params.insert(params.end(), {omitted.c_str(), belowOmitted.lower.c_str(),
                                   belowOmitted.upper.c_str()});
    }
    PgResult r(PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr, params.data(),
                            nullptr, nullptr, 0));
    if (!r.ok()) return {std::nullopt, failure("reading", r.get()), isBroken()};
    // Without rows the builder yields null, so an absent place is a successful read and not an
    // error.
    TreeBuilder builder(path);
    for (int i = 0; i < r.rows(); ++i) {
      CloudValue leaf = r.number(i, 1) == kInteger ? CloudValue(r.number(i, 3))
                                                   : CloudValue(std::string(r.text(i, 2)));
      builder.add(r.text(i, 0), std::move(leaf));
    }
    return {builder.take(), {}};
  }

  Result<std::int64_t> latestSequence() override {
    // An empty log counts as sequence 0.
    PgResult r(PQexec(conn_, "SELECT coalesce(max(seq), 0) FROM changes"));
    if (!r.ok() || r.rows() != 1) {
      return {std::nullopt, failure("reading the change log", r.get()), isBroken()};
    }
    return {r.number(0, 0), {}};
  }

  Result<ChangeBatch> changesSince(std::int64_t sequence, int limit) override {
    // Asks for one row beyond the limit: with limit 100, a 101st row shows that more changes are
    // waiting.
    std::string after = std::to_string(sequence), count = std::to_string(limit + 1);
    PgResult r = exec(
        "SELECT seq, path, (SELECT coalesce(min(seq), 0) FROM changes) FROM changes"
        " WHERE seq > $1::bigint ORDER BY seq LIMIT $2::bigint",
        {after.c_str(), count.c_str()});
    if (!r.ok()) return {std::nullopt, failure("reading the change log", r.get()), isBroken()};
    ChangeBatch batch;
    // Without new rows the caller gets its own position back and can ask from there again.
    batch.lastSequence = sequence;
    for (int i = 0; i < r.rows(); ++i) batch.changes.push_back({r.number(i, 0), std::string(r.text(i, 1))});
    // Sequence numbers may skip values (rolled-back writes); only a log whose
    // oldest entry lies beyond the asked one has lost changes.
    if (r.rows() > 0 && r.number(0, 2) > sequence + 1 && batch.changes.front().sequence != sequence + 1) {
      // Asked for changes after 10 when the oldest entry is 15, the log can no longer show 11 to
      // 14.
      batch.complete = false;
    }
    if (static_cast<int>(batch.changes.size()) > limit) {
      batch.complete = false;
      batch.changes.resize(limit);
    }
    if (!batch.changes.empty()) batch.lastSequence = batch.changes.back().sequence;
    // An incomplete batch moves on to the newest entry, so continuing from lastSequence skips the
    // changes left out. The complete flag is the caller's only sign of that.
    if (!batch.complete) {
      auto latest = latestSequence();
      if (!latest.value) return {std::nullopt, latest.status, latest.broken};
      batch.lastSequence = *latest.value;
    }
    return {std::move(batch), {}};
  }

  bool waitForChange(int wakeFd, int timeoutMs) override {
    // libpq may have taken in notifications together with a query's result. The socket is then
    // quiet, and poll would sleep although a change is known.
    if (drainNotifications()) return true;  // arrived while a query ran
    // wakeFd only ends the wait; nothing is read from it here, so emptying it is left to the
    // caller.
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {PQsocket(conn_), POLLIN, 0}};
    int n = ::poll(fds, 2, timeoutMs);
    if (n == 0) return true;  // a quiet period: look at the log anyway
    if (fds[1].revents) {
      if (!PQconsumeInput(conn_)) return true;  // the next query reports the break
      // Discards what just arrived, so that the next wait does not return at once for the same
      // wake-up.
      drainNotifications();
    }
    // Wake-ups without payload: whatever arrived, the caller reads the log.
    return true;
  }

 private:
  // Folds all queued notifications into one answer; libpq hands each over to the caller, who must
  // free it.
  bool drainNotifications() {
    bool any = false;
    while (PGnotify* n = PQnotifies(conn_)) {
      PQfreemem(n);
      any = true;
    }
    return any;
  }

  PgResult exec(const char* sql, std::initializer_list<const char*> params) {
    return pg::execParams(conn_, sql, params);
  }

  // libpq notices a lost connection only when an operation fails, so this is asked after a failed
  // query.
  bool isBroken() const { return PQstatus(conn_) == CONNECTION_BAD; }

  foundation::Status failure(const char* what, PGresult* r = nullptr) {
    return pg::serverFailure(conn_, what, r);
  }

  PGconn* conn_;
};

class PostgresBackend : public Backend {
 public:
  // Members are initialized in the order they are declared, so schema_ is filled before
  // baseChannel reads it; declaring applicationName_ earlier would break that.
  PostgresBackend(std::string url, std::string schema)
      : url_(std::move(url)), schema_(std::move(schema)), applicationName_(pg::baseChannel(schema_)) {}

  Result<std::unique_ptr<Connection>> connect(bool observing) override {
    foundation::Status status;
    PGconn* conn = pg::openServer(url_, applicationName_, status);
    if (!conn) return {std::nullopt, status, true};
    // From here the object owns conn, so the failure return below closes the session too.
    auto connection = std::make_unique<PostgresConnection>(conn);
    status = pg::prepareSchema(conn, schema_);
    // Runs after prepareSchema, because wake_channel() is looked up in the session as that call
    // leaves it.
    if (status && observing) status = connection->listen();
    // A schema or listen failure is reported as broken too, since the caller gets no session to go
    // on with.
    if (!status) return {std::nullopt, status, true};
    return {std::unique_ptr<Connection>(std::move(connection)), {}};
  }

  std::string describe() const override { return "cloud server"; }
  int pollIntervalMs() const override { return kPollIntervalMs; }

 private:
  std::string url_;
  std::string schema_;
  std::string applicationName_;  // lets an operator (or a test) find our sessions
};

}  // namespace

// Only stores the settings; no session is opened until connect is called.
std::unique_ptr<Backend> makePostgresBackend(std::string url, std::string schema) {
  return std::make_unique<PostgresBackend>(std::move(url), std::move(schema));
}

}  // namespace mensaro::cloud
