/*
 * Draws one shopping entry as a view tree and turns it into JSON. renderedView() builds the
 * environment from the request, and widgetContent() presents a Shopping_List_WidgetEntryView on
 * the container background. onAppear() has to run before body() for rows to show: it copies them
 * into visualEntry and sets the arrow flags, and body() then picks the layout by the number of
 * rows. The page position lives outside the view, in the ShoppingCounter, and is read here but not
 * written.
 */
#include "shopping_widget/shopping_list_widget_entry_view.h"

#include "platform/foundation/bundle.h"
#include "platform/ui/bundle_assets.h"
#include "platform/ui/view_json_value.h"
#include "shopping_widget/shopping_scroll_intent.h"

namespace mensaro::shopping_widget {
namespace {

using namespace ui;

// The key "next" must match the parameter that the handler in registerIntents() reads, or the
// press fails there.
appintents::IntentValue scroll(bool next) {
  return {ShoppingScrollIntent::typeName, {{"next", next}}};
}

// A row's identity: its fields, kept apart by a character no text holds.
std::string rowIdentity(const store::Row& row) {
  std::string id;
  // A separator follows each field, so ["ab","c"] and ["a","bc"] get different identities.
  for (const auto& field : row) (id += field) += '\x1f';
  return id;
}

View rowView(const store::Row& row) {
  return hStack({text(rowText(row), Font::footnote).fixedSize(false, true), spacer()})
      .padding(EdgeSet::horizontal());
}

}  // namespace

std::string rowText(const store::Row& row) {
  if (row.empty()) return "";
  // ["milk","dairy","1 l"] gives "milk (1 l)"; with two fields, or an empty third, it is just
  // "milk".
  if (row.size() >= 3 && !row[2].empty()) return row[0] + " (" + row[2] + ")";
  return row[0];
}

Shopping_List_WidgetEntryView::Shopping_List_WidgetEntryView(SimpleEntry entry,
                                                             Environment environment,
                                                             ShoppingCounter& counter,
                                                             std::string language)
    : widgetFamily(environment.widgetFamily),
      colorScheme(environment.colorScheme),
      entry(std::move(entry)),
      visualEntry{dispatch::now(), {}},
      counter_(counter),
      language_(std::move(language)) {}

void Shopping_List_WidgetEntryView::onAppear() {
  const std::int64_t count = counter_.count.get();
  const auto rows = static_cast<std::int64_t>(entry.shoppingItems.size());
  // With 25 rows, count 0 shows only the forward arrow, 10 shows both (10 < 15) and 20 only the
  // backward one.
  showPrev = count > 0;
  // count + 10 < rows, without overflowing at the ends of the range.
  showNext = count < rows - kRowsPerPage;
  visualEntry = SimpleEntry{dispatch::now(), entry.shoppingItems};
  appeared = true;
}

View Shopping_List_WidgetEntryView::body() const {
  // Decided on visualEntry, so before onAppear() the full layout is used, with a title and no
  // rows.
  const bool paged = visualEntry.shoppingItems.size() > static_cast<size_t>(kRowsPerPage);
  return vStack({paged ? pagedLayout() : fullLayout()});
}

View Shopping_List_WidgetEntryView::page(View content) const {
  const Color color = colorFromHex(colorScheme == ColorScheme::dark ? "#222222" : "#FFFBF8");
  return zStack({vStack({colorView(color)}).ignoresSafeArea(), std::move(content)});
}

View Shopping_List_WidgetEntryView::titleRow() const {
  const std::string title = foundation::Bundle::main().localizedString("shopping_list", language_);
  return hStack({spacer(), text(title, Font::title2, true), spacer()}).padding(4);
}

View Shopping_List_WidgetEntryView::fullLayout() const {
  const auto& rows = visualEntry.shoppingItems;
  if (rows.empty() && appeared) {
    // A bare title reads as a widget that failed; say that the list is empty.
    const std::string empty =
        foundation::Bundle::main().localizedString("shopping_list_empty", language_);
    return page(vStack({titleRow(), text(empty, Font::footnote).padding(EdgeSet::horizontal()),
                        spacer()}));
  }
  return page(vStack({titleRow(), lazyVStack(forEach(rows, rowIdentity, rowView)), spacer()}));
}

View Shopping_List_WidgetEntryView::pagedLayout() const {
  const auto& rows = visualEntry.shoppingItems;
  const std::int64_t count = counter_.count.get();
  const auto n = static_cast<std::int64_t>(rows.size());
  std::vector<View> slots;
  // Ten slots are made on every page: with 25 rows and count 20, k 0 to 4 give rows 20 to 24 and
  // the rest are empty views. Testing count >= 0 first keeps n - count from overflowing.
  for (std::int64_t k = 0; k < kRowsPerPage; ++k) {
    // Positions outside the list (a list that shrank, a position below 0) stay empty.
    const bool inside = count >= 0 && count < n && k < n - count;
    slots.push_back(inside ? rowView(rows[static_cast<size_t>(count + k)]) : emptyView());
  }
  std::vector<View> arrows;
  if (showPrev) arrows.push_back(button(systemImage(kBackwardArrowSymbol), scroll(false)));
  // Added with or without a backward arrow, so the forward arrow stays at the far end on the first
  // page.
  arrows.push_back(spacer());
  if (showNext) arrows.push_back(button(systemImage(kForwardArrowSymbol), scroll(true)));
  return page(vStack({titleRow(), vStack(std::move(slots)), spacer(),
                      hStack(std::move(arrows)).padding()}));
}

View widgetContent(const SimpleEntry& entry, Environment environment) {
  Shopping_List_WidgetEntryView view(entry, environment);
  // The colour ships with the extension.
  return containerBackgroundNamed(present(view), foundation::Bundle::main(), "WidgetBackground",
                                  environment.colorScheme);
}

std::optional<widgetkit::Json> renderedView(const SimpleEntry& entry,
                                            const widgetkit::WidgetRequest& request) {
  // The family crosses to the ui environment as its short name, such as "large".
  const Environment environment =
      environmentNamed(widgetkit::familyName(request.context.family), request.colorScheme);
  return widgetkit::Json(viewToJsonValue(widgetContent(entry, environment)));
}

}  // namespace mensaro::shopping_widget
