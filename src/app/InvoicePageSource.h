#pragma once
// The invoice page as printing reads it: its fields by name, and the focus moved to TARIH.

#include "ExistingControl.h"
#include "InvoicePage.h"
#include "InvoicePrint.h"
#include "NumericEdit.h"
#include "TextEdit.h"

namespace fatura {

class InvoicePageSource final : public InvoiceSource {
public:
    explicit InvoicePageSource(InvoicePage& page) : page_(page) {}

    void focusDate() override { page_.focusDate(); }
    QString text(const QString& name) override { return existingControl(page_.text(name), name).text(); }
    long double value(const QString& name) override { return existingControl(page_.number(name), name).value(); }

private:
    InvoicePage& page_;
};

} // namespace fatura
