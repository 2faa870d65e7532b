#pragma once
// A value of the cloud tree: nothing (null), a text, a whole number, or a map
// from keys to further values. A plain value type: copy it, compare it, keep it
// anywhere; no thread restrictions beyond those of any std container.
//
// A map that holds nothing but null children stands for no value: the tree
// stores no empty places, so such a map reads back as null.

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace mensaro::cloud {

class CloudValue {
 public:
  using Map = std::map<std::string, CloudValue>;
  enum class Kind { null, text, integer, map };

  CloudValue() = default;
  CloudValue(std::string text) : data_(std::move(text)) {}
  CloudValue(const char* text) : data_(std::string(text)) {}
  CloudValue(std::int64_t number) : data_(number) {}
  CloudValue(int number) : data_(std::int64_t{number}) {}
  CloudValue(Map map) : data_(std::move(map)) {}

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isNull() const { return kind() == Kind::null; }
  bool isText() const { return kind() == Kind::text; }
  bool isInteger() const { return kind() == Kind::integer; }
  bool isMap() const { return kind() == Kind::map; }

  // The held value, or nullptr when the value is of another kind.
  const std::string* text() const { return std::get_if<std::string>(&data_); }
  const std::int64_t* integer() const { return std::get_if<std::int64_t>(&data_); }
  const Map* map() const { return std::get_if<Map>(&data_); }
  Map* map() { return std::get_if<Map>(&data_); }

  // The child at `key` of a map, or nullptr (also for other kinds).
  const CloudValue* find(const std::string& key) const;

  // True when nothing would be stored: null, or a map whose children are all
  // empty in turn.
  bool isEmpty() const;

  friend bool operator==(const CloudValue&, const CloudValue&) = default;

 private:
  std::variant<std::monostate, std::string, std::int64_t, Map> data_;
};

}  // namespace mensaro::cloud
