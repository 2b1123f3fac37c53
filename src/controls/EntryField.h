#pragma once
// What the invoice page's numeric and text fields share: being entered and left only when the
// focus really comes and goes, and every way text can enter (typing, Ctrl+V, the context menu,
// a middle click) going through the field's own check, so that nothing reaches a field that
// typing could not put there.

#include <QClipboard>
#include <QLineEdit>

namespace fatura {

class EntryField : public QLineEdit {
    Q_OBJECT
public:
    // Tag 2 on the invoice page: recalculate the totals when the focus leaves a number field.
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    // True between the focus coming in and a completed leave. Stays true while the window is
    // merely inactive or a popup has the keyboard.
    bool isEntered() const { return entered_; }
    // Runs the leave handling now when the field is still entered although the focus of its
    // window has gone elsewhere (focus moved without events reaching the field).
    void completeEditing();

signals:
    // Focus came in, by any means; not when the window merely becomes active again.
    void focusEntered();
    // Focus went to another control and the leave completed; not when a popup opens or
    // another window is activated.
    void focusLeft();

protected:
    explicit EntryField(QWidget* parent);

    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // The paste keys go to insertFromClipboard, keys that type text to typeKey; the rest, the
    // line edit's own.
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

    // A key that would put its text into the field. Once checked, it goes on to typeChecked.
    virtual void typeKey(QKeyEvent* event) = 0;
    // Types the key as the line edit does, past every check of this field.
    void typeChecked(QKeyEvent* event) { QLineEdit::keyPressEvent(event); }
    // Pastes the clipboard (or the selection) after the field's check.
    virtual void insertFromClipboard(QClipboard::Mode mode = QClipboard::Clipboard) = 0;
    // On entering, before a keyboard or program entry selects the whole text.
    virtual void entering() {}
    // On leaving, before the field counts as left; false keeps it entered (the field has
    // then taken the focus back itself).
    virtual bool acceptLeave() { return true; }
    // After the field counts as left, before focusLeft.
    virtual void left() = 0;

private:
    void enter(Qt::FocusReason reason);
    void leave();

    int tag_ = 0;
    bool entered_ = false;
};

} // namespace fatura
