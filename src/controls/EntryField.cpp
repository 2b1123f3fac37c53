#include "EntryField.h"

#include "InactiveFocus.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

namespace fatura {
namespace {

// Whether a key event would put its text into a line edit (the line edit's own test):
// shortcuts, control characters and navigation keys do not.
bool typesText(const QKeyEvent* event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    if (c.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if (mods == Qt::ControlModifier || mods == (Qt::ShiftModifier | Qt::ControlModifier))
        return false;
    return c.isPrint() || c.category() == QChar::Other_PrivateUse
           || (c.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

// Focus going to a popup or to another window is not leaving the field.
bool leavesField(const QFocusEvent* event)
{
    return event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason;
}

} // namespace

EntryField::EntryField(QWidget* parent) : QLineEdit(parent)
{
    // A drop would bypass the field's check.
    setAcceptDrops(false);
    // The program may move the focus while the window is inactive (right after a message
    // box); Qt then sends no focus-out, but the field has still been left.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        if (entered_ && now && now != this && now->window() == window() && !hasFocus())
            leave();
    });
    // Where the window is not made active again at all (no window manager), the leave and the
    // enter happen when the focus moves.
    followInactiveFocus(
        this, [this] { enter(Qt::OtherFocusReason); },
        [this] {
            if (entered_)
                leave();
        });
}

void EntryField::completeEditing()
{
    if (entered_ && !hasFocus() && window()->focusWidget() != this)
        leave();
}

void EntryField::focusInEvent(QFocusEvent* event)
{
    // Back from another window or a popup, or taken back after a refused leave, the field is
    // still entered and its typing stays as it is.
    QLineEdit::focusInEvent(event);
    enter(event->reason());
}

void EntryField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (entered_ && leavesField(event))
        leave();
}

void EntryField::enter(Qt::FocusReason reason)
{
    if (entered_)
        return;
    entered_ = true;
    entering();
    // Entered by keyboard or by the program, typing replaces the field; a click places the
    // caret where it landed.
    if (reason != Qt::MouseFocusReason)
        selectAll();
    emit focusEntered();
}

void EntryField::leave()
{
    if (!acceptLeave())
        return;
    entered_ = false;
    left();
    emit focusLeft();
}

void EntryField::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        insertFromClipboard(QClipboard::Clipboard);
        event->accept();
        return;
    }
    if (typesText(event)) {
        typeKey(event);
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void EntryField::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu's Paste is wired straight to QLineEdit::paste().
    for (QAction* action : menu->actions()) {
        const bool wasPaste = QObject::disconnect(action, SIGNAL(triggered()), this, SLOT(paste()))
                              || QObject::disconnect(action, &QAction::triggered, this, &QLineEdit::paste);
        if (wasPaste)
            connect(action, &QAction::triggered, this, [this] { insertFromClipboard(QClipboard::Clipboard); });
    }
    menu->popup(event->globalPos());
}

void EntryField::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection() || isReadOnly()) {
        QLineEdit::mouseReleaseEvent(event);
        return;
    }
    deselect();
    insertFromClipboard(QClipboard::Selection);
    event->accept();
}

} // namespace fatura
