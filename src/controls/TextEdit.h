#pragma once
// A plain text field of the invoice page. It refuses, with a beep, characters that code page
// 1254 cannot hold, typed or pasted, so that what is stored is exactly what is shown.
// Text set by the program is taken as it comes, and shown from its beginning: the caret goes
// to the start (setText, clear, or any other change made outside the field's own handling of
// the user's keys and mouse). A typed text also goes back to its beginning once the focus leaves.

#include "EntryField.h"

namespace fatura {

class TextEdit : public EntryField {
    Q_OBJECT
public:
    explicit TextEdit(QWidget* parent = nullptr);

    // The most characters the user can type or paste in; 0 for no limit. Keys and pastes that
    // would go past it are refused with a beep. Text set by the program is never cut.
    void setLimit(int characters) { limit_ = characters; }
    int limit() const { return limit_; }

    // True when every character of text has a code page 1254 byte.
    static bool fitsCodePage1254(const QString& text);

protected:
    bool event(QEvent* event) override;
    void typeKey(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    // Pastes as any text box does, unless the clipboard holds a character code page 1254
    // cannot hold: then nothing changes and it beeps.
    void insertFromClipboard(QClipboard::Mode mode) override;
    void left() override;

private:
    bool fitsLimit(const QString& inserted) const;

    int limit_ = 0;
    int handling_ = 0; // events of this field being handled; caret moves outside them are the program's
};

} // namespace fatura
