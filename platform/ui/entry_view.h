#pragma once
// The shape of a widget's entry view: a class whose members are its state
// (filled from the entry and the environment in its constructor), an appear
// action that updates that state when the view is shown, and a body that
// builds the view tree from the state.
//
//   class DayView : public ui::EntryView {
//    public:
//     DayView(SimpleEntry entry, ui::Environment environment);
//     void onAppear() override;        // e.g. copy entry into visualEntry
//     ui::View body() const override;  // reads visualEntry and environment
//   };
//   ui::View tree = ui::present(view);   // appear action, then body
//
// An entry view lives on the thread that builds it; it is not shared.

#include "platform/ui/view.h"

namespace mensaro::ui {

class EntryView {
 public:
  virtual ~EntryView() = default;
  // Runs when the view is shown, before the body is built for display.
  virtual void onAppear() {}
  virtual View body() const = 0;
};

// What the host shows: runs the appear action once, then builds the body.
inline View present(EntryView& view) {
  view.onAppear();
  return view.body();
}

}  // namespace mensaro::ui
