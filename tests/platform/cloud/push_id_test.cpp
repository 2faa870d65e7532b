/*
 * Checks that push ids are 20 characters long, with the time in the first 8 and a random part in
 * the last 12, and that they sort as strings in creation order. Order must hold within one
 * millisecond and when the clock steps back, so a generator depends on the id it gave before. The
 * last test checks the same for pushId, which takes its time from the installed dispatcher.
 */
#include "platform/cloud/push_id.h"

#include "platform/dispatch/manual_dispatcher.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mensaro::cloud {
namespace {

// Reads the first 8 characters as base-64 digits, most significant first; 1000 ends in digits 15
// and 40, as 15 * 64 + 40. The id needs at least 8 characters, all from the alphabet.
std::int64_t decodeTime(const std::string& id) {
  std::int64_t t = 0;
  for (int i = 0; i < 8; ++i) t = t * 64 + (std::string(kPushIdAlphabet).find(id[i]));
  return t;
}

TEST(PushIdTest, AlphabetIsInByteOrder) {
  std::string alphabet = kPushIdAlphabet;
  ASSERT_EQ(alphabet.size(), 64u);
  for (size_t i = 1; i < alphabet.size(); ++i) EXPECT_LT(alphabet[i - 1], alphabet[i]);
}

TEST(PushIdTest, KeysCarryTheTimeAndSortInCreationOrder) {
  int r = 0;
  PushIdGenerator generator([&] { return (r += 17) % 64; });
  // Same millisecond, the clock stepping back, and moving on again.
  const std::int64_t times[] = {1704276000000, 1704276000000, 1704276000000, 1704275999000,
                                1704276000001, 1704276000001, 0};
  std::string previous;
  for (std::int64_t t : times) {
    std::string id = generator.next(t);
    ASSERT_EQ(id.size(), 20u);
    for (char c : id) EXPECT_NE(std::string(kPushIdAlphabet).find(c), std::string::npos);
    EXPECT_GT(id, previous) << "at " << t;
    // The encoded time may run ahead of the clock but not fall behind the previous id: for t = 0
    // it stays at 1704276000001 or later.
    EXPECT_GE(decodeTime(id), std::max<std::int64_t>(t, decodeTime(previous.empty() ? id : previous)));
    previous = id;
  }
  EXPECT_EQ(decodeTime(generator.next(1704276000500)), 1704276000500);
}

TEST(PushIdTest, AnOverflowingRandomPartCarriesIntoTheTime) {
  PushIdGenerator generator([] { return 63; });  // the largest random part
  std::string first = generator.next(1000);
  EXPECT_EQ(first.substr(8), std::string(12, 'z'));
  std::string second = generator.next(1000);
  EXPECT_GT(second, first);
  // Twelve digits of 63 cannot grow, so they wrap to '-', the zero digit, and the time goes from
  // 1000 to 1001.
  EXPECT_EQ(decodeTime(second), 1001);
  EXPECT_EQ(second.substr(8), std::string(12, '-'));
  // The clock catching up with the carried time still sorts after.
  EXPECT_GT(generator.next(1001), second);
}

TEST(PushIdTest, ProcessKeysFollowTheDispatchClockAndNeverRepeat) {
  auto& clock = dispatch::ManualDispatcher::install();
  std::set<std::string> seen;
  std::string previous;
  for (int i = 0; i < 2000; ++i) {
    // From here the clock is an hour behind ids already given out, yet order must hold.
    if (i == 1000) clock.setNow(clock.now() - std::chrono::hours(1));
    std::string id = pushId();
    EXPECT_TRUE(seen.insert(id).second);
    EXPECT_GT(id, previous);
    previous = id;
  }
  EXPECT_GE(decodeTime(previous),
            std::chrono::duration_cast<std::chrono::milliseconds>(
                dispatch::ManualDispatcher::defaultStart().time_since_epoch())
                .count());
}

}  // namespace
}  // namespace mensaro::cloud
