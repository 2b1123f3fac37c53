#pragma once
// An invoice page without widgets: the archive reads and writes its controls' texts and numbers.

#include "InvoiceFields.h"

#include <QHash>
#include <QString>

namespace fatura::testing {

class PageStandIn final : public archive::InvoiceFields {
public:
    QHash<QString, QString> texts;
    QHash<QString, long double> numbers;
    QString text(const QString& control) const override { return texts.value(control); }
    void setText(const QString& control, const QString& text) override { texts[control] = text; }
    long double number(const QString& control) override { return numbers.value(control); }
    void setNumber(const QString& control, long double value) override { numbers[control] = value; }
    void focusDate() override {}
};

} // namespace fatura::testing
