/*
 * Adds and removes household members on a PostgreSQL server, and installs the server's tables. An
 * owner connection is opened for each operation and is ready only once the schema is in place. The
 * member's household and member rows, login role and grants then change in one transaction, so a
 * failed step undoes the earlier ones. The password file cannot join that transaction: adding
 * writes it just before the commit, removing just after. Callers reach the three operations only
 * through the module table filled at the end.
 */
#include "platform/cloud/key_validation.h"
#include "platform/cloud/password_file.h"
#include "platform/cloud/postgres_schema.h"
#include "platform/cloud/postgres_setup.h"
#include "platform/cloud/postgres_support.h"

#include <sys/random.h>

#include <memory>

namespace mensaro::cloud {
namespace {

using foundation::Status;
using pg::PgResult;

constexpr size_t kMaxRoleNameBytes = 63;  // longer names the server would cut short
// Gives 48 hex digits, or 192 random bits.
constexpr size_t kPasswordBytes = 24;

struct ConnectionCloser {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using Server = std::unique_ptr<PGconn, ConnectionCloser>;

// Connects and makes sure the schema is installed; on null, `status` holds the reason. Without
// `reinstall` an existing installation is left as it is. The connection keeps the search path set
// by prepareSchema, which the unqualified table names in this file depend on.
Server openOwner(const CloudLocation& location, Status& status, bool reinstall = false) {
  if (location.kind != CloudLocation::Kind::server) {
    status = Status::failure("server: " + location.url + " is not a PostgreSQL server");
    return nullptr;
  }
  Server conn(pg::openServer(location.url, "mensaro_provisioning", status));
  if (!conn) return nullptr;
  status = pg::prepareSchema(conn.get(), location.schema, reinstall);
  if (!status) return nullptr;
  return conn;
}

// The limit counts bytes, not characters: 32 two-byte letters make 64 bytes and are refused. A
// role name cut short by the server would no longer equal members.uid, which the policies and the
// write function compare with session_user.
Status idProblem(const char* what, const std::string& id) {
  if (auto problem = keyProblem(id)) return Status::failure(std::string(what) + ": " + *problem);
  if (id.size() > kMaxRoleNameBytes) {
    return Status::failure(std::string(what) + " \"" + id + "\" is longer than 63 bytes");
  }
  return Status::success();
}

// Hex of kPasswordBytes from the kernel's CSPRNG.
std::optional<std::string> newPassword() {
  unsigned char bytes[kPasswordBytes];
  size_t filled = 0;
  while (filled < sizeof bytes) {
    // A short read is continued from `filled`; an error gives up, so no password is made from
    // unfilled bytes.
    ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n <= 0) return std::nullopt;
    filled += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    // High half first: byte 0xA7 becomes "a7".
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// Works on bytes, so a UTF-8 "é" becomes "%C3%A9" and a space "%20". Only the characters a URL
// never needs to escape stay as they are.
std::string percentEncoded(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string memberUrl(PGconn* conn, const std::string& uid) {
  std::string host = PQhost(conn) ? PQhost(conn) : "";
  // An IPv6 address needs brackets, or its colons would run into the port: "::1" becomes "[::1]".
  // A socket directory has its slashes encoded, or they would end the host part: "/tmp" becomes
  // "%2Ftmp".
  if (host.find(':') != std::string::npos) {
    host = "[" + host + "]";
  } else if (host.find('/') != std::string::npos) {
    host = percentEncoded(host);
  }
  return "postgresql://" + percentEncoded(uid) + "@" + host + ":" + (PQport(conn) ? PQport(conn) : "") + "/" +
         percentEncoded(PQdb(conn) ? PQdb(conn) : "");
}

// Host, port and database come from the live connection, as in memberUrl, so URL and password line
// agree. The password stays blank; addMember fills it in.
PasswordEntry entryFor(PGconn* conn, const std::string& uid) {
  return {PQhost(conn) ? PQhost(conn) : "", PQport(conn) ? PQport(conn) : "", PQdb(conn) ? PQdb(conn) : "",
          uid, ""};
}

// Ends the open transaction without effect; returns `status`.
Status rolledBack(PGconn* conn, Status status) {
  PgResult(PQexec(conn, "ROLLBACK"));
  return status;
}

// Runs `sql`; on failure rolls back and returns why.
Status run(PGconn* conn, const std::string& sql, const char* what) {
  PgResult r(PQexec(conn, sql.c_str()));
  // The message is built before rolledBack runs, since the ROLLBACK would replace the connection's
  // last error. `sql` may hold several statements; the first that fails stops the rest.
  return r.ok() ? Status::success() : rolledBack(conn, pg::serverFailure(conn, what, r.get()));
}

// Already quoted for use in SQL. On failure it is empty, which makes the later GRANT or REVOKE a
// syntax error that run() rolls back.
std::string currentSchema(PGconn* conn) {
  PgResult r(PQexec(conn, "SELECT current_schema()"));
  return r.ok() && r.rows() == 1 ? pg::quoteIdentifier(conn, std::string(r.text(0, 0))) : "";
}

// The member's rights: read the tree and the log (filtered by the policies),
// write through the write function.
std::string rightsOf(const std::string& schema, const std::string& role, bool grant) {
  // One text serves both directions, so removal takes back exactly what adding gave. It ends with
  // ";" so that a further statement can follow.
  const char* verb = grant ? "GRANT " : "REVOKE ";
  const char* to = grant ? " TO " : " FROM ";
  return std::string(verb) + "USAGE ON SCHEMA " + schema + to + role + ";" + verb + "SELECT ON nodes, changes" +
         to + role + ";" + verb + "EXECUTE ON FUNCTION wake_channel(), " + kReplaceFunction + to + role + ";";
}

// What postgres_members.h promises, reached through the module's table.
Status initServer(const CloudLocation& location) {
  Status status;
  // Only the status matters here; the returned connection closes at once.
  openOwner(location, status, true);
  return status;
}

std::optional<std::string> addMember(const CloudLocation& location, const std::string& uid,
                                     const std::string& household,
                                     const std::filesystem::path& passwordFile, Status& status) {
  // Both names are checked before a connection is opened or anything is created.
  if (!(status = idProblem("member id", uid))) return std::nullopt;
  if (!(status = idProblem("household", household))) return std::nullopt;
  if (passwordFile.empty()) {
    status = Status::failure("PGPASSFILE is not set: it names the password file that receives the new password");
    return std::nullopt;
  }
  Server conn = openOwner(location, status);
  if (!conn) return std::nullopt;
  auto password = newPassword();
  if (!password) {
    status = Status::failure("server: no random bytes for a password");
    return std::nullopt;
  }
  // The server receives only the verifier, so the password is in no statement or log.
  char* verifier = PQencryptPasswordConn(conn.get(), password->c_str(), uid.c_str(), "scram-sha-256");
  if (!verifier) {
    status = pg::serverFailure(conn.get(), "preparing the password");
    return std::nullopt;
  }
  std::string verifierLiteral = pg::quoteLiteral(conn.get(), verifier);
  // libpq allocated the verifier, so libpq must free it; the quoted literal is a string of its
  // own.
  PQfreemem(verifier);
  const std::string role = pg::quoteIdentifier(conn.get(), uid);
  // Asked of the server because location.schema may be empty, meaning the default search path.
  const std::string schema = currentSchema(conn.get());

  if (!(status = run(conn.get(), "BEGIN", "starting"))) return std::nullopt;
  {
    // A household that exists keeps its row and so its channel, on which its members may already
    // be listening. A new channel name has 10 + 32 = 42 characters, within PostgreSQL's 63-byte
    // limit for channel names.
    PgResult r = pg::execParams(conn.get(),
                                "INSERT INTO households(name, channel) VALUES ($1,"
                                " 'mensaro_h_' || replace(gen_random_uuid()::text, '-', ''))"
                                " ON CONFLICT (name) DO NOTHING",
                                {household.c_str()});
    if (!r.ok()) {
      status = rolledBack(conn.get(), pg::serverFailure(conn.get(), "adding the household", r.get()));
      return std::nullopt;
    }
  }
  {
    PgResult r = pg::execParams(conn.get(), "INSERT INTO members(uid, household) VALUES ($1, $2)",
                                {uid.c_str(), household.c_str()});
    if (!r.ok()) {
      // 23505 is a unique violation: uid is the primary key, so an id can belong to one household
      // only.
      status = rolledBack(conn.get(), r.sqlState() == "23505"
                                          ? Status::failure("server: " + uid + " is already a member")
                                          : pg::serverFailure(conn.get(), "adding the member", r.get()));
      return std::nullopt;
    }
  }
  // CREATE ROLE takes no parameters, hence the quoted name and literal. If a role of this name
  // already exists the statement fails, and the rollback also removes the new rows, so an existing
  // role never becomes a member.
  if (!(status = run(conn.get(), "CREATE ROLE " + role + " LOGIN PASSWORD " + verifierLiteral, "creating the role"))) {
    return std::nullopt;
  }
  if (!(status = run(conn.get(), rightsOf(schema, role, true), "granting the member's rights"))) return std::nullopt;

  PasswordEntry entry = entryFor(conn.get(), uid);
  entry.password = *password;
  // Written while the transaction is still open, so that a file error can still undo the role.
  if (!(status = appendPasswordEntry(passwordFile, entry))) {
    rolledBack(conn.get(), status);
    return std::nullopt;
  }
  if (!(status = run(conn.get(), "COMMIT", "committing"))) {
    // The line was written ahead of the commit, so it has to be taken out again.
    removePasswordEntries(passwordFile, entry);
    return std::nullopt;
  }
  return memberUrl(conn.get(), uid);
}

Status removeMember(const CloudLocation& location, const std::string& uid,
                    const std::filesystem::path& passwordFile) {
  Status status;
  Server conn = openOwner(location, status);
  if (!conn) return status;
  const std::string role = pg::quoteIdentifier(conn.get(), uid);
  const std::string schema = currentSchema(conn.get());
  if (!(status = run(conn.get(), "BEGIN", "starting"))) return status;
  {
    PgResult r = pg::execParams(conn.get(), "DELETE FROM members WHERE uid = $1 RETURNING household", {uid.c_str()});
    // No returned row means no such member, and the function stops here, before any REVOKE or DROP
    // ROLE names the id.
    if (!r.ok() || r.rows() != 1) {
      return rolledBack(conn.get(), r.ok() ? Status::failure("server: " + uid + " is not a member")
                                           : pg::serverFailure(conn.get(), "removing the member", r.get()));
    }
    std::string household(r.text(0, 0));
    // The household goes with its last member: with two members, the first removal leaves its row
    // and the second deletes it.
    PgResult empty = pg::execParams(conn.get(),
                                    "DELETE FROM households h WHERE name = $1"
                                    " AND NOT EXISTS (SELECT FROM members m WHERE m.household = h.name)",
                                    {household.c_str()});
    if (!empty.ok()) return rolledBack(conn.get(), pg::serverFailure(conn.get(), "removing the household", empty.get()));
  }
  // PostgreSQL refuses to drop a role that still holds privileges, so they are revoked first.
  if (!(status = run(conn.get(), rightsOf(schema, role, false) + "DROP ROLE " + role, "dropping the role"))) {
    return status;
  }
  if (!(status = run(conn.get(), "COMMIT", "committing"))) return status;
  // The file is touched only after the commit; a removal that was rolled back leaves the member's
  // password line in place.
  if (passwordFile.empty()) return Status::success();
  return removePasswordEntries(passwordFile, entryFor(conn.get(), uid));
}

}  // namespace

// The functions have internal linkage, so these pointers are the way to reach them.
void pg::provideProvisioning(PostgresModule& module) {
  module.initServer = &initServer;
  module.addMember = &addMember;
  module.removeMember = &removeMember;
}

}  // namespace mensaro::cloud
