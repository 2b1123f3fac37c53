// The plain text field: characters outside code page 1254 never get in, by any road; focus
// signals only for real moves of the focus.
#include "ActiveWindow.h"
#include "FakePlatform.h"
#include "TextEdit.h"
#include "TurkishLocale.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QStringDecoder>
#include <QtTest>
#include <memory>

using namespace fatura;

namespace {

// A line edit, the field under test and one more line edit, in this tab order.
struct Form {
    QWidget window;
    QLineEdit* before;
    TextEdit* field;
    QLineEdit* after;

    Form()
    {
        before = new QLineEdit(&window);
        field = new TextEdit(&window);
        after = new QLineEdit(&window);
        before->setGeometry(10, 10, 150, 20);
        field->setGeometry(10, 40, 150, 20);
        after->setGeometry(10, 70, 150, 20);
        window.resize(180, 100);
    }

    bool show() { return testing::showActive(window); }
};

// One key event per character (a surrogate pair stays together), as a keyboard layout or an
// on-screen keyboard would send them; QTest::keyClicks only knows Latin-1.
void typeText(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size();) {
        // A high surrogate is sent together with the next code unit when one follows. Example:
        // "x😀" is sent as "x", then the two-unit pair.
        const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        // No real key code is given, so the widget can judge the key only by its text.
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text.mid(i, length), Qt::NoModifier);
        i += length;
    }
}

} // namespace

class TestTextEdit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testing::pinTurkishLocale(); }
    void init() { fake_ = std::make_unique<testing::FakePlatform>(); }
    void cleanup() { fake_.reset(); }

    void fitsExactlyWhatTheCodePageDecodesTo();
    void typing_data();
    void typing();
    void paste_data();
    void paste();
    void contextMenuPasteIsChecked();
    void inputMethodCommitIsChecked_data();
    void inputMethodCommitIsChecked();
    void focusSignalsOnlyForRealMoves();
    void longTextShowsItsBeginning_data();
    void longTextShowsItsBeginning();
    void typingAndKeysPlaceTheCaretAsUsual();

private:
    std::unique_ptr<testing::FakePlatform> fake_;
};

// Compares fitsCodePage1254 with the system decoder for every 16-bit code unit, lone surrogates
// included.
void TestTextEdit::fitsExactlyWhatTheCodePageDecodesTo()
{
    QStringDecoder decoder("windows-1254");
    if (!decoder.isValid())
        QSKIP("this Qt has no windows-1254 decoder to compare with");

    QSet<char16_t> decoded;
    // Each single byte must decode to exactly one character. Bytes the code page leaves undefined
    // decode to the replacement character and are left out of the set.
    for (int byte = 0; byte < 256; ++byte) {
        const char b = char(byte);
        const QString c = decoder.decode(QByteArrayView(&b, 1));
        QCOMPARE(c.size(), 1);
        if (c[0] != QChar::ReplacementCharacter)
            decoded.insert(c[0].unicode());
    }
    // The first code unit judged differently from the decoder fails the test, and the message
    // names it in four hex digits.
    for (int u = 0; u <= 0xFFFF; ++u) {
        const QChar c{char16_t(u)};
        if (TextEdit::fitsCodePage1254(QString(c)) != decoded.contains(char16_t(u)))
            QFAIL(qPrintable(QStringLiteral("U+%1 judged wrongly").arg(u, 4, 16, QLatin1Char('0'))));
    }
    // A character outside the 16-bit range, sent as a surrogate pair, is refused.
    QVERIFY(!TextEdit::fitsCodePage1254(QString::fromUtf8("\U0001F600")));
}

void TestTextEdit::typing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");

    QTest::newRow("Turkish letters") << QString::fromUtf8("Çağlayan Şişecilik İĞÜŞÖÇ ığüşöç")
                                     << QString::fromUtf8("Çağlayan Şişecilik İĞÜŞÖÇ ığüşöç") << 0;
    QTest::newRow("euro sign sits at 0x80") << QString::fromUtf8("100 €") << QString::fromUtf8("100 €") << 0;
    QTest::newRow("typographic marks") << QString::fromUtf8("“a” – b…") << QString::fromUtf8("“a” – b…") << 0;
    // Only the refused character is dropped, with one beep; the letters around it stay.
    QTest::newRow("Chinese refused") << QString::fromUtf8("a中b") << "ab" << 1;
    QTest::newRow("a with macron refused") << QString::fromUtf8("ā") << "" << 1;
    QTest::newRow("Latin-1 eth is Ğ's place, refused") << QString::fromUtf8("Ð") << "" << 1;
    // The surrogate pair is refused as one character, so "x" stays and there is exactly one beep.
    QTest::newRow("emoji refused") << QString::fromUtf8("x\U0001F600") << "x" << 1;
}

