#include "platform/cloud/postgres_backend.h"

#include "platform/cloud/leaf_rows.h"
#include "platform/cloud/tree_path.h"

#include <libpq-fe.h>

#include <poll.h>

#include <charconv>
#include <vector>

namespace mensaro::cloud {
namespace {

constexpr int kPollIntervalMs = 1000;  // NOTIFY wakes observers; this is the fallback
constexpr std::int64_t kKeptChanges = 10000;

enum LeafKind { kText = 1, kInteger = 2 };

constexpr const char* kTables =
    "CREATE TABLE IF NOT EXISTS nodes ("
    "  path text COLLATE \"C\" NOT NULL PRIMARY KEY,"
    "  kind smallint NOT NULL,"  // 1 text, 2 whole number
    "  text_value text,"
    "  int_value bigint,"
    "  user_from text);"
    "CREATE TABLE IF NOT EXISTS changes ("
    "  seq bigserial PRIMARY KEY,"
    "  path text COLLATE \"C\" NOT NULL);";

// A PostgreSQL array literal of texts (nullptr: NULL); passed as a parameter,
// never spliced into a statement.
std::string textArray(const std::vector<const std::string*>& items) {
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

std::string firstLine(const char* message) {
  std::string text = message ? message : "";
  auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

std::int64_t parseNumber(const char* text, int length) {
  std::int64_t value = 0;
  std::from_chars(text, text + length, value);
  return value;
}

class PgResult {
 public:
  explicit PgResult(PGresult* r) : r_(r) {}
  PgResult(const PgResult&) = delete;
  PgResult& operator=(const PgResult&) = delete;
  ~PgResult() { PQclear(r_); }
  PGresult* get() const { return r_; }
  ExecStatusType status() const { return PQresultStatus(r_); }
  bool ok() const { return status() == PGRES_COMMAND_OK || status() == PGRES_TUPLES_OK; }
  int rows() const { return PQntuples(r_); }
  std::string_view text(int row, int column) const {
    return {PQgetvalue(r_, row, column), static_cast<size_t>(PQgetlength(r_, row, column))};
  }
  bool isNull(int row, int column) const { return PQgetisnull(r_, row, column); }
  std::int64_t number(int row, int column) const {
    return parseNumber(PQgetvalue(r_, row, column), PQgetlength(r_, row, column));
  }

 private:
  PGresult* r_;
};

class PostgresConnection : public Connection {
 public:
  PostgresConnection(PGconn* conn, std::string channel) : conn_(conn), channel_(std::move(channel)) {}
  ~PostgresConnection() override { PQfinish(conn_); }

  foundation::Status setUp(const std::string& schema, bool observing) {
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
    if (PQsetClientEncoding(conn_, "UTF8") != 0) return failure("setting the encoding");
    // Concurrent first connections would race on CREATE … IF NOT EXISTS; a
    // transaction-level advisory lock makes them take turns.
    std::string setup = "BEGIN; SELECT pg_advisory_xact_lock(4711, 0);";
    if (!schema.empty()) {
      std::string ident = identifier(schema);
      setup += "CREATE SCHEMA IF NOT EXISTS " + ident + "; SET search_path TO " + ident + ";";
    }
    setup += kTables;
    setup += "COMMIT;";
    if (observing) setup += "LISTEN " + identifier(channel_) + ";";
    PgResult r(PQexec(conn_, setup.c_str()));
    if (!r.ok()) return failure("creating the tables", r.get());
    return foundation::Status::success();
  }

  Result<std::int64_t> replace(const std::string& path, const CloudValue& value,
                               const std::string* author) override {
    auto fail = [&](const char* what, const PgResult& r) -> Result<std::int64_t> {
      auto status = failure(what, r.get());
      bool broken = isBroken();
      if (!broken) PgResult(PQexec(conn_, "ROLLBACK"));
      return {std::nullopt, status, broken};
    };
    {
      PgResult r(PQexec(conn_, "BEGIN; SELECT pg_advisory_xact_lock(4711, hashtext(current_schema()))"));
      if (!r.ok()) return fail("starting a write", r);
    }
    {
      PathRange range = descendantRange(path);
      std::vector<std::string> above = ancestorPaths(path);
      std::vector<const std::string*> abovePtrs;
      for (const auto& p : above) abovePtrs.push_back(&p);
      std::string aboveArray = textArray(abovePtrs);
      PgResult r = exec(
          "DELETE FROM nodes WHERE path = $1 OR (path >= $2 AND path < $3) OR path = ANY($4::text[])",
          {path.c_str(), range.lower.c_str(), range.upper.c_str(), aboveArray.c_str()});
      if (!r.ok()) return fail("removing the old value", r);
    }
    std::vector<LeafRef> rows = leafRows(path, value);
    if (!rows.empty()) {
      std::vector<const std::string*> paths, texts;
      std::vector<std::optional<std::int64_t>> kinds, numbers;
      for (const auto& row : rows) {
        paths.push_back(&row.path);
        texts.push_back(row.leaf->text());
        kinds.push_back(row.leaf->text() ? kText : kInteger);
        numbers.push_back(row.leaf->integer() ? std::optional(*row.leaf->integer()) : std::nullopt);
      }
      std::string a1 = textArray(paths), a2 = numberArray(kinds), a3 = textArray(texts),
                  a4 = numberArray(numbers);
      PgResult r = exec(
          "INSERT INTO nodes(path, kind, text_value, int_value, user_from)"
          " SELECT p, k, t, i, $5 FROM unnest($1::text[], $2::smallint[], $3::text[], $4::bigint[])"
          " AS u(p, k, t, i)",
          {a1.c_str(), a2.c_str(), a3.c_str(), a4.c_str(), author ? author->c_str() : nullptr});
      if (!r.ok()) return fail("storing the value", r);
    }
    std::int64_t sequence;
    {
      std::string kept = std::to_string(kKeptChanges);
      PgResult r = exec(
          "WITH logged AS (INSERT INTO changes(path) VALUES ($1) RETURNING seq),"
          " trimmed AS (DELETE FROM changes WHERE seq <= (SELECT seq FROM logged) - $3::bigint)"
          " SELECT (SELECT seq FROM logged), pg_notify($2, '')",
          {path.c_str(), channel_.c_str(), kept.c_str()});
      if (!r.ok() || r.rows() != 1) return fail("logging the change", r);
      sequence = r.number(0, 0);
    }
    PgResult r(PQexec(conn_, "COMMIT"));
    if (!r.ok()) return fail("committing", r);
    return {sequence, {}};
  }

  Result<CloudValue> read(const std::string& path, const CloudReadOptions& options) override {
    PathRange range = descendantRange(path);
    const char* sql =
        "SELECT path, kind, text_value, int_value FROM nodes"
        " WHERE path = $1 OR (path >= $2 AND path < $3) ORDER BY path";
    std::vector<const char*> params{path.c_str(), range.lower.c_str(), range.upper.c_str()};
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
      omitted = "/" + *options.omitChildKey;
      belowOmitted = descendantRange(omitted);
      params.insert(params.end(), {omitted.c_str(), belowOmitted.lower.c_str(),
                                   belowOmitted.upper.c_str()});
    }
    PgResult r(PQexecParams(conn_, sql, static_cast<int>(params.size()), nullptr, params.data(),
                            nullptr, nullptr, 0));
    if (!r.ok()) return {std::nullopt, failure("reading", r.get()), isBroken()};
    TreeBuilder builder(path);
    for (int i = 0; i < r.rows(); ++i) {
      CloudValue leaf = r.number(i, 1) == kInteger ? CloudValue(r.number(i, 3))
                                                   : CloudValue(std::string(r.text(i, 2)));
      builder.add(r.text(i, 0), std::move(leaf));
    }
    return {builder.take(), {}};
  }

  Result<std::int64_t> latestSequence() override {
    PgResult r(PQexec(conn_, "SELECT coalesce(max(seq), 0) FROM changes"));
    if (!r.ok() || r.rows() != 1) {
      return {std::nullopt, failure("reading the change log", r.get()), isBroken()};
    }
    return {r.number(0, 0), {}};
  }

  Result<ChangeBatch> changesSince(std::int64_t sequence, int limit) override {
    std::string after = std::to_string(sequence), count = std::to_string(limit + 1);
    PgResult r = exec(
        "SELECT seq, path, (SELECT coalesce(min(seq), 0) FROM changes) FROM changes"
        " WHERE seq > $1::bigint ORDER BY seq LIMIT $2::bigint",
        {after.c_str(), count.c_str()});
    if (!r.ok()) return {std::nullopt, failure("reading the change log", r.get()), isBroken()};
    ChangeBatch batch;
    batch.lastSequence = sequence;
    for (int i = 0; i < r.rows(); ++i) batch.changes.push_back({r.number(i, 0), std::string(r.text(i, 1))});
    // Sequence numbers may skip values (rolled-back writes); only a log whose
    // oldest entry lies beyond the asked one has lost changes.
    if (r.rows() > 0 && r.number(0, 2) > sequence + 1 && batch.changes.front().sequence != sequence + 1) {
      batch.complete = false;
    }
    if (static_cast<int>(batch.changes.size()) > limit) {
      batch.complete = false;
      batch.changes.resize(limit);
    }
    if (!batch.changes.empty()) batch.lastSequence = batch.changes.back().sequence;
    if (!batch.complete) {
      auto latest = latestSequence();
      if (!latest.value) return {std::nullopt, latest.status, latest.broken};
      batch.lastSequence = *latest.value;
    }
    return {std::move(batch), {}};
  }

  bool waitForChange(int wakeFd, int timeoutMs) override {
    if (drainNotifications()) return true;  // arrived while a query ran
    pollfd fds[2] = {{wakeFd, POLLIN, 0}, {PQsocket(conn_), POLLIN, 0}};
    int n = ::poll(fds, 2, timeoutMs);
    if (n == 0) return true;  // a quiet period: look at the log anyway
    if (fds[1].revents) {
      if (!PQconsumeInput(conn_)) return true;  // the next query reports the break
      drainNotifications();
    }
    // Wake-ups without payload: whatever arrived, the caller reads the log.
    return true;
  }

 private:
  bool drainNotifications() {
    bool any = false;
    while (PGnotify* n = PQnotifies(conn_)) {
      PQfreemem(n);
      any = true;
    }
    return any;
  }

  PgResult exec(const char* sql, std::initializer_list<const char*> params) {
    std::vector<const char*> values(params);
    return PgResult(PQexecParams(conn_, sql, static_cast<int>(values.size()), nullptr,
                                 values.data(), nullptr, nullptr, 0));
  }

  std::string identifier(const std::string& name) {
    char* quoted = PQescapeIdentifier(conn_, name.c_str(), name.size());
    std::string out = quoted ? quoted : "\"\"";
    PQfreemem(quoted);
    return out;
  }

  bool isBroken() const { return PQstatus(conn_) == CONNECTION_BAD; }

  foundation::Status failure(const char* what, PGresult* r = nullptr) {
    std::string detail = firstLine(r ? PQresultErrorMessage(r) : nullptr);
    if (detail.empty()) detail = firstLine(PQerrorMessage(conn_));
    return foundation::Status::failure(std::string("cloud server: ") + what + ": " + detail);
  }

  PGconn* conn_;
  std::string channel_;
};

class PostgresBackend : public Backend {
 public:
  PostgresBackend(std::string url, std::string schema)
      : url_(std::move(url)), schema_(std::move(schema)) {
    channel_ = "mensaro_cloud";
    if (!schema_.empty()) channel_ = (channel_ + "_" + schema_).substr(0, 63);
    applicationName_ = channel_;
  }

  Result<std::unique_ptr<Connection>> connect(bool observing) override {
    // The URL's own connect_timeout, if any, wins over this default: an
    // unreachable server costs a command about 2 s (libpq's least), not more.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"2", applicationName_.c_str(), url_.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
      std::string message =
          "cloud server: cannot connect: " + firstLine(conn ? PQerrorMessage(conn) : "out of memory");
      PQfinish(conn);
      return {std::nullopt, foundation::Status::failure(message), true};
    }
    auto connection = std::make_unique<PostgresConnection>(conn, channel_);
    if (auto status = connection->setUp(schema_, observing); !status) {
      return {std::nullopt, status, true};
    }
    return {std::unique_ptr<Connection>(std::move(connection)), {}};
  }

  std::string describe() const override { return "cloud server"; }
  int pollIntervalMs() const override { return kPollIntervalMs; }

 private:
  std::string url_;
  std::string schema_;
  std::string channel_;
  std::string applicationName_;  // lets an operator (or a test) find our sessions
};

}  // namespace

bool isValidSchemaName(const std::string& schema) {
  if (schema.empty() || schema.size() > 40) return false;
  for (char c : schema) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::unique_ptr<Backend> makePostgresBackend(std::string url, std::string schema) {
  return std::make_unique<PostgresBackend>(std::move(url), std::move(schema));
}

}  // namespace mensaro::cloud
