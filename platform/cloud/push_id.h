#pragma once
// Push ids: 20-character keys that sort, byte by byte, in the order they were
// made. 8 characters of milliseconds since 1970 and 12 random characters, all
// from a 64-character alphabet in byte order. Within one millisecond the random
// part is incremented; a clock that steps back keeps the last time used, and a
// random part that overflows carries into the time part, so a generator never
// repeats a key or makes one that sorts before an earlier one.
//
// PushIdGenerator is not synchronised; pushId() uses one process-wide generator
// under a lock and may be called from any thread.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace mensaro::cloud {

inline constexpr char kPushIdAlphabet[] =
    "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";

class PushIdGenerator {
 public:
  // `random` returns a fresh value 0..63 per call.
  explicit PushIdGenerator(std::function<int()> random);
  PushIdGenerator();  // random from the system's random device

  // The next key at `nowMilliseconds`.
  std::string next(std::int64_t nowMilliseconds);

 private:
  std::function<int()> random_;
  std::int64_t lastTime_ = -1;
  std::array<int, 12> lastRandom_{};
};

// The next key of the process, at dispatch::nowMilliseconds().
std::string pushId();

}  // namespace mensaro::cloud