void TestTextEdit::typing()
{
    QFETCH(QString, typed);
    QFETCH(QString, text);
    QFETCH(int, beeps);

    Form form;
    QVERIFY(form.show());
    form.field->setFocus(Qt::TabFocusReason);
    typeText(form.field, typed);
    QCOMPARE(form.field->text(), text);
    QCOMPARE(fake_->beeper.beeps, beeps);
}

void TestTextEdit::paste_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");

    QTest::newRow("Turkish address") << QString::fromUtf8("Şişli Vergi Dairesi")
                                     << QString::fromUtf8("Şişli Vergi Dairesi") << 0;
    // A single character outside the code page refuses the whole paste: the selected "SAYIN"
    // stays, with one beep.
    QTest::newRow("one foreign letter refuses it all") << QString::fromUtf8("Tōkyō Ltd") << "SAYIN" << 1;
}

void TestTextEdit::paste()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, text);
    QFETCH(int, beeps);

    Form form;
    QVERIFY(form.show());
    // The old text is selected, so an accepted paste replaces it entirely.
    form.field->setText(QStringLiteral("SAYIN"));
    form.field->setFocus(Qt::TabFocusReason);
    form.field->selectAll();
    QGuiApplication::clipboard()->setText(clipboard);
    QTest::keyClick(form.field, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(form.field->text(), text);
    QCOMPARE(fake_->beeper.beeps, beeps);
}

void TestTextEdit::contextMenuPasteIsChecked()
{
    Form form;
    QVERIFY(form.show());
    form.field->setFocus(Qt::TabFocusReason);
    QGuiApplication::clipboard()->setText(QString::fromUtf8("中文"));

    // The context menu event is sent directly, and the menu it opens is found as the active popup.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), form.field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form.field, &event);
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QAction* pasteAction = nullptr;
    // The action is found by its untranslated text. If several match, the last one found is used.
    for (QAction* action : menu->actions())
        if (action->text().startsWith(QLatin1String("&Paste")))
            pasteAction = action;
    QVERIFY(pasteAction);
    pasteAction->trigger();
    menu->close();

    // The paste from the menu is checked like typing: the field stays empty and beeps once.
    QCOMPARE(form.field->text(), QString());
    QCOMPARE(fake_->beeper.beeps, 1);
}

void TestTextEdit::inputMethodCommitIsChecked_data()
{
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");
    QTest::newRow("composed Turkish letter") << QString::fromUtf8("ş") << QString::fromUtf8("ş") << 0;
    QTest::newRow("composed circumflex") << QString::fromUtf8("â") << QString::fromUtf8("â") << 0;
    QTest::newRow("Chinese from an input method") << QString::fromUtf8("中文") << "" << 1;
}

void TestTextEdit::inputMethodCommitIsChecked()
{
    QFETCH(QString, commit);
    QFETCH(QString, text);
    QFETCH(int, beeps);

    Form form;
    QVERIFY(form.show());
    form.field->setFocus(Qt::TabFocusReason);
    // The event carries only a commit string, with no preedit text, so the field judges the
    // finished characters.
    QInputMethodEvent event;
    event.setCommitString(commit);
    QApplication::sendEvent(form.field, &event);
    QCOMPARE(form.field->text(), text);
    QCOMPARE(fake_->beeper.beeps, beeps);
}

void TestTextEdit::focusSignalsOnlyForRealMoves()
{
    Form form;
    QVERIFY(form.show());
    QSignalSpy entered(form.field, &TextEdit::focusEntered);
    QSignalSpy left(form.field, &TextEdit::focusLeft);
    form.before->setFocus(Qt::OtherFocusReason);

    // Tabbing in is a real move and emits focusEntered once.
    QTest::keyClick(form.before, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.field);
    QCOMPARE(entered.count(), 1);

    // Switching to another window and back returns the focus to the field without emitting either
    // signal.
    QWidget other;
    other.resize(80, 40);
    other.show();
    QVERIFY(testing::activate(other));
    QVERIFY(testing::activate(form.window));
    QCOMPARE(QApplication::focusWidget(), form.field);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(left.count(), 0);

    // Tabbing out emits focusLeft once.
    QTest::keyClick(form.field, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.after);
    QCOMPARE(left.count(), 1);

    // Moved by the program while the window is inactive, as right after a message box.
    form.field->setFocus(Qt::OtherFocusReason);
    QCOMPARE(entered.count(), 2);
    // While the other window is active, the focus is moved to `before`. Once the window is active
    // again, that move is reported as a second focusLeft.
    QVERIFY(testing::activate(other));
    form.before->setFocus(Qt::OtherFocusReason);
    QVERIFY(testing::activate(form.window));
    QCOMPARE(QApplication::focusWidget(), form.before);
    QCOMPARE(left.count(), 2);
}

