#pragma once
// Small libpq helpers shared by the server backend and the provisioning of
// members: an owning result, the first line of a message, quoting. Not part of
// the cloud API; one connection per thread, as libpq wants.

#include <libpq-fe.h>

#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace mensaro::cloud::pg {

inline std::string firstLine(const char* message) {
  std::string text = message ? message : "";
  auto end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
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
    std::int64_t value = 0;
    const char* text = PQgetvalue(r_, row, column);
    std::from_chars(text, text + PQgetlength(r_, row, column), value);
    return value;
  }
  // The five-character SQLSTATE of a failure ("" when none).
  std::string sqlState() const {
    const char* state = r_ ? PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
  }
  // The server's primary message of a failure, one line.
  std::string message() const { return firstLine(r_ ? PQresultErrorField(r_, PG_DIAG_MESSAGE_PRIMARY) : nullptr); }

 private:
  PGresult* r_;
};

// A statement with text parameters (nullptr: NULL); values never enter the SQL.
inline PgResult execParams(PGconn* conn, const char* sql, std::initializer_list<const char*> params) {
  std::vector<const char*> values(params);
  return PgResult(PQexecParams(conn, sql, static_cast<int>(values.size()), nullptr, values.data(),
                               nullptr, nullptr, 0));
}

// `name` as a quoted SQL identifier / literal for statements that take no
// parameters (DDL); empty on failure.
inline std::string quoteIdentifier(PGconn* conn, const std::string& name) {
  char* quoted = PQescapeIdentifier(conn, name.c_str(), name.size());
  std::string out = quoted ? quoted : "";
  PQfreemem(quoted);
  return out;
}
inline std::string quoteLiteral(PGconn* conn, const std::string& text) {
  char* quoted = PQescapeLiteral(conn, text.c_str(), text.size());
  std::string out = quoted ? quoted : "";
  PQfreemem(quoted);
  return out;
}

}  // namespace mensaro::cloud::pg
