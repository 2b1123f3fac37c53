#pragma once
// The invoice page as the archive and printing see it: its controls by name, and the focus
// move to TARIH that completes the field being edited.

#include "InvoiceFields.h"
#include "InvoicePrint.h"

#include <utility>

namespace fatura {

class InvoicePage;

// The record's and the layout's control names are fixed; a name the page does not have (or
// has for the other kind of control) is a fault of the program, thrown as std::logic_error
// naming it, so that the program's error box shows it instead of a crash.
class InvoicePageAdapter final : public archive::InvoiceFields, public InvoiceSource {
public:
    explicit InvoicePageAdapter(InvoicePage& page) : page_(page) {}

    void focusDate() override;

    // The archive's view.
    QString text(const QString& control) const override;
    void setText(const QString& control, const QString& text) override;
    long double number(const QString& control) override;
    void setNumber(const QString& control, long double value) override;

    // Printing's view.
    QString text(const QString& name) override { return std::as_const(*this).text(name); }
    long double value(const QString& name) override { return number(name); }

private:
    InvoicePage& page_;
};

} // namespace fatura
