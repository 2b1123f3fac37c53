/*
 * Gives the archive and printing one view of the invoice page by name. Each accessor asks the page
 * for a text or numeric control and throws std::logic_error naming it when the page returns null,
 * instead of dereferencing that null.
 */
#include "InvoicePageAdapter.h"

#include "InvoicePage.h"
#include "NumericEdit.h"
#include "TextEdit.h"

#include <stdexcept>

namespace fatura {
namespace {

// Same check as existingControl, kept private to this file.
template <class Control>
Control& existing(Control* control, const QString& name)
{
    if (!control)
        throw std::logic_error("The invoice page has no control " + name.toStdString());
    return *control;
}

} // namespace

void InvoicePageAdapter::focusDate() { page_.focusDate(); }

QString InvoicePageAdapter::text(const QString& control) const { return existing(page_.text(control), control).text(); }

void InvoicePageAdapter::setText(const QString& control, const QString& text)
{
    existing(page_.text(control), control).setText(text);
}

long double InvoicePageAdapter::number(const QString& control)
{
    return existing(page_.number(control), control).value();
}

void InvoicePageAdapter::setNumber(const QString& control, long double value)
{
    existing(page_.number(control), control).setValue(value);
}

} // namespace fatura