namespace {

// The checks below look at which part of this text the field shows.
const QString kLongText = QStringLiteral("DOKUZYÜZKIRKÜÇMİLYONDOKUZYÜZDOKSANDOKUZBİN TL ALTMIŞ KR");

// The field as a plain line edit of its size would paint text scrolled to its beginning.
QImage beginningOf(QWidget& window, const QSize& size, const QString& text)
{
    // The reference is a child of the same window, so it is drawn with the field's style and font.
    // NoFocus keeps the focus where it was, and position 0 scrolls it to the beginning.
    QLineEdit reference(&window);
    reference.setFocusPolicy(Qt::NoFocus);
    reference.resize(size);
    reference.setText(text);
    reference.setCursorPosition(0);
    return reference.grab().toImage();
}

} // namespace

void TestTextEdit::longTextShowsItsBeginning_data()
{
    // Values 0 to 3 select the cases below, and 4 falls to the default, which inserts the text.
    QTest::addColumn<int>("how");
    QTest::newRow("set while another field has the focus") << 0;
    QTest::newRow("same text set again after the user went to its end") << 1;
    QTest::newRow("set while the field has the focus") << 2;
    QTest::newRow("typed, then the focus leaves") << 3;
    QTest::newRow("inserted by the program") << 4;
}

void TestTextEdit::longTextShowsItsBeginning()
{
    QFETCH(int, how);
    Form form;
    QVERIFY(form.show());
    form.before->setFocus(Qt::OtherFocusReason);
    switch (how) {
    case 0: form.field->setText(kLongText); break;
    case 1:
        form.field->setText(kLongText);
        form.field->setFocus(Qt::MouseFocusReason);
        // End moves the caret to the end. Setting the same text again, out of focus, must bring it
        // back to 0.
        QTest::keyClick(form.field, Qt::Key_End);
        QCOMPARE(form.field->cursorPosition(), int(kLongText.size()));
        form.before->setFocus(Qt::OtherFocusReason);
        form.field->setText(kLongText);
        break;
    case 2:
        form.field->setFocus(Qt::OtherFocusReason);
        form.field->setText(kLongText);
        break;
    case 3:
        form.field->setFocus(Qt::OtherFocusReason);
        typeText(form.field, kLongText);
        QCOMPARE(form.field->cursorPosition(), int(kLongText.size()));
        // Typing leaves the caret at the end. Tabbing out must bring it back to 0.
        QTest::keyClick(form.field, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.after);
        break;
    default: form.field->insert(kLongText); break;
    }
    QCOMPARE(form.field->text(), kLongText);
    // However the text got in, the caret ends at its beginning.
    QCOMPARE(form.field->cursorPosition(), 0);
    // Put by the program into the field being edited, the text is selected for typing over.
    if (how == 2)
        QCOMPARE(form.field->selectedText(), kLongText);
    // The picture is compared only when the field has no focus, as the reference never has it.
    if (!form.field->hasFocus())
        QCOMPARE(form.field->grab().toImage(), beginningOf(form.window, form.field->size(), kLongText));
}

void TestTextEdit::typingAndKeysPlaceTheCaretAsUsual()
{
    Form form;
    QVERIFY(form.show());
    form.field->setFocus(Qt::MouseFocusReason);
    typeText(form.field, QStringLiteral("AB"));
    QCOMPARE(form.field->cursorPosition(), 2);
    QTest::keyClick(form.field, Qt::Key_Home);
    // At Home the new letter goes first, and the caret stands after it, at 1.
    typeText(form.field, QStringLiteral("Ç"));
    QCOMPARE(form.field->text(), QStringLiteral("ÇAB"));
    QCOMPARE(form.field->cursorPosition(), 1);
    QTest::keyClick(form.field, Qt::Key_End);
    QCOMPARE(form.field->cursorPosition(), 3);
    // Entered by keyboard the whole text is selected, so typing replaces it.
    QTest::keyClick(form.field, Qt::Key_Tab);
    // Tab had moved the focus to `after`. Coming back for the tab reason must select the whole
    // text.
    form.field->setFocus(Qt::TabFocusReason);
    QVERIFY(form.field->hasSelectedText());
    QCOMPARE(form.field->selectedText(), QStringLiteral("ÇAB"));
}

QTEST_MAIN(TestTextEdit)
#include "tst_textedit.moc"
