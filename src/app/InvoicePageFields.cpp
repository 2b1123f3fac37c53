/*
 * Gives the archive the invoice page's controls by name. Text and number reads and writes go
 * through existingControl, which throws std::logic_error for a name the page lacks. focusDate
 * passes straight to the page.
 */
#include "InvoicePageFields.h"

#include "ExistingControl.h"
#include "InvoicePage.h"
#include "NumericEdit.h"
#include "TextEdit.h"

namespace fatura {

QString InvoicePageFields::text(const QString& control) const
{
    return existingControl(page_.text(control), control).text();
}

void InvoicePageFields::setText(const QString& control, const QString& text)
{
    existingControl(page_.text(control), control).setText(text);
}

long double InvoicePageFields::number(const QString& control)
{
    return existingControl(page_.number(control), control).value();
}

void InvoicePageFields::setNumber(const QString& control, long double value)
{
    existingControl(page_.number(control), control).setValue(value);
}

void InvoicePageFields::focusDate() { page_.focusDate(); }

} // namespace fatura
