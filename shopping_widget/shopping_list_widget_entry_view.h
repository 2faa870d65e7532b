#pragma once
// Shopping_List_WidgetEntryView: the shopping widget's entry view. A bold,
// localized title ("shopping_list") over the rows of the list as footnote
// lines, "name (quantity)". Up to ten rows show as one list (the full
// layout); eleven or more show ten at a time from ShoppingCounter's count
// (the paged layout), with a backward arrow while there is a page before and
// a forward arrow while there is one after, each running ShoppingScrollIntent.
// The page is "#222222" in the dark colour scheme and "#FFFBF8" otherwise.
//
// widgetContent() is the widget's content (the presented view on the
// "WidgetBackground" container colour); renderedView() is the extension's view
// hook. The view reads the counter when it appears and when its body is built;
// build it on the extension's main thread, where the counter lives.

#include "platform/ui/entry_view.h"
#include "platform/ui/environment.h"
#include "platform/widgetkit/extension_widget.h"
#include "shopping_widget/shopping_counter.h"
#include "shopping_widget/simple_entry.h"

#include <optional>
#include <string>

namespace mensaro::shopping_widget {

// The text a row shows: field 0, then " (" field 2 ")" when there is a
// non-empty field 2; "" for a row without fields.
std::string rowText(const store::Row& row);

inline constexpr std::int64_t kRowsPerPage = 10;

class Shopping_List_WidgetEntryView : public ui::EntryView {
 public:
  Shopping_List_WidgetEntryView(SimpleEntry entry, ui::Environment environment,
                                ShoppingCounter& counter = ShoppingCounter::shared(),
                                std::string language = "");

  ui::WidgetFamily widgetFamily;  // not consulted: the widget is large only
  ui::ColorScheme colorScheme;
  SimpleEntry entry;
  SimpleEntry visualEntry;  // no rows until the appear action runs
  bool showPrev = false;
  bool showNext = false;
  bool appeared = false;  // an empty list says so only once the entry is in

  // Arrows by the counter's position; copies the entry's rows.
  void onAppear() override;
  ui::View body() const override;

 private:
  ui::View titleRow() const;
  ui::View fullLayout() const;
  ui::View pagedLayout() const;
  ui::View page(ui::View content) const;

  ShoppingCounter& counter_;
  std::string language_;
};

ui::View widgetContent(const SimpleEntry& entry, ui::Environment environment);
std::optional<widgetkit::Json> renderedView(const SimpleEntry& entry,
                                            const widgetkit::WidgetRequest& request);

}  // namespace mensaro::shopping_widget
