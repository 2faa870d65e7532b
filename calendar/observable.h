#pragma once
// Observable fields for the system's reference types (the week model, the
// shopping counter). An ObservableObject tells its observers before any of its
// Published fields changes; a Published<T> is a field that reads like a T and
// notifies its owner on every assignment.
//
// Both are owned by the object that declares them and are neither copied nor
// moved. Observers run on the thread that assigns; callers confine an object
// to one thread (the main queue for the week model).

#include <functional>
#include <map>
#include <ostream>
#include <utility>

namespace mensaro::calendar {

class ObservableObject {
 public:
  using Observer = std::function<void()>;
  ObservableObject() = default;
  ObservableObject(const ObservableObject&) = delete;
  ObservableObject& operator=(const ObservableObject&) = delete;

  // Registers an observer; the token removes it again.
  int addWillChangeObserver(Observer observer) {
    const int token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
  }
  void removeWillChangeObserver(int token) { observers_.erase(token); }
  // Tells every observer that a published field is about to change.
  void objectWillChange() const {
    for (const auto& [token, observer] : observers_) observer();
  }

 private:
  std::map<int, Observer> observers_;
  int nextToken_ = 1;
};

template <typename T>
class Published {
 public:
  Published(const ObservableObject& owner, T initial) : owner_(owner), value_(std::move(initial)) {}
  Published(const Published&) = delete;
  Published& operator=(const Published&) = delete;

  Published& operator=(T value) {
    owner_.objectWillChange();
    value_ = std::move(value);
    return *this;
  }
  const T& get() const { return value_; }
  operator const T&() const { return value_; }  // NOLINT: reads like the field

  friend bool operator==(const Published& a, const T& b) { return a.value_ == b; }
  friend std::ostream& operator<<(std::ostream& out, const Published& p) {
    if constexpr (requires { out << p.value_; }) {
      return out << p.value_;
    } else {
      return out << "(value)";
    }
  }

 private:
  const ObservableObject& owner_;
  T value_;
};

}  // namespace mensaro::calendar
