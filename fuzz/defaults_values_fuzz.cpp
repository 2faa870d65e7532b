// Fuzz target for the values a defaults suite hands back. A suite is a SQLite
// file that every process of the app group writes, so a stored row may hold
// anything: the first input byte picks the row's type (the seven the suites
// write, or an unknown one), the rest is its value, stored as a blob. Every
// read must answer a value or none, never crash, and set what it read back.

#include "platform/foundation/user_defaults.h"

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace mensaro::foundation;

namespace {

const char* const kTypes[] = {"string", "integer", "boolean", "real",
                              "data",   "array",   "dictionary", "unknown"};

const std::filesystem::path& suiteFile() {
  static const std::filesystem::path file = [] {
    char pattern[] = "/tmp/mensaro-defaults-fuzz-XXXXXX";
    const char* dir = ::mkdtemp(pattern);
    std::filesystem::path path = std::filesystem::path(dir ? dir : "/tmp") / "Preferences.sqlite";
    if (!UserDefaults::atFile(path).set("key", "created")) std::abort();
    return path;
  }();
  return file;
}

void storeRow(const char* type, const std::uint8_t* data, std::size_t size) {
  sqlite3* db = nullptr;
  if (sqlite3_open(suiteFile().c_str(), &db) != SQLITE_OK) std::abort();
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "UPDATE defaults SET type = ?1, value = ?2 WHERE key = 'key'", -1, &stmt,
                     nullptr);
  sqlite3_bind_text(stmt, 1, type, -1, SQLITE_STATIC);
  sqlite3_bind_blob(stmt, 2, data, static_cast<int>(size), SQLITE_STATIC);
  if (sqlite3_step(stmt) != SQLITE_DONE) std::abort();
  sqlite3_finalize(stmt);
  sqlite3_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  storeRow(kTypes[data[0] % 8], data + 1, size - 1);
  const UserDefaults suite = UserDefaults::atFile(suiteFile());
  const std::optional<DefaultsValue> value = suite.object("key");
  suite.string("key");
  suite.integer("key");
  suite.boolean("key");
  suite.dictionaryRepresentation();
  if (!value) return 0;
  value->integerValue();
  value->boolValue();
  // What was read is a value the suite can store again, and reads back equal.
  if (!suite.set("copy", *value)) __builtin_trap();
  const std::optional<DefaultsValue> copy = suite.object("copy");
  if (!copy) __builtin_trap();
  const bool comparable = *value == *value;  // not so with a NaN inside
  if (comparable && !(*copy == *value)) __builtin_trap();
  return 0;
}
