/*
 * Keeps typed values in a one-table SQLite file, where each row's type column says how its value
 * column is to be read. Reads open a short-lived connection and turn rows back into variants; a
 * missing file or table counts as empty, while other failures leave a message in the handle's
 * shared error string. Writes go through one helper that creates what is missing and runs the
 * caller's statement between BEGIN IMMEDIATE and COMMIT. Arrays and dictionaries pass through JSON
 * to CBOR and back; the other types are bound directly.
 */
#include "platform/foundation/user_defaults.h"

#include "platform/foundation/paths.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mensaro::foundation {
namespace {

using Json = nlohmann::json;

constexpr int kBusyTimeoutMs = 10000;
// The value column has no declared type, so SQLite applies no conversion and text such as "12"
// stays text. The type column is still needed: Booleans and integers are both stored as INTEGER,
// and data, arrays and dictionaries all as blobs.
constexpr const char* kCreateTable =
    "CREATE TABLE IF NOT EXISTS defaults("
    "key TEXT PRIMARY KEY NOT NULL, type TEXT NOT NULL, value) WITHOUT ROWID";

// ---- values <-> rows -------------------------------------------------------
// Scalars are stored in SQLite's own types; arrays and dictionaries as CBOR
// (byte strings carry data, so every type survives the round trip).

Json toJson(const DefaultsValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, DefaultsData>) {
          return Json::binary(v.bytes);
        } else if constexpr (std::is_same_v<T, DefaultsArray>) {
          Json array = Json::array();
          for (const auto& item : v) array.push_back(toJson(item));
          return array;
        } else if constexpr (std::is_same_v<T, DefaultsDictionary>) {
          Json object = Json::object();
          for (const auto& [key, item] : v) object[key] = toJson(item);
          return object;
        } else {
          return Json(v);
        }
      },
      value.storage());
}

// Rebuilds a value by recursion, all or nothing: one element that cannot be converted makes the
// whole array or dictionary none, so callers never get a container with silent gaps.
std::optional<DefaultsValue> fromJson(const Json& json, int depth = 0) {
  // The top value has depth 0, so 201 nested levels are accepted and the next one fails. This
  // bounds the recursion whatever the stored blob holds.
  if (depth > 200) return std::nullopt;
  switch (json.type()) {
    case Json::value_t::string: return DefaultsValue(json.get<std::string>());
    case Json::value_t::boolean: return DefaultsValue(json.get<bool>());
    case Json::value_t::number_integer: return DefaultsValue(json.get<long long>());
    // CBOR keeps non-negative integers in a separate unsigned form, so a stored 5 arrives here and
    // not as number_integer. It goes back to long long 5; values above 9223372036854775807 become
    // a double and may lose precision.
    case Json::value_t::number_unsigned: {
      auto u = json.get<unsigned long long>();
      if (u > static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
        return DefaultsValue(static_cast<double>(u));
      }
      return DefaultsValue(static_cast<long long>(u));
    }
    case Json::value_t::number_float: return DefaultsValue(json.get<double>());
    case Json::value_t::binary: return DefaultsValue(DefaultsData{json.get_binary()});
    case Json::value_t::array: {
      DefaultsArray array;
      array.reserve(json.size());
      for (const auto& item : json) {
        auto v = fromJson(item, depth + 1);
        if (!v) return std::nullopt;
        array.push_back(std::move(*v));
      }
      return DefaultsValue(std::move(array));
    }
    case Json::value_t::object: {
      DefaultsDictionary dictionary;
      for (const auto& [key, item] : json.items()) {
        auto v = fromJson(item, depth + 1);
        if (!v) return std::nullopt;
        dictionary.emplace(key, std::move(*v));
      }
      return DefaultsValue(std::move(dictionary));
    }
    default: return std::nullopt;
  }
}

struct Connection {
  sqlite3* db = nullptr;
  ~Connection() {
    if (db) sqlite3_close_v2(db);
  }
};

struct Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// The fallback is used only without a handle. The text must be built before the handle is closed
// or runs another statement, since sqlite3_errmsg describes the most recent call.
std::string describe(const std::filesystem::path& file, sqlite3* db, const char* fallback = "") {
  return "defaults " + file.string() + ": " + (db ? sqlite3_errmsg(db) : fallback);
}

