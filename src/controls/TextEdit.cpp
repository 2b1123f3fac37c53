#include "TextEdit.h"

#include "CodePageText.h"
#include "Platform.h"

#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>

#include <algorithm>

namespace fatura {

TextEdit::TextEdit(QWidget* parent) : EntryField(parent)
{
    // A line edit puts the caret after a text it is given, so a long text would show its
    // end and hide its beginning. A selection is left alone: the program selects on purpose.
    // In the field being edited a text the program puts there (a loaded invoice, today's
    // date after YENİ) is selected, as if the focus had just come, so typing replaces it.
    const auto programChanged = [this] {
        if (handling_ != 0 || hasSelectedText())
            return;
        if (isEntered() && !text().isEmpty())
            // From the end back to the start: all selected, the caret at the beginning, so
            // a long text still shows its beginning.
            setSelection(int(text().size()), -int(text().size()));
        else if (cursorPosition() != 0)
            setCursorPosition(0);
    };
    connect(this, &QLineEdit::cursorPositionChanged, this, programChanged);
    connect(this, &QLineEdit::textChanged, this, programChanged);
}

bool TextEdit::event(QEvent* event)
{
    ++handling_;
    const bool handled = QLineEdit::event(event);
    --handling_;
    return handled;
}

bool TextEdit::fitsCodePage1254(const QString& text) { return codepage::fits(text); }

void TextEdit::typeKey(QKeyEvent* event)
{
    if (!fitsCodePage1254(event->text()) || !fitsLimit(event->text())) {
        platform().beeper->beep();
        event->accept();
        return;
    }
    typeChecked(event);
}

bool TextEdit::fitsLimit(const QString& inserted) const
{
    if (limit_ <= 0)
        return true;
    const qsizetype kept = text().size() - selectedText().size();
    return kept + inserted.size() <= limit_;
}

void TextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (fitsCodePage1254(event->commitString()) && fitsLimit(event->commitString())) {
        QLineEdit::inputMethodEvent(event);
        return;
    }
    platform().beeper->beep();
    QInputMethodEvent checked(event->preeditString(), event->attributes());
    checked.setCommitString(QString());
    QLineEdit::inputMethodEvent(&checked);
}

void TextEdit::insertFromClipboard(QClipboard::Mode mode)
{
    const QString clip = QGuiApplication::clipboard()->text(mode);
    if (!fitsCodePage1254(clip)) {
        platform().beeper->beep();
        return;
    }
    // A paste too long for the field goes in as far as it fits; the beep says the rest did not.
    if (!fitsLimit(clip)) {
        platform().beeper->beep();
        const qsizetype room = std::max<qsizetype>(0, limit_ - (text().size() - selectedText().size()));
        if (room > 0)
            insert(clip.left(room));
        return;
    }
    if (mode == QClipboard::Clipboard)
        paste();
    else
        insert(clip);
}

void TextEdit::left() { setCursorPosition(0); }

} // namespace fatura
