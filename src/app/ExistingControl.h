#pragma once
// The invoice page's controls looked up by name, for the adapters that read and write them.

#include <QString>
#include <stdexcept>

namespace fatura {

// The record's and the layout's controls are fixed; a name the page does not have is a fault of
// the program, thrown so that the program's error box shows it instead of a crash.
template <class Control>
Control& existingControl(Control* control, const QString& name)
{
    if (!control)
        throw std::logic_error("The invoice page has no control " + name.toStdString());
    return *control;
}

} // namespace fatura