// Expects the type in column 0 and the value in column 1, which both SELECT statements keep to.
// None means the row is malformed: an unknown type name, or a blob that does not decode to the
// container its type promises.
std::optional<DefaultsValue> readRow(sqlite3_stmt* stmt) {
  const auto* type = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  if (!type) return std::nullopt;
  const std::string_view kind(type);
  // An empty blob is reported as a null pointer and gives an empty vector. The pointer is fetched
  // before the size because the first call may convert the value and change its length.
  auto blob = [&] {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 1));
    const int size = sqlite3_column_bytes(stmt, 1);
    return std::vector<std::uint8_t>(data, data + (data ? size : 0));
  };
  if (kind == "string") {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1));
    return DefaultsValue(std::string(text ? text : "", text ? sqlite3_column_bytes(stmt, 1) : 0));
  }
  if (kind == "integer") return DefaultsValue(static_cast<long long>(sqlite3_column_int64(stmt, 1)));
  if (kind == "boolean") return DefaultsValue(sqlite3_column_int64(stmt, 1) != 0);
  if (kind == "real") return DefaultsValue(sqlite3_column_double(stmt, 1));
  if (kind == "data") return DefaultsValue(DefaultsData{blob()});
  if (kind == "array" || kind == "dictionary") {
    // Strict parsing refuses trailing bytes, and with exceptions off a bad blob yields a discarded
    // value instead of a throw. The test below also rejects a CBOR map stored under "array", or
    // the reverse.
    Json json = Json::from_cbor(blob(), true, false);
    if (json.is_discarded() || (kind == "array") != json.is_array() ||
        (kind == "dictionary") != json.is_object()) {
      return std::nullopt;
    }
    return fromJson(json);
  }
  return std::nullopt;
}

