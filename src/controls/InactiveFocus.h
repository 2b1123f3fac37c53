#pragma once
// Qt sends focus events, and QApplication::focusChanged, only inside the active window. The
// program also moves the focus while its window is not active: right after a message box, until
// the window manager activates the window again, and for good on a till that runs without a
// window manager. The keys typed then still reach the field that has the window's focus, so the
// fields must be entered and left as if the events had come.

#include <QWidget>

#include <functional>

namespace fatura {

// Registers field with its window (from the first time the field is shown). Whenever the
// focus of that window moves while the window is not active, leave() runs for every registered
// field other than the one now holding the focus, first, and then enter() for that one, the
// order in which focus-out and focus-in events would have come. Each callback decides by its
// field's own state whether there is anything to do.
void followInactiveFocus(QWidget* field, std::function<void()> enter, std::function<void()> leave);

} // namespace fatura
