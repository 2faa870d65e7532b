#pragma once
// The small result of an operation that can fail for a reason outside the
// program (a file, a database): ok, or one clear message. Nothing in the
// platform layer throws across its public functions.

#include <string>
#include <utility>

namespace mensaro::foundation {

struct Status {
  bool ok = true;
  int code = 0;          // errno or the library's own code, 0 when unknown
  std::string message;   // one line, names what failed

  static Status success() { return {}; }
  static Status failure(std::string message, int code = 0) {
    return Status{false, code, std::move(message)};
  }
  explicit operator bool() const { return ok; }
};

}  // namespace mensaro::foundation
