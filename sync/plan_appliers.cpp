// Appliers of the plan kinds: "FULL", "INITIAL", "WEEKPLANMODIF",
// "SNACKPLANMODIF", "EXTRASMODIF", "NOTES" and "RULESMODIF".

#include "sync/appliers.h"

#include "sync/applier_parsing.h"
#include "sync/payload_text.h"
#include "store/field_codec.h"
#include "store/pricing.h"
#include "store/week_keys.h"
#include "store/lowercase_key.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

namespace mensaro::sync {

using store::decodeField;
using store::parseStrictInteger;
using store::Row;
using store::TextList;

namespace {

constexpr size_t kSlotsPerWeek = 21;
constexpr size_t kDaysPerWeek = 7;
constexpr size_t kNoteTexts = 8;  // a "NOTES" line carries fields 1 to 8
constexpr std::string_view kClearText = "###";

const std::vector<SectionMarker>& fullMarkers() {
  static const std::vector<SectionMarker> markers = {
      {"Snack+", SectionFollows::weekKeyedLines},
      {"SnackDetail+", SectionFollows::weekKeyedLines},
      {"WeekPlan+", SectionFollows::weekKeyedLines},
  };
  return markers;
}

const std::vector<SectionMarker>& initialMarkers() {
  static const std::vector<SectionMarker> markers = {
      {"Snack+", SectionFollows::weekKeyedLines},
      {"SnackDetail+", SectionFollows::weekKeyedLines},
      {"WeekPlan+", SectionFollows::weekKeyedLines},
      {"Rules+", SectionFollows::anyLines},
      {"ShoppingItems+", SectionFollows::anyLines},
      {"Stores+", SectionFollows::anyLines},
      {"FridgeItems+", SectionFollows::lastSection},
  };
  return markers;
}

void padTo(TextList& texts, size_t size) {
  if (texts.size() < size) texts.resize(size);
}

// Text after `prefix` when `line` starts with it and is longer.
std::optional<std::string_view> restAfter(std::string_view line, std::string_view prefix) {
  if (line.size() <= prefix.size() || !line.starts_with(prefix)) return std::nullopt;
  return line.substr(prefix.size());
}

// "key<sep>rest" → key and rest; nothing when there is no separator or the key
// is not an integer.
std::optional<std::pair<long long, std::string_view>> keyAndRest(std::string_view text, char sep) {
  size_t at = text.find(sep);
  if (at == std::string_view::npos) return std::nullopt;
  auto key = parseStrictInteger(text.substr(0, at));
  if (!key) return std::nullopt;
  return std::make_pair(*key, text.substr(at + 1));
}

}  // namespace

bool carriesFullState(std::string_view payload) {
  return splitSections(payload, "Extra+", fullMarkers()).has_value();
}

bool carriesInitialState(std::string_view payload) {
  return splitSections(payload, "Extra+", initialMarkers()).has_value();
}

void applyFullState(std::string_view payload, MealPlan& store, long long senderFirstDay) {
  auto sections = splitSections(payload, "Extra+", fullMarkers());
  if (!sections) return;  // a marker is missing or out of order: nothing changes
  const long long from = usableFirstDay(senderFirstDay, store);

  // The payload replaces these whole: they are let go before it is parsed,
  // so that a catch-up never holds the old and the new week plan at once.
  store.mealPlan.clear();
  store.detailPlan.clear();
  store.extras = TextList();
  store.extraDetails = TextList();
  store.snackPlan.clear();
  store.snackPlanDetail.clear();

  // Parse what the payload carries into a temporary store and re-key only
  // that, so the receiver's own week-keyed texts (daily notes) stay in place.
  MealPlan incoming;
  parseWeekPlanLines((*sections)[3], incoming.mealPlan, incoming.detailPlan);
  parseReserveLines((*sections)[0], incoming.extras, incoming.extraDetails);
  parseSnackLines((*sections)[1], incoming.snackPlan);
  parseSnackLines((*sections)[2], incoming.snackPlanDetail);
  rekeyTemporary(incoming, from, store.firstDateOfWeek);

  store.mealPlan = std::move(incoming.mealPlan);
  store.detailPlan = std::move(incoming.detailPlan);
  store.extras = std::move(incoming.extras);
  store.extraDetails = std::move(incoming.extraDetails);
  store.snackPlan = std::move(incoming.snackPlan);
  store.snackPlanDetail = std::move(incoming.snackPlanDetail);
}

void applyInitialState(std::string_view payload, MealPlan& store, long long senderFirstDay) {
  auto sections = splitSections(payload, "Extra+", initialMarkers());
  if (!sections) return;
  const long long from = usableFirstDay(senderFirstDay, store);
  const auto& s = *sections;

  MealPlan incoming;
  parseReserveLines(s[0], incoming.extras, incoming.extraDetails);
  parseSnackLines(s[1], incoming.snackPlan);
  parseSnackLines(s[2], incoming.snackPlanDetail);
  parseWeekPlanLines(s[3], incoming.mealPlan, incoming.detailPlan);
  parseRuleLines(s[4], incoming.mealRules);
  parseShoppingRows(s[5], incoming.shoppingList, nullptr);
  parseStoreLines(s[6], incoming.stores);
  parseFridgeRows(s[7], incoming.fridgeList);
  rekeyTemporary(incoming, from, store.firstDateOfWeek);

  // Week plan: fill the empty slots of weeks the store has, take other weeks
  // whole. Only weeks of the incoming meal plan merge: a re-key may carry a
  // detail alone into a neighbouring week, and merging that week would pad it
  // with empty texts. For the same reason a slot whose incoming meal and
  // detail are both empty changes nothing (when the sender's week was split
  // over two weeks here, it is padding the sender never sent).
  for (auto& [key, inMeals] : incoming.mealPlan) {
    padTo(inMeals, kSlotsPerWeek);
    auto inDetails = incoming.detailPlan.find(key);
    auto stored = store.mealPlan.find(key);
    if (stored == store.mealPlan.end()) {
      store.mealPlan[key] = std::move(inMeals);
      if (inDetails != incoming.detailPlan.end()) store.detailPlan[key] = inDetails->second;
      continue;
    }
    TextList& meals = stored->second;
    padTo(meals, kSlotsPerWeek);
    TextList* details = nullptr;
    if (inDetails != incoming.detailPlan.end()) {
      details = &store.detailPlan[key];
      padTo(*details, kSlotsPerWeek);
      padTo(inDetails->second, kSlotsPerWeek);
    }
    for (size_t slot = 0; slot < kSlotsPerWeek; ++slot) {
      if (!meals[slot].empty()) continue;
      const bool detailSent = details && !inDetails->second[slot].empty();
      if (inMeals[slot].empty() && !detailSent) continue;
      meals[slot] = inMeals[slot];
      if (details) (*details)[slot] = inDetails->second[slot];
    }
  }

  // Snacks: fill missing or empty snack texts (their details follow them);
  // weeks the store lacks are taken whole.
  for (auto& [key, inWeek] : incoming.snackPlan) {
    auto inDetailWeek = incoming.snackPlanDetail.find(key);
    auto stored = store.snackPlan.find(key);
    if (stored == store.snackPlan.end()) {
      store.snackPlan[key] = inWeek;
      if (inDetailWeek != incoming.snackPlanDetail.end()) {
        store.snackPlanDetail[key] = inDetailWeek->second;
      }
      continue;
    }
    for (const auto& [snackKey, text] : inWeek) {
      auto storedText = stored->second.find(snackKey);
      if (storedText != stored->second.end() && !storedText->second.empty()) continue;
      stored->second[snackKey] = text;
      const std::string* inDetail = nullptr;
      if (inDetailWeek != incoming.snackPlanDetail.end()) {
        auto found = inDetailWeek->second.find(snackKey);
        if (found != inDetailWeek->second.end()) inDetail = &found->second;
      }
      if (inDetail) {
        store.snackPlanDetail[key][snackKey] = *inDetail;
      } else if (auto week = store.snackPlanDetail.find(key); week != store.snackPlanDetail.end()) {
        week->second.erase(snackKey);
      }
    }
  }

  // Reserve dishes the store lacks.
  {
    std::unordered_set<std::string> held(store.extras.begin(), store.extras.end());
    padTo(store.extraDetails, store.extras.size());
    for (size_t i = 0; i < incoming.extras.size(); ++i) {
      if (!held.insert(incoming.extras[i]).second) continue;
      store.extras.push_back(incoming.extras[i]);
      store.extraDetails.push_back(incoming.extraDetails[i]);
    }
  }

  // Rules not already held.
  {
    std::set<Row> held;
    for (const Row& rule : store.mealRules) {
      if (rule.size() == 8) held.insert(rule);
    }
    for (Row& rule : incoming.mealRules) {
      if (held.insert(rule).second) store.mealRules.push_back(std::move(rule));
    }
  }

  // Shopping and fridge rows whose name the store lacks; stores it lacks.
  auto appendNewRows = [](store::Rows& target, store::Rows& rows, const MealPlan* priced) {
    std::unordered_set<std::string> names;
    for (const Row& row : target) names.insert(row.empty() ? std::string() : row[0]);
    for (Row& row : rows) {
      if (row.empty() || !names.insert(row[0]).second) continue;
      target.push_back(priced ? priced->priceItem(std::move(row)) : std::move(row));
    }
  };
  appendNewRows(store.shoppingList, incoming.shoppingList, &store);
  appendNewRows(store.fridgeList, incoming.fridgeList, nullptr);
  {
    std::unordered_set<std::string> held(store.stores.begin(), store.stores.end());
    for (std::string& name : incoming.stores) {
      if (held.insert(name).second) store.stores.push_back(std::move(name));
    }
  }
}

void applyWeekPlanChanges(std::string_view payload, MealPlan& store, long long senderFirstDay) {
  const long long from = usableFirstDay(senderFirstDay, store);
  MealPlan incoming;
  forEachLine(payload, [&](std::string_view line) {
    store::WeekTexts* target = nullptr;
    std::optional<std::string_view> rest;
    if ((rest = restAfter(line, "WeekPlan+"))) {
      target = &incoming.mealPlan;
    } else if ((rest = restAfter(line, "WeekPlanDetail+"))) {
      target = &incoming.detailPlan;
    } else {
      return;
    }
    auto keyed = keyAndRest(*rest, '+');
    if (!keyed) return;
    TextList texts(kSlotsPerWeek);
    Fields fields(keyed->second);
    for (size_t i = 0; i < kSlotsPerWeek && !fields.atEnd(); ++i) {
      texts[i] = decodeField(fields.nextOrEmpty());
    }
    (*target)[keyed->first] = std::move(texts);
  });
  // Detail lines of weeks without a week-plan line are ignored.
  std::erase_if(incoming.detailPlan,
                [&](const auto& entry) { return !incoming.mealPlan.contains(entry.first); });
  rekeyTemporary(incoming, from, store.firstDateOfWeek);

  // After a re-key a week's changes may reach a neighbouring week through its
  // meals or only through its details: merge the weeks of both maps.
  std::set<long long> weekKeys;
  for (const auto& [key, _] : incoming.mealPlan) weekKeys.insert(key);
  for (const auto& [key, _] : incoming.detailPlan) weekKeys.insert(key);
  auto mergeInto = [](TextList& stored, const TextList* changes) {
    padTo(stored, kSlotsPerWeek);
    if (!changes) return;
    for (size_t slot = 0; slot < kSlotsPerWeek && slot < changes->size(); ++slot) {
      const std::string& text = (*changes)[slot];
      if (text.empty()) continue;
      stored[slot] = (text == kClearText) ? std::string() : text;
    }
  };
  for (long long key : weekKeys) {
    auto meals = incoming.mealPlan.find(key);
    auto details = incoming.detailPlan.find(key);
    mergeInto(store.mealPlan[key], meals == incoming.mealPlan.end() ? nullptr : &meals->second);
    mergeInto(store.detailPlan[key],
              details == incoming.detailPlan.end() ? nullptr : &details->second);
  }
}

void applySnackPlanChanges(std::string_view payload, MealPlan& store, long long senderFirstDay) {
  const long long from = usableFirstDay(senderFirstDay, store);
  store::SnackPlan additions, removals, detailAdditions, detailRemovals;
  forEachLine(payload, [&](std::string_view line) {
    store::SnackPlan* target = nullptr;
    char sep = '+';
    std::optional<std::string_view> rest;
    if ((rest = restAfter(line, "Snack+"))) {
      target = &additions;
    } else if ((rest = restAfter(line, "Snack-"))) {
      target = &removals, sep = '-';
    } else if ((rest = restAfter(line, "SnackDetail+"))) {
      target = &detailAdditions;
    } else if ((rest = restAfter(line, "SnackDetail-"))) {
      target = &detailRemovals, sep = '-';
    } else {
      return;
    }
    auto keyed = keyAndRest(*rest, sep);
    if (!keyed) return;
    Fields fields(keyed->second);
    std::string_view snackKey = fields.nextOrEmpty();
    auto text = fields.next();
    if (!text) return;  // fewer than two fields
    (*target)[keyed->first][decodeField(snackKey)] = decodeField(*text);
  });

  const long long to = store.firstDateOfWeek;
  if (from != to && from >= -1 && from <= 6 && to >= -1 && to <= 6) {
    const int shift = store::weekShift(from, to);
    additions = store::shiftSnackDays(additions, shift);
    removals = store::shiftSnackDays(removals, shift);
    detailAdditions = store::shiftSnackDays(detailAdditions, shift);
    detailRemovals = store::shiftSnackDays(detailRemovals, shift);
  }

  auto remove = [](store::SnackPlan& stored, const store::SnackPlan& listed) {
    for (const auto& [key, entries] : listed) {
      auto week = stored.find(key);
      if (week == stored.end()) continue;
      for (const auto& [snackKey, text] : entries) {
        auto found = week->second.find(snackKey);
        if (found != week->second.end() && found->second == text) week->second.erase(found);
      }
    }
  };
  auto add = [](store::SnackPlan& stored, store::SnackPlan& listed) {
    for (auto& [key, entries] : listed) {
      auto& week = stored[key];
      for (auto& [snackKey, text] : entries) week[snackKey] = std::move(text);
    }
  };
  remove(store.snackPlan, removals);
  remove(store.snackPlanDetail, detailRemovals);
  add(store.snackPlan, additions);
  add(store.snackPlanDetail, detailAdditions);
}

void applyExtrasChanges(std::string_view payload, MealPlan& store) {
  // Removals take the first position of a name. The positions of every name
  // are kept in ascending sets and removed entries are only marked, so a long
  // payload never rescans the list.
  TextList& extras = store.extras;
  TextList& details = store.extraDetails;
  padTo(details, extras.size());
  std::vector<bool> removed(extras.size(), false);
  std::unordered_map<std::string, std::set<size_t>> positions;
  for (size_t i = 0; i < extras.size(); ++i) positions[extras[i]].insert(i);

  forEachLine(payload, [&](std::string_view line) {
    if (auto rest = restAfter(line, "Extra+")) {
      Fields fields(*rest);
      std::string dish = decodeField(fields.nextOrEmpty());
      std::string detail = decodeField(fields.nextOrEmpty());
      positions[dish].insert(extras.size());
      extras.push_back(std::move(dish));
      details.push_back(std::move(detail));
      removed.push_back(false);
    } else if (auto rest = restAfter(line, "Extra-")) {
      Fields fields(*rest);
      auto found = positions.find(decodeField(fields.nextOrEmpty()));
      if (found == positions.end() || found->second.empty()) return;
      removed[*found->second.begin()] = true;
      found->second.erase(found->second.begin());
    }
  });

  size_t kept = 0;
  for (size_t i = 0; i < extras.size(); ++i) {
    if (removed[i]) continue;
    if (kept != i) {
      extras[kept] = std::move(extras[i]);
      details[kept] = std::move(details[i]);
    }
    ++kept;
  }
  extras.resize(kept);
  // Details beyond the dishes (a store that was out of step) stay where they were.
  details.erase(details.begin() + static_cast<long>(kept),
                details.begin() + static_cast<long>(removed.size()));
}

void applyNotes(std::string_view payload, MealPlan& store, long long senderFirstDay) {
  auto body = restAfter(payload, "Notes+");
  if (!body) return;  // the bare "Notes+" carries nothing
  const long long from = usableFirstDay(senderFirstDay, store);
  MealPlan incoming;
  forEachLine(*body, [&](std::string_view line) {
    if (line.find(';') == std::string_view::npos) return;
    Fields fields(line);
    auto key = parseStrictInteger(fields.nextOrEmpty());
    if (!key) return;
    TextList notes(kNoteTexts);
    for (size_t i = 0; i < kNoteTexts && !fields.atEnd(); ++i) {
      notes[i] = decodeField(fields.nextOrEmpty());
    }
    incoming.dailyNotes[*key] = std::move(notes);
  });
  rekeyTemporary(incoming, from, store.firstDateOfWeek);

  for (auto& [key, notes] : incoming.dailyNotes) {
    auto stored = store.dailyNotes.find(key);
    if (stored == store.dailyNotes.end()) {
      store.dailyNotes[key] = std::move(notes);
      continue;
    }
    padTo(stored->second, kDaysPerWeek);
    for (size_t day = 0; day < kDaysPerWeek && day < notes.size(); ++day) {
      if (stored->second[day].empty()) stored->second[day] = std::move(notes[day]);
    }
  }
}

void applyRules(std::string_view payload, MealPlan& store) {
  auto body = restAfter(payload, "Rules+");
  if (!body) return;
  store.mealRules.clear();
  parseRuleLines(*body, store.mealRules);
}

}  // namespace mensaro::sync
