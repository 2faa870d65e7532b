#pragma once
// ShoppingCounter: the page position of the shopping widget, one per process,
// created on first use and never replaced. `count` is the index of the first
// row shown; the scroll intent moves it by 10 and sets didAction; every
// timeline request starts with beginTimeline(), which keeps the position only
// when a press came just before. Nothing is persisted: a new extension
// process starts at the first page.
//
// The serve loop runs intents and timeline requests one after the other on
// the main thread; the fields are plain, unlocked values.

#include "calendar/observable.h"

#include <cstdint>

namespace mensaro::shopping_widget {

class ShoppingCounter : public calendar::ObservableObject {
 public:
  static ShoppingCounter& shared();

  calendar::Published<std::int64_t> count{*this, 0};
  bool didAction = false;
  bool isUpdating = false;  // declared beside the others; nothing here uses it

  // Start of a timeline request: back to the first page unless a press came first.
  void beginTimeline();
};

}  // namespace mensaro::shopping_widget
