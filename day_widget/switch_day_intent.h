#pragma once
// The switch-day intents of the day widget's arrow buttons. Each steps the
// selected day of its family's DayHolder one calendar day forward (next true)
// or back, and marks the holder so the timeline request that follows keeps
// the moved day. A switch within 0.1 s of the previous one of the same family
// is ignored as a move (the guard is cleared by a task on the main queue, on
// the dispatch clock), though it still marks the holder.
//
// Intents are plain values. perform() is called on the extension's main
// thread (the serve loop) and completes before it returns.

#include <functional>
#include <optional>
#include <string>

namespace mensaro::day_widget {

// Steps dayHolder(named: family) by one calendar day unless a switch is under
// way; false when the guard ignored it.
bool switchDay(bool next, const std::string& family);

// The intents' shared settings.
inline constexpr const char* kSwitchDayTitle = "Switch Day";
inline constexpr const char* kSwitchDayParameterTitle = "day";

template <const char* Family, const char* TypeName>
struct SwitchDayIntent {
  static constexpr const char* typeName = TypeName;
  static constexpr const char* title = kSwitchDayTitle;
  static constexpr const char* family = Family;

  // The parameter "next" (titled "day"); without a value until set.
  std::optional<bool> next;

  SwitchDayIntent() = default;
  explicit SwitchDayIntent(bool next) : next(next) {}

  // switchDay(next, family), then marks the family's holder; an intent
  // without a value for its parameter does nothing. Returns the empty result;
  // `moved` (when given) learns whether the day moved.
  void perform(const std::function<void()>& completion = {}, bool* moved = nullptr) const;
};

inline constexpr char kMediumFamily[] = "medium";
inline constexpr char kLargeFamily[] = "large";
inline constexpr char kMediumSwitchDayIntentName[] = "MediumSwitchDayIntent";
inline constexpr char kLargeSwitchDayIntentName[] = "LargeSwitchDayIntent";

using MediumSwitchDayIntent = SwitchDayIntent<kMediumFamily, kMediumSwitchDayIntentName>;
using LargeSwitchDayIntent = SwitchDayIntent<kLargeFamily, kLargeSwitchDayIntentName>;

// Marks the family's holder after a switch (shared by both intents).
void markDayAction(const std::string& family);

template <const char* Family, const char* TypeName>
void SwitchDayIntent<Family, TypeName>::perform(const std::function<void()>& completion,
                                                bool* moved) const {
  const bool stepped = next && switchDay(*next, family);
  if (next) markDayAction(family);
  if (moved) *moved = stepped;
  if (completion) completion();
}

}  // namespace mensaro::day_widget