int bindValue(sqlite3_stmt* stmt, int index, const DefaultsValue& value, const char*& type) {
  return std::visit(
      [&](const auto& v) -> int {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          type = "string";
          return sqlite3_bind_text64(stmt, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else if constexpr (std::is_same_v<T, long long>) {
          type = "integer";
          return sqlite3_bind_int64(stmt, index, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          type = "boolean";
          return sqlite3_bind_int(stmt, index, v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, double>) {
          type = "real";
          return sqlite3_bind_double(stmt, index, v);
        } else if constexpr (std::is_same_v<T, DefaultsData>) {
          type = "data";
          return sqlite3_bind_blob64(stmt, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
        } else {
          type = std::is_same_v<T, DefaultsArray> ? "array" : "dictionary";
          std::vector<std::uint8_t> cbor = Json::to_cbor(toJson(value));
          // The copy made by SQLITE_TRANSIENT is required: cbor is destroyed on return, before the
          // statement is stepped.
          return sqlite3_bind_blob64(stmt, index, cbor.data(), cbor.size(), SQLITE_TRANSIENT);
        }
      },
      value.storage());
}

// Opens the suite for reading. No database file yet is not an error: then
// `connection.db` stays null.
Status openForReading(const std::filesystem::path& file, Connection& connection) {
  struct stat st {};
  // Only ENOENT means an empty suite. Other stat failures, such as a directory without search
  // permission, go on to the open call, which reports them.
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return Status::success();
  // Opened read-write although only read, since a reader of a WAL database normally has to update
  // the shared-memory index beside it. The codes tested next lead to a second, read-only try.
  int rc = sqlite3_open_v2(file.c_str(), &connection.db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc == SQLITE_CANTOPEN || rc == SQLITE_READONLY || rc == SQLITE_PERM) {
    sqlite3_close_v2(connection.db);
    connection.db = nullptr;
    rc = sqlite3_open_v2(file.c_str(), &connection.db, SQLITE_OPEN_READONLY, nullptr);
  }
  if (rc != SQLITE_OK) {
    Status failure = Status::failure(describe(file, connection.db, "cannot open"), rc);
    sqlite3_close_v2(connection.db);
    connection.db = nullptr;
    return failure;
  }
  sqlite3_db_config(connection.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_busy_timeout(connection.db, kBusyTimeoutMs);
  return Status::success();
}

// Prepares a read. A database without the table has no values (`stmt` null).
Status prepareRead(const std::filesystem::path& file, Connection& connection, const char* sql,
                   Statement& statement) {
  int rc = sqlite3_prepare_v2(connection.db, sql, -1, &statement.stmt, nullptr);
  if (rc == SQLITE_OK) return Status::success();
  const std::string message = sqlite3_errmsg(connection.db);
  // An empty file is in this state, as is one whose first writer has not committed its table yet.
  // SQLite has no separate code for it, so the message text decides.
  if (rc == SQLITE_ERROR && message.rfind("no such table", 0) == 0) return Status::success();
  return Status::failure(describe(file, connection.db), rc);
}

Status execute(sqlite3* db, const std::filesystem::path& file, const char* sql) {
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
  return rc == SQLITE_OK ? Status::success() : Status::failure(describe(file, db), rc);
}

// Runs `body` inside a write transaction on a fresh connection, creating the
// database (0600) and its table when missing.
template <typename Body>
Status writeTransaction(const std::filesystem::path& file, Body body) {
  if (file.has_parent_path()) paths::ensurePrivateDirectory(file.parent_path());
  // Creating the file here limits its mode to 0600; SQLite would use wider default permissions,
  // and it gives its WAL and shared-memory files the mode of the database. An existing file keeps
  // its mode.
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    return Status::failure("defaults " + file.string() + ": " + std::strerror(errno), errno);
  }
  ::close(fd);
  Connection connection;
  int rc = sqlite3_open_v2(file.c_str(), &connection.db, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) return Status::failure(describe(file, connection.db, "cannot open"), rc);
  sqlite3_db_config(connection.db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // Connections are short-lived: the WAL is folded back by SQLite's automatic
  // checkpoints, not by a checkpoint (and fsync) on every close.
  sqlite3_db_config(connection.db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // Set before BEGIN IMMEDIATE, which then waits up to ten seconds for another writer instead of
  // failing at once.
  sqlite3_busy_timeout(connection.db, kBusyTimeoutMs);
  // WAL lets readers and the writer proceed together; a failure to switch
  // (another process holds the database) leaves the mode for a later write.
  sqlite3_exec(connection.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr,
               nullptr, nullptr);
  if (Status s = execute(connection.db, file, "BEGIN IMMEDIATE"); !s) return s;
  Status result = execute(connection.db, file, kCreateTable);
  if (result) result = body(connection.db);
  if (result) result = execute(connection.db, file, "COMMIT");
  // Reached after a failed body or COMMIT. The result already holds its message, which ROLLBACK
  // would replace in the handle; the outcome of ROLLBACK is ignored because SQLite may have rolled
  // back by itself.
  if (!result) sqlite3_exec(connection.db, "ROLLBACK", nullptr, nullptr, nullptr);
  return result;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

// ---- DefaultsValue ---------------------------------------------------------

std::optional<long long> DefaultsValue::integerValue() const {
  if (auto* i = std::get_if<long long>(&storage_)) return *i;
  if (auto* b = std::get_if<bool>(&storage_)) return *b ? 1 : 0;
  // The upper bound is 2^63, which is excluded because the largest long long lies one below it and
  // has no exact double; -2^63 is included. Truncation is toward zero: 2.9 gives 2 and -2.9 gives
  // -2.
  if (auto* d = std::get_if<double>(&storage_)) {
    // Only reals whose truncation fits.
    if (!std::isfinite(*d) || *d >= 9223372036854775808.0 || *d < -9223372036854775808.0) {
      return std::nullopt;
    }
    return static_cast<long long>(*d);
  }
  if (auto* s = std::get_if<std::string>(&storage_)) {
    long long value = 0;
    const char* begin = s->data();
    const char* end = s->data() + s->size();
    if (begin != end && *begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    // The whole text must be consumed: "12" gives 12, while "12px", " 12", "" and numbers outside
    // long long give none.
    if (ec == std::errc() && ptr == end && begin != end) return value;
  }
  return std::nullopt;
}

bool DefaultsValue::boolValue() const {
  if (auto* b = std::get_if<bool>(&storage_)) return *b;
  if (auto* i = std::get_if<long long>(&storage_)) return *i != 0;
  if (auto* d = std::get_if<double>(&storage_)) return *d != 0 && !std::isnan(*d);
  if (auto* s = std::get_if<std::string>(&storage_)) {
    // Text is not read as a number here: "2" is false although integerValue gives 2.
    return *s == "1" || equalsIgnoringAsciiCase(*s, "true") || equalsIgnoringAsciiCase(*s, "yes");
  }
  return false;
}

// ---- UserDefaults ----------------------------------------------------------

UserDefaults::UserDefaults(std::filesystem::path file)
    : file_(std::move(file)), lastError_(std::make_shared<std::string>()) {}

UserDefaults UserDefaults::standard() {
  return UserDefaults(paths::standardDefaultsFile(bundleIdentifier()));
}

UserDefaults UserDefaults::suite(const std::string& name) {
  return UserDefaults(paths::groupDefaultsFile(name));
}

UserDefaults UserDefaults::atFile(std::filesystem::path file) { return UserDefaults(std::move(file)); }

std::optional<DefaultsValue> UserDefaults::object(const std::string& key) const {
  // The message sits behind a shared_ptr, so this const method can change it and copies of the
  // handle share it. Clearing it first lets callers tell a missing key from a failed read.
  lastError_->clear();
  Connection connection;
  if (Status s = openForReading(file_, connection); !s) {
    *lastError_ = s.message;
    return std::nullopt;
  }
  if (!connection.db) return std::nullopt;
  Statement statement;
  if (Status s = prepareRead(file_, connection, "SELECT type, value FROM defaults WHERE key = ?1",
                             statement);
      !s) {
    *lastError_ = s.message;
    return std::nullopt;
  }
  if (!statement.stmt) return std::nullopt;
  sqlite3_bind_text64(statement.stmt, 1, key.data(), key.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  int rc = sqlite3_step(statement.stmt);
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) {
    *lastError_ = describe(file_, connection.db);
    return std::nullopt;
  }
  std::optional<DefaultsValue> value = readRow(statement.stmt);
  if (!value) *lastError_ = "defaults " + file_.string() + ": malformed value of \"" + key + "\"";
  return value;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const {
  std::optional<DefaultsValue> value = object(key);
  if (!value || !value->isText()) return std::nullopt;
  return *value->text();
}

std::optional<long long> UserDefaults::integer(const std::string& key) const {
  std::optional<DefaultsValue> value = object(key);
  return value ? value->integerValue() : std::nullopt;
}

bool UserDefaults::boolean(const std::string& key) const {
  std::optional<DefaultsValue> value = object(key);
  return value && value->boolValue();
}

Status UserDefaults::set(const std::string& key, const DefaultsValue& value) const {
  return writeTransaction(file_, [&](sqlite3* db) {
    Statement statement;
    // The upsert replaces type and value together, so a key that changes from integer to text
    // never keeps a type that disagrees with its value.
    int rc = sqlite3_prepare_v2(
        db, "INSERT INTO defaults(key, type, value) VALUES(?1, ?2, ?3) "
            "ON CONFLICT(key) DO UPDATE SET type = excluded.type, value = excluded.value",
        -1, &statement.stmt, nullptr);
    const char* type = "string";
    if (rc == SQLITE_OK) {
      rc = sqlite3_bind_text64(statement.stmt, 1, key.data(), key.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
    }
    // Parameter 3 is bound before 2 because bindValue is what chooses the type name. That name is
    // a string literal, so SQLITE_STATIC can skip the copy.
    if (rc == SQLITE_OK) rc = bindValue(statement.stmt, 3, value, type);
    if (rc == SQLITE_OK) rc = sqlite3_bind_text(statement.stmt, 2, type, -1, SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement.stmt);
    return rc == SQLITE_DONE ? Status::success() : Status::failure(describe(file_, db), rc);
  });
}

// Removing an absent key succeeds, since DELETE ends with SQLITE_DONE either way. Like the other
// writes, it creates the file and table when they are missing.
Status UserDefaults::remove(const std::string& key) const {
  return writeTransaction(file_, [&](sqlite3* db) {
    Statement statement;
    int rc = sqlite3_prepare_v2(db, "DELETE FROM defaults WHERE key = ?1", -1, &statement.stmt,
                                nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_bind_text64(statement.stmt, 1, key.data(), key.size(), SQLITE_TRANSIENT,
                               SQLITE_UTF8);
    }
    if (rc == SQLITE_OK) rc = sqlite3_step(statement.stmt);
    return rc == SQLITE_DONE ? Status::success() : Status::failure(describe(file_, db), rc);
  });
}

Status UserDefaults::removeAll() const {
  return writeTransaction(file_, [&](sqlite3* db) { return execute(db, file_, "DELETE FROM defaults"); });
}

// Without a file, table or rows the result is an empty dictionary; none means the read failed. A
// malformed row causes neither: it is left out, the scan goes on, and lastError names the last
// such key.
std::optional<DefaultsDictionary> UserDefaults::dictionaryRepresentation() const {
  lastError_->clear();
  DefaultsDictionary all;
  Connection connection;
  if (Status s = openForReading(file_, connection); !s) {
    *lastError_ = s.message;
    return std::nullopt;
  }
  if (!connection.db) return all;
  Statement statement;
  // The key is selected last so that type and value keep the columns readRow expects.
  if (Status s = prepareRead(file_, connection, "SELECT type, value, key FROM defaults", statement);
      !s) {
    *lastError_ = s.message;
    return std::nullopt;
  }
  if (!statement.stmt) return all;
  int rc;
  while ((rc = sqlite3_step(statement.stmt)) == SQLITE_ROW) {
    const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(statement.stmt, 2));
    std::string name(key ? key : "", key ? sqlite3_column_bytes(statement.stmt, 2) : 0);
    if (std::optional<DefaultsValue> value = readRow(statement.stmt)) {
      all.emplace(std::move(name), std::move(*value));
    } else {
      *lastError_ = "defaults " + file_.string() + ": malformed value of \"" + name + "\"";
    }
  }
  if (rc != SQLITE_DONE) {
    *lastError_ = describe(file_, connection.db);
    return std::nullopt;
  }
  return all;
}

}  // namespace mensaro::foundation
