/*
 * Makes each key from a generator's last time and its twelve stored base-64 digits, drawing fresh
 * digits for a later millisecond and otherwise counting the stored ones up.
 */
#include "platform/cloud/push_id.h"

#include "platform/dispatch/dispatch.h"

#include <mutex>
#include <random>

namespace mensaro::cloud {

PushIdGenerator::PushIdGenerator(std::function<int()> random) : random_(std::move(random)) {}

PushIdGenerator::PushIdGenerator()
    : random_([engine = std::mt19937_64(std::random_device{}())]() mutable {
        return static_cast<int>(engine() % 64);
      }) {}

std::string PushIdGenerator::next(std::int64_t nowMilliseconds) {
  if (nowMilliseconds > lastTime_) {
    lastTime_ = nowMilliseconds;
    for (int& digit : lastRandom_) digit = random_() & 63;
  } else {
    // Same millisecond, or the clock stepped back: keep the last time and count
    // up; an overflowing random part carries into the time.
    int i = static_cast<int>(lastRandom_.size()) - 1;
    while (i >= 0 && lastRandom_[i] == 63) lastRandom_[i--] = 0;
    if (i >= 0) {
      ++lastRandom_[i];
    } else {
      // All twelve digits were 63 and are now 0: time 1000 becomes 1001, and later calls at 1000
      // or 1001 count on from there.
      ++lastTime_;
    }
  }
  std::string id(20, '-');
  std::int64_t t = lastTime_;
  // Filled from the right, six bits at a time: a time of 65 is the digits 1 and 1, so the part
  // reads "------00".
  for (int i = 7; i >= 0; --i) {
    id[i] = kPushIdAlphabet[t & 63];
    t >>= 6;
  }
  for (size_t i = 0; i < lastRandom_.size(); ++i) id[8 + i] = kPushIdAlphabet[lastRandom_[i]];
  return id;
}

std::string pushId() {
  static std::mutex mutex;
  static PushIdGenerator generator;
  std::int64_t now = dispatch::nowMilliseconds();
  std::lock_guard lock(mutex);
  return generator.next(now);
}

}  // namespace mensaro::cloud
