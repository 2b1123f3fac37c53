#pragma once
// The numeric entry field: a decimal amount held in extended precision, shown with a display
// pattern while it has no focus, edited as plain "0.##" text while it has it.
//
// text() is always the edit text; what the field paints without focus is displayText().
// Separators follow the default QLocale.
//
// Entering rebuilds the edit text before focusEntered; leaving makes the typed text the value
// before focusLeft. When the text does not parse, the field stays entered and takes the focus
// back, focusLeft is not emitted, and the standard error box follows from the event loop.

#include "EntryField.h"

namespace fatura {

class NumericEdit : public EntryField {
    Q_OBJECT
public:
    // Display patterns used on the invoice page.
    static constexpr const char* kAmountPattern = ",0.00;-,0.00";
    static constexpr const char* kQuantityPattern = ",0.##;-,0.##";
    // Every field keeps this many decimals; the edit text carries no more.
    static constexpr int kDecimals = 2;

    explicit NumericEdit(const QString& displayPattern = QString::fromLatin1(kAmountPattern),
                         QWidget* parent = nullptr);

    // "Set value": stores x unrounded and rebuilds the edit text, discarding any typing.
    // Throws std::overflow_error for an infinite x and std::domain_error for NaN, leaving
    // the field as it was: such a figure is never stored.
    void setValue(long double x);
    // "Get value": parses the edit text (unparsable -> 0), stores the parsed two-decimal value
    // back and returns it. So every value read is rounded to two decimals.
    long double value();
    // The stored value as it stands, without reading the text.
    long double storedValue() const { return value_; }

    QString editText() const { return text(); } // what the user edits while the field has the focus
    // The stored value written with the display pattern. Not QLineEdit::displayText(), which
    // is the edit text as the line edit would draw it.
    QString displayText() const;
    QString displayPattern() const { return pattern_; }
    // What the field paints without focus: the display text, or, when that is wider than the
    // field, its right end behind a left elision mark. A figure is never cut so that what is
    // left reads as another, whole amount; the field's tooltip then holds the whole figure.
    QString shownText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void typeKey(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Pastes as any text box does, then takes the value from the text at once. Text that does
    // not parse is undone: previous text back, all selected, focus kept, a beep.
    void insertFromClipboard(QClipboard::Mode mode) override;
    void entering() override;
    bool acceptLeave() override;
    void left() override;

private:
    QString withDecimalSeparator(QString typed) const;
    bool acceptsTyping(const QString& typed) const;
    int textRoom() const;
    void refreshToolTip();

    QString pattern_;
    long double value_ = 0;
    // Hidden twin that draws the display text exactly as a line edit would draw it.
    QLineEdit* face_;
};

} // namespace fatura
