/*
 * Renders a timeline entry as the widget's view tree and turns that tree into JSON for the host.
 * renderedView derives the environment from the request, and widgetContent builds the view and
 * puts the named background behind it. onAppear copies the entry into visualEntry, which is what
 * the header and both layouts read. The medium layout is fixed, while the large one builds several
 * versions of itself, from roomy to heavily shortened, and leaves the choice to firstThatFits.
 */
#include "day_widget/mensaro_widget_entry_view.h"

#include "calendar/my_date_picker.h"
#include "day_widget/day_holder.h"
#include "day_widget/switch_day_intent.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/calendar.h"
#include "platform/ui/bundle_assets.h"
#include "platform/ui/view_json_value.h"

#include <array>

namespace mensaro::day_widget {
namespace {

using namespace ui;

// Keys of the abbreviated month names in the strings tables.
const std::array<std::string, 12> kShortMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string localizedIn(const std::string& key, const std::string& language) {
  return calendar::MyDatePicker::localized(key, language);
}

template <typename Intent>
appintents::IntentValue switchDay(bool next) {
  return {Intent::typeName, {{"next", next}}};
}

}  // namespace

std::string DateFormatter::string(Time from) const {
  if (dateFormat.empty()) return "";
  const foundation::DateComponents c = foundation::Calendar::current().components(from);
  std::string out;
  const std::string& f = dateFormat;
  for (size_t i = 0; i < f.size();) {
    const char ch = f[i];
    if (ch == '\'') {  // quoted literal; '' is one quote
      size_t end = f.find('\'', i + 1);
      // An unclosed quote runs to the end of the format; i then lands past the size and the loop
      // ends.
      if (end == std::string::npos) end = f.size();
      out += end == i + 1 ? "'" : f.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
    // The length of a run of equal letters selects the form. For 5 March, "M" gives 3, "MM" gives
    // 03, "MMM" the text of the key "Mar" and "MMMM" that of "march"; "d" gives 5 and "dd" gives
    // 05. A weekday run gives the short name at any length.
    size_t run = 1;
    while (i + run < f.size() && f[i + run] == ch) ++run;
    if (ch == 'M') {
      const size_t month = static_cast<size_t>(c.month - 1) % 12;
      if (run >= 4) out += localizedIn(calendar::MyDatePicker::months[month], language_);
      else if (run == 3) out += localizedIn(kShortMonths[month], language_);
      else out += (run == 2 && c.month < 10 ? "0" : "") + std::to_string(c.month);
    } else if (ch == 'd') {
      out += (run >= 2 && c.day < 10 ? "0" : "") + std::to_string(c.day);
    } else if (ch == 'E') {
      out += abbreviatedWeekday(from, language_);
    } else {
      out.append(run, ch);
    }
    i += run;
  }
  return out;
}

std::string abbreviatedWeekday(Time of, const std::string& language) {
  // weekday: 1 Sunday … 7 Saturday; the keys are Monday first.
  const int weekday = foundation::Calendar::current().weekday(of);
  // Sunday (1) becomes 6 and Monday (2) becomes 0. Adding 5 instead of subtracting 2 keeps Sunday
  // from going negative before the remainder.
  const size_t index = static_cast<size_t>((weekday + 5) % 7);
  return localizedIn(calendar::MyDatePicker::shortWeekdays[index], language);
}

Mensaro_WidgetEntryView::Mensaro_WidgetEntryView(SimpleEntry entry, Environment environment,
                                                 std::string language)
    : widgetFamily(environment.widgetFamily),
      colorScheme(environment.colorScheme),
      entry(std::move(entry)),
      visualEntry(placeholderEntry()),
      dateFormatter(std::move(language)) {}

// Sets the format the header depends on, since an empty format yields no date text, and replaces
// the placeholder with a copy of the entry. Only the copy's date becomes the current time; the
// header shows selectedDay, which is left as it was.
void Mensaro_WidgetEntryView::onAppear() {
  dateFormatter.dateFormat = "MMM d";
  SimpleEntry shown = entry;
  shown.date = dispatch::now();
  visualEntry = std::move(shown);
}

// Any family other than medium gets the large layout.
View Mensaro_WidgetEntryView::body() const {
  return widgetFamily == WidgetFamily::medium ? mediumLayout() : largeLayout();
}

std::string Mensaro_WidgetEntryView::headerText() const {
  return abbreviatedWeekday(visualEntry.selectedDay, dateFormatter.language()) + ", " +
         dateFormatter.string(visualEntry.selectedDay);
}

std::string Mensaro_WidgetEntryView::iconName(const std::string& base) const {
  return colorScheme == ColorScheme::dark ? base + "_dark" : base;
}

View Mensaro_WidgetEntryView::frame(View content) const {
  const Color page = colorFromHex(colorScheme == ColorScheme::dark ? "#222222" : "#FFFBF8");
  return zStack({colorView(page).ignoresSafeArea(), std::move(content)});
}

SnackRows capSnackRows(const std::vector<std::string>& list, size_t cap) {
  // Cap 0 means no limit and must be caught first, or cap - 1 would wrap around. Otherwise the
  // "more" row takes one of the capped rows: 5 snacks with cap 3 show 2 and report 3 more, and
  // with cap 1 show none and report 5.
  if (cap == 0 || list.size() <= cap) return {list, 0};
  return {std::vector<std::string>(list.begin(), list.begin() + static_cast<long>(cap - 1)),
          list.size() - (cap - 1)};
}

namespace {

// Back arrow, the day, forward arrow; both buttons run `Intent`.
template <typename Intent>
View headerRow(const std::string& day) {
  return hStack({button(systemImage(kBackwardArrowSymbol), switchDay<Intent>(false)), spacer(),
                 text(day), spacer(),
                 button(systemImage(kForwardArrowSymbol), switchDay<Intent>(true))});
}

}  // namespace

// Shows the three meals only; the snack lists appear in the large layout alone.
View Mensaro_WidgetEntryView::mediumLayout() const {
  auto meal = [&](const char* icon, const std::string& textOfMeal) {
    return hStack({image(iconName(icon), 24), spacer(), text(textOfMeal, Font::caption), spacer()})
        .padding(EdgeSet::horizontal(), 4);
  };
  return frame(vStack({
      headerRow<MediumSwitchDayIntent>(headerText()).padding(4),
      meal("breakfast", visualEntry.breakfast),
      meal("lunch", visualEntry.lunch),
      meal("dinner", visualEntry.dinner),
      spacer(),
  }));
}

// One way of fitting the large layout, from the most generous down.
struct Mensaro_WidgetEntryView::LargeFit {
  bool tight = false;      // less spacing and padding between the rows
  size_t snackCap = 0;     // rows per snack list, 0: all
  bool mealsOnly = false;  // the last resort: meals that may shrink, one "+N more"
};

namespace {

// Every row of the large layout is at least this tall: the light icons are 30
// points wide and square, and the dark ones (24) are given the same height.
constexpr double kLargeRowHeight = 30;
// The large widget holds at most this many such rows; fits needing more are
// not offered.
constexpr size_t kMostLargeRows = 11;
constexpr double kTightSpacing = 2;

}  // namespace

// Builds one candidate for the large widget. Snack lists go around the meals in slot order, from
// snacks0 before breakfast to snacks3 after dinner, and a list without snacks adds no row.
View Mensaro_WidgetEntryView::largeContent(const LargeFit& fit) const {
  const double iconWidth = colorScheme == ColorScheme::dark ? 24 : 30;
  const std::string& language = dateFormatter.language();
  auto row = [&](const char* icon, const std::string& label, bool grows) {
    // Fixing the height alone lets the width adapt while the text keeps its full height; the
    // last-resort layout drops this so that long meals can shrink.
    View textOfRow = grows ? text(label).fixedSize(false, true) : text(label);
    return hStack({image(iconName(icon), iconWidth).frame(std::nullopt, kLargeRowHeight), spacer(),
                   std::move(textOfRow), spacer()})
        .padding(EdgeSet::horizontal());
  };
  auto moreRow = [&](size_t count) {
    std::string label = localizedIn("more_snacks", language);
    // A translation without "%d" is shown unchanged, without the count.
    if (const auto at = label.find("%d"); at != std::string::npos) {
      label.replace(at, 2, std::to_string(count));
    }
    return row("snack", label, false).withId("+more");
  };
  std::vector<View> rows;
  auto snacks = [&](const std::vector<std::string>& list) {
    if (fit.mealsOnly) return;
    const SnackRows shown = capSnackRows(list, fit.snackCap);
    for (View& snack : forEach(shown.shown, [](const std::string& s) { return s; },
                               [&](const std::string& s) { return row("snack", s, true); })) {
      rows.push_back(std::move(snack));
    }
    if (shown.more > 0) rows.push_back(moreRow(shown.more));
  };
  const EdgeSet horizontal = EdgeSet::horizontal();
  View header = headerRow<LargeSwitchDayIntent>(headerText());
  View title = hStack({spacer(), text(localizedIn("menu", language), Font::title2, true), spacer()});
  rows.push_back(fit.tight ? std::move(header).padding(horizontal).padding(EdgeSet::vertical(), 4)
                           : std::move(header).padding());
  rows.push_back(fit.tight ? std::move(title).padding(horizontal) : std::move(title).padding());
  const bool grows = !fit.mealsOnly;
  snacks(visualEntry.snacks0);
  rows.push_back(row("breakfast", visualEntry.breakfast, grows));
  snacks(visualEntry.snacks1);
  rows.push_back(row("lunch", visualEntry.lunch, grows));
  snacks(visualEntry.snacks2);
  rows.push_back(row("dinner", visualEntry.dinner, grows));
  snacks(visualEntry.snacks3);
  if (fit.mealsOnly) {
    // The lists were skipped above, so their sizes are added up into a single row after dinner.
    const size_t all = visualEntry.snacks0.size() + visualEntry.snacks1.size() +
                       visualEntry.snacks2.size() + visualEntry.snacks3.size();
    if (all > 0) rows.push_back(moreRow(all));
  }
  rows.push_back(spacer());
  return vStack(std::move(rows), HorizontalAlignment::center,
                fit.tight ? std::optional<double>(kTightSpacing) : std::nullopt);
}

// Collects candidates in order of preference, as firstThatFits takes the earliest one that fits; a
// richer layout has to be added before a shorter one.
View Mensaro_WidgetEntryView::largeLayout() const {
  const std::vector<std::string>* lists[] = {&visualEntry.snacks0, &visualEntry.snacks1,
                                             &visualEntry.snacks2, &visualEntry.snacks3};
  size_t longest = 0;
  for (const auto* list : lists) longest = std::max(longest, list->size());
  // Rows a fit needs: header, title, the three meals and the snack rows.
  auto rowsOf = [&](size_t cap) {
    size_t count = 5;
    // A capped list counts its "more" row within the cap. Lists of 4, 0, 2 and 1 snacks need 12
    // rows uncapped, one over the limit, but 5 + 3 + 0 + 2 + 1 = 11 with cap 3.
    for (const auto* list : lists) count += cap == 0 ? list->size() : std::min(list->size(), cap);
    return count;
  };
  std::vector<View> alternatives;
  for (const bool tight : {false, true}) {
    if (rowsOf(0) <= kMostLargeRows) alternatives.push_back(largeContent({tight, 0, false}));
  }
  // Longest lists first: a cap of c rows shortens only the lists above c.
  for (size_t cap = std::min(longest, kMostLargeRows); cap-- > 2;) {
    // The loop compares before it decrements, so the caps seen here run from one below the
    // starting value down to 2: a longest list of 4 gives 3, then 2. A cap equal to the longest
    // list would shorten nothing.
    if (rowsOf(cap) <= kMostLargeRows) alternatives.push_back(largeContent({true, cap, false}));
  }
  // Cap 1 reduces each list of two or more to its count row. That makes at most 5 + 4 = 9 rows, so
  // the limit needs no test; with no list above one snack it would only repeat the uncapped tight
  // layout.
  if (longest > 1) alternatives.push_back(largeContent({true, 1, false}));
  // Added without a condition, so there is at least one candidate even when the snack lists rule
  // out the uncapped ones.
  alternatives.push_back(largeContent({true, 0, true}));
  return frame(firstThatFits(std::move(alternatives)));
}

View widgetContent(const SimpleEntry& entry, Environment environment) {
  Mensaro_WidgetEntryView view(entry, environment);
  // The colour ships with the extension.
  return containerBackgroundNamed(present(view), foundation::Bundle::main(), "WidgetBackground",
                                  environment.colorScheme);
}

std::optional<widgetkit::Json> renderedView(const SimpleEntry& entry,
                                            const widgetkit::WidgetRequest& request) {
  const Environment environment =
      environmentNamed(widgetkit::familyName(request.context.family), request.colorScheme);
  return widgetkit::Json(viewToJsonValue(widgetContent(entry, environment)));
}

}  // namespace mensaro::day_widget
