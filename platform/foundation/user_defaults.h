#pragma once
// User defaults: a suite of typed values by key, kept in a SQLite database (one
// row per key) so that every read sees the last write of any process and
// writers of different keys never lose each other's updates.
//
// UserDefaults::standard() is the running process's own suite,
// UserDefaults::suite(name) an app group's shared one. Instances are cheap
// handles; every call opens its own connection (WAL, waiting for a busy
// database) and may be made from any thread. A suite that cannot be opened or read answers "no value" and reports
// why through lastError(); writes then return a failed Status.

#include "platform/foundation/status.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mensaro::foundation {

class DefaultsValue;
using DefaultsArray = std::vector<DefaultsValue>;
using DefaultsDictionary = std::map<std::string, DefaultsValue>;
struct DefaultsData {
  std::vector<std::uint8_t> bytes;
  bool operator==(const DefaultsData&) const = default;
};

class DefaultsValue {
 public:
  using Storage = std::variant<std::string, long long, bool, double, DefaultsData,
                               DefaultsArray, DefaultsDictionary>;
  DefaultsValue() : storage_(std::string()) {}
  DefaultsValue(std::string text) : storage_(std::move(text)) {}
  DefaultsValue(const char* text) : storage_(std::string(text)) {}
  DefaultsValue(long long integer) : storage_(integer) {}
  DefaultsValue(int integer) : storage_(static_cast<long long>(integer)) {}
  DefaultsValue(bool flag) : storage_(flag) {}
  DefaultsValue(double real) : storage_(real) {}
  DefaultsValue(DefaultsData data) : storage_(std::move(data)) {}
  DefaultsValue(DefaultsArray array) : storage_(std::move(array)) {}
  DefaultsValue(DefaultsDictionary dictionary) : storage_(std::move(dictionary)) {}

  const Storage& storage() const { return storage_; }
  bool isText() const { return std::holds_alternative<std::string>(storage_); }
  const std::string* text() const { return std::get_if<std::string>(&storage_); }
  // Integer reading: integers as they are, Booleans as 0/1, reals truncated,
  // texts holding a decimal integer; otherwise none.
  std::optional<long long> integerValue() const;
  // Boolean reading: Booleans, non-zero numbers, texts "1"/"true"/"yes".
  bool boolValue() const;

  bool operator==(const DefaultsValue&) const = default;

 private:
  Storage storage_;
};

class UserDefaults {
 public:
  static UserDefaults standard();
  static UserDefaults suite(const std::string& name);
  // A suite kept in the given file (tests, tools).
  static UserDefaults atFile(std::filesystem::path file);

  std::optional<DefaultsValue> object(const std::string& key) const;
  bool hasValue(const std::string& key) const { return object(key).has_value(); }
  // The value only when it is text.
  std::optional<std::string> string(const std::string& key) const;
  std::optional<long long> integer(const std::string& key) const;
  bool boolean(const std::string& key) const;

  Status set(const std::string& key, const DefaultsValue& value) const;
  Status remove(const std::string& key) const;
  // Removes every key of the suite.
  Status removeAll() const;
  std::optional<DefaultsDictionary> dictionaryRepresentation() const;

  // Why the last read of this handle answered "no value" although one may
  // exist (the database is corrupt or unreadable, or the stored value is
  // malformed); empty after a good read. The handle keeps one message, so use
  // a handle from one thread at a time (handles are cheap: make one each).
  const std::string& lastError() const { return *lastError_; }
  const std::filesystem::path& file() const { return file_; }

 private:
  explicit UserDefaults(std::filesystem::path file);
  std::filesystem::path file_;
  std::shared_ptr<std::string> lastError_;
};

}  // namespace mensaro::foundation
