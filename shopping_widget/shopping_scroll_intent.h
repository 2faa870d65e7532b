#pragma once
// ShoppingScrollIntent: the arrow buttons of the shopping widget. perform()
// moves the counter one page (10 rows) forward (next true) or back, without
// bounds or guard, and marks it so the timeline request that follows keeps
// the page. Bounds come from the views, which show an arrow only where there
// is a page to go to.
//
// A plain value; perform() runs on the extension's main thread.

#include <functional>
#include <optional>

namespace mensaro::shopping_widget {

struct ShoppingScrollIntent {
  static constexpr const char* typeName = "ShoppingScrollIntent";
  static constexpr const char* title = "Shopping Wiget Scroll";
  static constexpr const char* parameterTitle = "next";

  std::optional<bool> next;  // the parameter "next"; without a value until set

  ShoppingScrollIntent() = default;
  explicit ShoppingScrollIntent(bool next) : next(next) {}

  // count ± 10 and didAction; an intent without a value does nothing.
  void perform(const std::function<void()>& completion = {}) const;
};

// Registers ShoppingScrollIntent with the process's intent registry.
void registerIntents();

}  // namespace mensaro::shopping_widget
