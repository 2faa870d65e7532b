#include "platform/cloud/postgres_setup.h"

#include "platform/cloud/postgres_schema.h"
#include "platform/cloud/postgres_support.h"

#include <cstdlib>

namespace mensaro::cloud::pg {

std::string baseChannel(const std::string& schema) {
  std::string channel = "mensaro_cloud";
  if (!schema.empty()) channel = (channel + "_" + schema).substr(0, 63);
  return channel;
}

foundation::Status serverFailure(PGconn* conn, const char* what, PGresult* r) {
  std::string detail = firstLine(r ? PQresultErrorMessage(r) : nullptr);
  if (detail.empty()) detail = firstLine(PQerrorMessage(conn));
  return foundation::Status::failure(std::string("cloud server: ") + what + ": " + detail);
}

PGconn* openServer(const std::string& url, const std::string& applicationName,
                   foundation::Status& status) {
  // A password comes from libpq's password file (PGPASSFILE, ~/.pgpass or the
  // URL's passfile) or the service file, never from the environment, where
  // other tools and crash reports can see it.
  if (std::getenv("PGPASSWORD")) {
    status = foundation::Status::failure(
        "cloud server: PGPASSWORD is set; put the password in the password file named by PGPASSFILE instead");
    return nullptr;
  }
  // The URL's own connect_timeout, if any, wins over this default: an
  // unreachable server costs a command about 2 s (libpq's least), not more.
  const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"2", applicationName.c_str(), url.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  if (!conn || PQstatus(conn) != CONNECTION_OK) {
    status = foundation::Status::failure(
        "cloud server: cannot connect: " + firstLine(conn ? PQerrorMessage(conn) : "out of memory"));
    PQfinish(conn);
    return nullptr;
  }
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  if (PQsetClientEncoding(conn, "UTF8") != 0) {
    status = serverFailure(conn, "setting the encoding");
    PQfinish(conn);
    return nullptr;
  }
  status = foundation::Status::success();
  return conn;
}

foundation::Status prepareSchema(PGconn* conn, const std::string& schema, bool reinstall) {
  std::string ident;
  if (!schema.empty()) {
    ident = quoteIdentifier(conn, schema);
    PgResult r(PQexec(conn, ("SET search_path TO " + ident).c_str()));
    if (!r.ok()) return serverFailure(conn, "choosing the schema", r.get());
  }
  {
    PgResult r = execParams(conn, "SELECT to_regprocedure($1) IS NOT NULL", {kReplaceFunction});
    if (!r.ok() || r.rows() != 1) return serverFailure(conn, "looking for the tables", r.get());
    if (r.text(0, 0) == "t" && !reinstall) return foundation::Status::success();
  }
  // Concurrent first connections would race on CREATE … IF NOT EXISTS; a
  // transaction-level advisory lock makes them take turns.
  std::string script = "BEGIN; SELECT pg_advisory_xact_lock(4711, 0);";
  if (!schema.empty()) script += "CREATE SCHEMA IF NOT EXISTS " + ident + "; SET search_path TO " + ident + ";";
  {
    // Another connection may have installed it while this one waited.
    std::string sql = script + "SELECT current_schema(), to_regprocedure(" +
                      quoteLiteral(conn, kReplaceFunction) + ") IS NOT NULL";
    PgResult r(PQexec(conn, sql.c_str()));
    if (!r.ok() || r.rows() != 1 || r.isNull(0, 0)) {
      auto status = serverFailure(conn, "creating the tables", r.get());
      PgResult(PQexec(conn, "ROLLBACK"));
      return status;
    }
    if (r.text(0, 1) == "t" && !reinstall) {
      PgResult done(PQexec(conn, "COMMIT"));
      return done.ok() ? foundation::Status::success() : serverFailure(conn, "creating the tables", done.get());
    }
    ident = quoteIdentifier(conn, std::string(r.text(0, 0)));
  }
  std::string install = serverSchemaScript(ident, quoteLiteral(conn, baseChannel(schema))) + "COMMIT;";
  PgResult r(PQexec(conn, install.c_str()));
  if (!r.ok()) {
    auto status = serverFailure(conn, "creating the tables", r.get());
    PgResult(PQexec(conn, "ROLLBACK"));
    return status;
  }
  return foundation::Status::success();
}

}  // namespace mensaro::cloud::pg
