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
      if (end == std::string::npos) end = f.size();
      out += end == i + 1 ? "'" : f.substr(i + 1, end - i - 1);
      i = end + 1;
      continue;
    }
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

void Mensaro_WidgetEntryView::onAppear() {
  dateFormatter.dateFormat = "MMM d";
  SimpleEntry shown = entry;
  shown.date = dispatch::now();
  visualEntry = std::move(shown);
}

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

View Mensaro_WidgetEntryView::frame(std::vector<View> rows) const {
  const Color page = colorFromHex(colorScheme == ColorScheme::dark ? "#222222" : "#FFFBF8");
  return zStack({colorView(page).ignoresSafeArea(), vStack(std::move(rows))});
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

View Mensaro_WidgetEntryView::mediumLayout() const {
  auto meal = [&](const char* icon, const std::string& textOfMeal) {
    return hStack({image(iconName(icon), 24), spacer(), text(textOfMeal, Font::caption), spacer()})
        .padding(EdgeSet::horizontal(), 4);
  };
  return frame({
      headerRow<MediumSwitchDayIntent>(headerText()).padding(4),
      meal("breakfast", visualEntry.breakfast),
      meal("lunch", visualEntry.lunch),
      meal("dinner", visualEntry.dinner),
      spacer(),
  });
}

View Mensaro_WidgetEntryView::largeLayout() const {
  const double iconWidth = colorScheme == ColorScheme::dark ? 24 : 30;
  auto row = [&](const char* icon, const std::string& label) {
    return hStack({image(iconName(icon), iconWidth), spacer(), text(label).fixedSize(false, true),
                   spacer()})
        .padding(EdgeSet::horizontal());
  };
  std::vector<View> rows;
  auto snacks = [&](const std::vector<std::string>& list) {
    for (View& snack : forEach(list, [](const std::string& s) { return s; },
                               [&](const std::string& s) { return row("snack", s); })) {
      rows.push_back(std::move(snack));
    }
  };
  rows.push_back(headerRow<LargeSwitchDayIntent>(headerText()).padding());
  rows.push_back(
      hStack({spacer(), text(localizedIn("menu", dateFormatter.language()), Font::title2, true),
              spacer()})
          .padding());
  snacks(visualEntry.snacks0);
  rows.push_back(row("breakfast", visualEntry.breakfast));
  snacks(visualEntry.snacks1);
  rows.push_back(row("lunch", visualEntry.lunch));
  snacks(visualEntry.snacks2);
  rows.push_back(row("dinner", visualEntry.dinner));
  snacks(visualEntry.snacks3);
  rows.push_back(spacer());
  return frame(std::move(rows));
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
