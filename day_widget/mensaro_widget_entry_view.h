#pragma once
// Mensaro_WidgetEntryView: the day widget's entry view. It renders one
// SimpleEntry in the medium layout (header, three meal rows with 24-point
// icons, caption text) or, for any other family, the large layout (header, the
// localized "menu" title, the meals with their snack rows before, between and
// after them). The header steps days with the family's switch-day intent.
//
// A busy day never loses a meal in the large layout: when the rows do not
// fit, the spacing shrinks first, then the longest snack lists collapse to
// their first snacks and one localized row "+N more", then every list does;
// as a last resort the three meals stand alone with one "+N more" row and
// their texts cut to the space left. Rows are the same height in both
// schemes (the 24-point dark icons sit in the 30-point row of the light
// ones), so both schemes show the same rows.
// Colours and icons follow the colour scheme: page "#222222" with the "_dark"
// icons in the dark scheme, "#FFFBF8" with the plain icons otherwise.
//
// DateFormatter is the small date formatter the header uses ("MMM d"), with
// month and weekday abbreviations from the bundle's strings tables.
//
// widgetContent() is the widget's content: the presented entry view on the
// "WidgetBackground" container colour. renderedView() is the extension's view
// hook: the content for the family and scheme of a request, as view JSON.
//
// A view value belongs to the thread that builds it; the functions are safe
// on any thread (the bundle is immutable, the holders are only read).

#include "day_widget/simple_entry.h"
#include "platform/ui/entry_view.h"
#include "platform/ui/environment.h"
#include "platform/widgetkit/extension_widget.h"

#include <optional>
#include <string>

namespace mensaro::day_widget {

// Formats dates by a pattern of "MMM" (abbreviated month), "MMMM" (month),
// "EEE" (abbreviated weekday), "d" / "dd" (day of month) and literal
// characters; letters in single quotes are literal. Without a pattern it
// formats every date as "". Texts come from the strings table of `language`
// (empty: the process's current language).
class DateFormatter {
 public:
  explicit DateFormatter(std::string language = "") : language_(std::move(language)) {}
  std::string dateFormat;
  std::string string(Time from) const;
  const std::string& language() const { return language_; }

 private:
  std::string language_;
};

// The abbreviated weekday of a day in `language` ("Tue", "di").
std::string abbreviatedWeekday(Time of, const std::string& language = "");

// One snack list as the large layout shows it under a cap of rows (0: no
// cap): every snack when they fit the cap, else the first cap - 1 and one
// row "+N more" for the rest (N = `more`).
struct SnackRows {
  std::vector<std::string> shown;
  size_t more = 0;
  bool operator==(const SnackRows&) const = default;
};
SnackRows capSnackRows(const std::vector<std::string>& list, size_t cap);

class Mensaro_WidgetEntryView : public ui::EntryView {
 public:
  Mensaro_WidgetEntryView(SimpleEntry entry, ui::Environment environment,
                          std::string language = "");

  ui::WidgetFamily widgetFamily;
  ui::ColorScheme colorScheme;
  SimpleEntry entry;
  SimpleEntry visualEntry;  // the placeholder texts until the appear action runs
  DateFormatter dateFormatter;

  // Sets the header format "MMM d" and copies the entry into visualEntry.
  void onAppear() override;
  ui::View body() const override;

  // "<abbreviated weekday>, <dateFormatter text>" of visualEntry.selectedDay.
  std::string headerText() const;

 private:
  ui::View mediumLayout() const;
  ui::View largeLayout() const;
  struct LargeFit;
  ui::View largeContent(const LargeFit& fit) const;
  ui::View frame(ui::View content) const;
  std::string iconName(const std::string& base) const;
};

// The widget's content for an entry: the presented entry view with the
// container background of the colour asset "WidgetBackground".
ui::View widgetContent(const SimpleEntry& entry, ui::Environment environment);

// The extension's view hook: widgetContent() for the request, as view JSON.
std::optional<widgetkit::Json> renderedView(const SimpleEntry& entry,
                                            const widgetkit::WidgetRequest& request);

}  // namespace mensaro::day_widget
