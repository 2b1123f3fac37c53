// The numeric entry field as the user meets it: what it shows with and without the focus,
// which keys it takes, pasting, and what its value is when the focus leaves.
#include "ActiveWindow.h"
#include "FakePlatform.h"
#include "LongDoubleOutput.h"
#include "NumericEdit.h"
#include "TurkishLocale.h"

#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace fatura;

namespace {

// A small window: a line edit holding the focus first, the field under test, and a second
// numeric field that Tab reaches after it.
struct Form {
    // The window owns the three children through their parent, so the raw pointers stay valid as
    // long as the Form.
    QWidget window;
    QLineEdit* before;
    NumericEdit* field;
    NumericEdit* after;

    // Only the field under test takes the pattern; the field after it always uses the amount
    // pattern.
    explicit Form(const char* pattern = NumericEdit::kAmountPattern)
    {
        before = new QLineEdit(&window);
        field = new NumericEdit(QString::fromLatin1(pattern), &window);
        after = new NumericEdit(QString::fromLatin1(NumericEdit::kAmountPattern), &window);
        // Stacked so no widget overlaps another, and a click at a field-local point reaches only
        // that widget.
        before->setGeometry(10, 10, 100, 20);
        field->setGeometry(10, 40, 100, 20);
        after->setGeometry(10, 70, 100, 20);
        window.resize(200, 120);
    }

    // Keys and focus changes need the window active, so every caller checks the result before
    // going on.
    bool show() { return testing::showActive(window); }

    // Into the field with Tab from the line edit before it.
    bool tabIn()
    {
        // Focus is set by the program first, then a real Tab key brings it on, so the field sees a
        // Tab entry, which selects all its text.
        before->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(before, Qt::Key_Tab);
        // False when Tab reached some other widget, and every caller checks it.
        return QApplication::focusWidget() == field;
    }
};

} // namespace

class TestNumericEdit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testing::pinTurkishLocale(); }
    // A fresh fake for each slot, so beeps and shown boxes count from zero in every test.
    void init() { fake_ = std::make_unique<testing::FakePlatform>(); }
    void cleanup() { fake_.reset(); }

    void presentation_data();
    void presentation();
    void paintsDisplayTextRightAlignedWithoutFocus();
    void tooWideFigureShowsItsRightEndBehindAMark_data();
    void tooWideFigureShowsItsRightEndBehindAMark();
    void figureIsElidedExactlyWhereATextBoxWouldCutIt();
    void valueReadIsRoundedAndStoredBack();
    void unparsableTextReadsAsZeroSilently();
    void entrySelectsAllUnlessByMouse_data();
    void entrySelectsAllUnlessByMouse();
    void keyFilter_data();
    void keyFilter();
    void escapeRestoresEditTextSelected();
    void leavingMakesTypedTextTheValue_data();
    void leavingMakesTypedTextTheValue();
    void unparsableTextOnLeaveKeepsFocusAndShowsError();
    void paste_data();
    void paste();
    void contextMenuPasteIsChecked();
    void setValueRefusesNonFiniteFigures();
    void otherWindowTakingTheKeyboardIsNotALeave();
    void focusMovedWhileWindowInactiveStillLeaves();

private:
    // Records beeps and message boxes; made in init and dropped in cleanup.
    std::unique_ptr<testing::FakePlatform> fake_;
};

// The display text follows the pattern with group dots; the edit text is plain and empty for zero.
void TestNumericEdit::presentation_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<long double>("value");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("edit");

    const QString amount = QString::fromLatin1(NumericEdit::kAmountPattern);
    const QString quantity = QString::fromLatin1(NumericEdit::kQuantityPattern);
    QTest::newRow("price of 0 shows 0,00, edits empty") << amount << 0.0L << "0,00"
                                                        << "";
    QTest::newRow("quantity of 0 shows 0, edits empty") << quantity << 0.0L << "0"
                                                        << "";
    QTest::newRow("quantity 1234.5 shows grouped, edits plain") << quantity << 1234.5L << "1.234,5"
                                                                << "1234,5";
    QTest::newRow("amount 0.125 shows and edits 0,13") << amount << 0.125L << "0,13"
                                                       << "0,13";
    QTest::newRow("negative amount") << amount << -7.1064L << "-7,11"
                                     << "-7,11";
}

// Three stages: without focus, entered by Tab, and left by Tab; text() stays the edit text in all
// three, while the alignment goes from right to left and back.
void TestNumericEdit::presentation()
{
    QFETCH(QString, pattern);
    QFETCH(long double, value);
    QFETCH(QString, display);
    QFETCH(QString, edit);

    Form form(qPrintable(pattern));
    QVERIFY(form.show());
    form.field->setValue(value);
    QCOMPARE(form.field->displayText(), display);
    QCOMPARE(form.field->text(), edit);
    QVERIFY(form.field->alignment() & Qt::AlignRight);

    QVERIFY(form.tabIn());
    QCOMPARE(form.field->text(), edit);
    QVERIFY(form.field->alignment() & Qt::AlignLeft);

    // Focus must land on the next field, which proves the leave went through.
    QTest::keyClick(form.field, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.after);
    QCOMPARE(form.field->text(), edit);
    QCOMPARE(form.field->displayText(), display);
    QVERIFY(form.field->alignment() & Qt::AlignRight);
}

// The field without focus must paint exactly as a right-aligned plain line edit of the same size
// showing the display text.
void TestNumericEdit::paintsDisplayTextRightAlignedWithoutFocus()
{
    Form form;
    auto* reference = new QLineEdit(&form.window);
    reference->setGeometry(10, 100, 100, 20);
    // The reference never takes focus, so the field keeps its unfocused look.
    reference->setFocusPolicy(Qt::NoFocus);
    form.window.resize(200, 140);
    QVERIFY(form.show());
    // Focus sits on the line edit, so the field draws its display text.
    form.before->setFocus();
    form.field->setValue(1234.5L);

    reference->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    reference->setText(QStringLiteral("1.234,50"));
    const QImage shown = form.field->grab().toImage();
    QCOMPARE(shown, reference->grab().toImage());

    // The comparison notices a figure drawn from the other side.
    reference->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QVERIFY(shown != reference->grab().toImage());
}

namespace {

// A plain line edit of the field's size, frame and font, right-aligned, showing text: what
// the field should look like without focus.
QImage lineEditShowing(const NumericEdit& field, const QString& text)
{
    // Same parent, frame, font and size as the field, so only the text can differ; the reference
    // is destroyed on return.
    QLineEdit reference(field.parentWidget());
    reference.setFocusPolicy(Qt::NoFocus);
    reference.setFrame(field.hasFrame());
    reference.setFont(field.font());
    reference.resize(field.size());
    reference.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    reference.setText(text);
    // Caret at the start, so a too-wide text is cut the way a plain text box cuts it.
    reference.setCursorPosition(0);
    // Both sides are turned into one pixel format, so the compare is of pixels alone.
    return reference.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage rendering(NumericEdit& field) { return field.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// How many characters of the display text's right end the field shows behind "…", judged by
// its rendering alone; 0 when no rendering of that form matches.
int charactersShownAfterMark(NumericEdit& field)
{
    // k runs from the longest suffix down, so the first match is the most characters shown: for
    // "1.234.567,89" it tries "…" with 11 characters first, down to "…9".
    const QImage shown = rendering(field);
    const QString whole = field.displayText();
    for (int k = int(whole.size()) - 1; k > 0; --k)
        if (shown == lineEditShowing(field, QStringLiteral("…") + whole.right(k)))
            return k;
    return 0;
}

} // namespace

void TestNumericEdit::tooWideFigureShowsItsRightEndBehindAMark_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("width");
    QTest::addColumn<long double>("value");
    // fits tells whether the whole display text fits the width.
    QTest::addColumn<bool>("fits");

    const QString amount = QString::fromLatin1(NumericEdit::kAmountPattern);
    const QString quantity = QString::fromLatin1(NumericEdit::kQuantityPattern);
    // The widths of the invoice page's quantity, price and amount columns.
    QTest::newRow("quantity 1.234.567,8 in 50") << quantity << 50 << 1234567.8L << false;
    QTest::newRow("price 1.234.567,89 in 60") << amount << 60 << 1234567.89L << false;
    QTest::newRow("total 943.999.905,60 in 67") << amount << 67 << 943999905.6L << false;
    QTest::newRow("negative total in 67") << amount << 67 << -943999905.6L << false;
    QTest::newRow("largest total in 67") << amount << 67 << 999999999999999.99L << false;
    QTest::newRow("price 12,50 fits in 60") << amount << 60 << 12.5L << true;
    QTest::newRow("total 943.999.905,60 fits in 200") << amount << 200 << 943999905.6L << true;
}

void TestNumericEdit::tooWideFigureShowsItsRightEndBehindAMark()
{
    QFETCH(QString, pattern);
    QFETCH(int, width);
    QFETCH(long double, value);
    QFETCH(bool, fits);

    Form form(qPrintable(pattern));
    // No frame and height 18 for each row.
    form.field->setFrame(false);
    form.field->resize(width, 18);
    QVERIFY(form.show());
    form.before->setFocus();
    form.field->setValue(value);
    const QString whole = form.field->displayText();

    // Entered and left again, as after typing the figure.
    QVERIFY(form.tabIn());
    // An entered field shows no tooltip, even for a figure that will not fit.
    QVERIFY(form.field->toolTip().isEmpty());
    QTest::keyClick(form.field, Qt::Key_Tab);
    // Tab has left the field, so it draws its display text again.
    QVERIFY(!form.field->isEntered());

    if (fits) {
        QCOMPARE(rendering(*form.field), lineEditShowing(*form.field, whole));
        QVERIFY(form.field->toolTip().isEmpty());
        return;
    }
    // Cut the way a plain line edit would cut it, the figure would look whole.
    QVERIFY(rendering(*form.field) != lineEditShowing(*form.field, whole));
    const int k = charactersShownAfterMark(*form.field);
    // At least four characters of the right end, so for "943.999.905,60" at least "5,60" stays in
    // sight.
    QVERIFY2(k >= 4, qPrintable(QStringLiteral("shows %1 characters of %2").arg(k).arg(whole)));
    // When cut, the tooltip holds the whole display text.
    QCOMPARE(form.field->toolTip(), whole);

    // Made wide enough, it shows the whole figure again and needs no tooltip.
    form.field->resize(400, 18);
    QCOMPARE(rendering(*form.field), lineEditShowing(*form.field, whole));
    QVERIFY(form.field->toolTip().isEmpty());
}

void TestNumericEdit::figureIsElidedExactlyWhereATextBoxWouldCutIt()
{
    Form form;
    form.field->setFrame(false);
    QVERIFY(form.show());
    form.before->setFocus();
    form.field->setValue(943999905.6L);
    const QString whole = form.field->displayText();

    // A plain text box shows the whole text exactly when it does not matter where its caret is.
    QLineEdit box(&form.window);
    box.setFrame(false);
    box.setFocusPolicy(Qt::NoFocus);
    box.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    box.setText(whole);
    // Two renderings with the caret at each end are equal only when the box did not scroll, so
    // equality means the whole text is shown.
    const auto showsWhole = [&box, &whole](int width) {
        box.resize(width, 18);
        box.setCursorPosition(0);
        const QImage atStart = box.grab().toImage();
        box.setCursorPosition(int(whole.size()));
        return atStart == box.grab().toImage();
    };
    // The search goes up one pixel at a time from 20; the check after it proves the narrowest
    // width lies within the range searched.
    int narrowest = 20;
    while (!showsWhole(narrowest) && narrowest < 400)
        ++narrowest;
    QVERIFY(narrowest > 20 && narrowest < 400);

    // At that width the field shows the whole figure without a tooltip; one pixel less it must
    // elide and show one, so its threshold is the same pixel.
    form.field->resize(narrowest, 18);
    QCOMPARE(rendering(*form.field), lineEditShowing(*form.field, whole));
    QVERIFY(form.field->toolTip().isEmpty());
    form.field->resize(narrowest - 1, 18);
    QVERIFY(rendering(*form.field) != lineEditShowing(*form.field, whole));
    QCOMPARE(form.field->toolTip(), whole);
}

void TestNumericEdit::valueReadIsRoundedAndStoredBack()
{
    // A field with no window and no focus: value() alone is under test here.
    NumericEdit field;
    field.setValue(0.125L);
    // setValue keeps the figure as given; only value() rounds it to the pattern's two decimals and
    // stores the rounded figure back, so storedValue changes from 0.125 to 0.13 after the call.
    QCOMPARE(field.storedValue(), 0.125L);
    QCOMPARE(field.displayText(), QStringLiteral("0,13"));
    QCOMPARE(field.value(), 0.13L);
    QCOMPARE(field.storedValue(), 0.13L);
    QCOMPARE(field.text(), QStringLiteral("0,13"));
}

void TestNumericEdit::unparsableTextReadsAsZeroSilently()
{
    // value() on text that does not parse gives 0 and stores it, with no beep and no box, unlike
    // leaving the field with such text.
    NumericEdit field;
    field.setValue(8);
    field.setText(QStringLiteral("abc"));
    QCOMPARE(field.value(), 0.0L);
    QCOMPARE(field.storedValue(), 0.0L);
    QCOMPARE(fake_->beeper.beeps, 0);
    QVERIFY(fake_->boxes.shown.isEmpty());
}

void TestNumericEdit::entrySelectsAllUnlessByMouse_data()
{
    // how: 0 enters by Tab, 1 by a program call, 2 by a mouse click.
    QTest::addColumn<int>("how");
    QTest::addColumn<bool>("selected");
    QTest::newRow("Tab selects all") << 0 << true;
    QTest::newRow("program call selects all") << 1 << true;
    QTest::newRow("mouse click places the caret") << 2 << false;
}

void TestNumericEdit::entrySelectsAllUnlessByMouse()
{
    QFETCH(int, how);
    QFETCH(bool, selected);

    Form form;
    QVERIFY(form.show());
    form.field->setValue(12.5L);
    QSignalSpy entered(form.field, &NumericEdit::focusEntered);
    form.before->setFocus();
    switch (how) {
    case 0: QTest::keyClick(form.before, Qt::Key_Tab); break;
    case 1: form.field->setFocus(Qt::OtherFocusReason); break;
    // (5, 10) lies inside the 100 by 20 field.
    default: QTest::mouseClick(form.field, Qt::LeftButton, {}, QPoint(5, 10)); break;
    }
    QCOMPARE(QApplication::focusWidget(), form.field);
    // focusEntered fires once whichever way the field was entered.
    QCOMPARE(entered.count(), 1);
    QCOMPARE(form.field->text(), QStringLiteral("12,5"));
    // A mouse click places the caret and leaves nothing selected.
    QCOMPARE(form.field->selectedText(), selected ? QStringLiteral("12,5") : QString());
}

void TestNumericEdit::keyFilter_data()
{
    // beeps counts keys refused while typing.
    QTest::addColumn<long double>("start");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("beeps");

    QTest::newRow("dot in an empty field gives the decimal comma") << 0.0L << "."
                                                                   << "," << 0;
    // An amount takes two decimals, so the final 5 is refused with one beep.
    QTest::newRow("12,345 stops at 12,34") << 0.0L << "12,345"
                                           << "12,34" << 1;
    QTest::newRow("dot key inside a figure") << 0.0L << "3.5"
                                             << "3,5" << 0;
    // The second comma is refused with one beep; the 3 after it is then taken as the second
    // decimal, giving "1,23".
    QTest::newRow("second separator refused") << 0.0L << "1,2,3"
                                              << "1,23" << 1;
    QTest::newRow("lower-case exponent") << 0.0L << "1e5"
                                         << "1e5" << 0;
    QTest::newRow("upper-case exponent with sign") << 0.0L << "2E-3"
                                                   << "2E-3" << 0;
    QTest::newRow("two decimals then an exponent") << 0.0L << "1,25e10"
                                                   << "1,25e10" << 0;
    // An exponent letter with no figure before it is refused.
    QTest::newRow("exponent letter without a figure") << 0.0L << "e"
                                                      << "" << 1;
    QTest::newRow("other letters beep") << 0.0L << "1a2b"
                                        << "12" << 2;
    QTest::newRow("leading minus") << 0.0L << "-4,5"
                                   << "-4,5" << 0;
    QTest::newRow("minus after a digit") << 0.0L << "4-"
                                         << "4" << 1;
    QTest::newRow("lone plus") << 0.0L << "+"
                               << "" << 1;
    // Entering by Tab selects "12,5", so the 7 replaces it.
    QTest::newRow("typing replaces the selected figure") << 12.5L << "7"
                                                         << "7" << 0;
    // Only the key that would make "1e5000" is refused, an exponent the parser also refuses as
    // overflowing.
    QTest::newRow("exponent beyond any number") << 0.0L << "1e5000"
                                                << "1e500" << 1;
}

void TestNumericEdit::keyFilter()
{
    QFETCH(long double, start);
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(int, beeps);

    Form form;
    QVERIFY(form.show());
    form.field->setValue(start);
    QVERIFY(form.tabIn());
    QTest::keyClicks(form.field, keys);
    QCOMPARE(form.field->text(), text);
    QCOMPARE(fake_->beeper.beeps, beeps);
    // Typing never changes the stored value; it changes only when the field is left.
    QCOMPARE(form.field->storedValue(), start);
}

void TestNumericEdit::escapeRestoresEditTextSelected()
{
    Form form;
    QVERIFY(form.show());
    form.field->setValue(12.5L);
    QCOMPARE(form.field->displayText(), QStringLiteral("12,50"));
    QVERIFY(form.tabIn());
    QTest::keyClicks(form.field, QStringLiteral("99"));
    QCOMPARE(form.field->text(), QStringLiteral("99"));

    // Escape brings back the edit text of the stored value, selected, and keeps the focus.
    QTest::keyClick(form.field, Qt::Key_Escape);
    QCOMPARE(form.field->text(), QStringLiteral("12,5"));
    QCOMPARE(form.field->selectedText(), QStringLiteral("12,5"));
    QCOMPARE(form.field->storedValue(), 12.5L);
    QCOMPARE(QApplication::focusWidget(), form.field);
    QCOMPARE(fake_->beeper.beeps, 0);
}

void TestNumericEdit::leavingMakesTypedTextTheValue_data()
{
    // After the leave the edit text is rebuilt from the value, so "1e3" becomes "1000" and "1e-3"
    // rounds to zero with an empty edit text.
    QTest::addColumn<QString>("keys");
    QTest::addColumn<long double>("value");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("display");

    QTest::newRow("decimal figure") << "3,75" << 3.75L << "3,75"
                                    << "3,75";
    QTest::newRow("exponent written out") << "1e3" << 1000.0L << "1000"
                                          << "1.000,00";
    QTest::newRow("exponent with decimals") << "2,5e-1" << 0.25L << "0,25"
                                            << "0,25";
    QTest::newRow("exponent too small for a cent") << "1e-3" << 0.0L << ""
                                                   << "0,00";
    QTest::newRow("lone minus is zero") << "-" << 0.0L << ""
                                        << "0,00";
    QTest::newRow("lone separator is zero") << "," << 0.0L << ""
                                            << "0,00";
    QTest::newRow("exponent letter without digits") << "4e" << 4.0L << "4"
                                                    << "4,00";
}

void TestNumericEdit::leavingMakesTypedTextTheValue()
{
    QFETCH(QString, keys);
    QFETCH(long double, value);
    QFETCH(QString, edit);
    QFETCH(QString, display);

    Form form;
    QVERIFY(form.show());
    form.field->setValue(99);
    // -1 is no row's value, so the compare proves the handler ran.
    long double seenByHandler = -1;
    // The handler reads storedValue while focusLeft is emitted, so the value must already be
    // stored when the signal fires.
    connect(form.field, &NumericEdit::focusLeft, form.field, [&] { seenByHandler = form.field->storedValue(); });
    QSignalSpy left(form.field, &NumericEdit::focusLeft);

    QVERIFY(form.tabIn());
    QTest::keyClicks(form.field, keys);
    QTest::keyClick(form.field, Qt::Key_Tab);

    QCOMPARE(QApplication::focusWidget(), form.after);
    QCOMPARE(left.count(), 1);
    QCOMPARE(seenByHandler, value);
    QCOMPARE(form.field->storedValue(), value);
    QCOMPARE(form.field->text(), edit);
    QCOMPARE(form.field->displayText(), display);
    // After the leave the caret is back at the start of the edit text.
    QCOMPARE(form.field->cursorPosition(), 0);
    QVERIFY(!form.field->isEntered());
}

void TestNumericEdit::unparsableTextOnLeaveKeepsFocusAndShowsError()
{
    Form form;
    QVERIFY(form.show());
    form.field->setValue(5);
    QSignalSpy left(form.field, &NumericEdit::focusLeft);
    QSignalSpy afterEntered(form.after, &NumericEdit::focusEntered);

    // The key check takes "1e5"; deleting the 1 leaves text no key could have produced.
    QVERIFY(form.tabIn());
    QTest::keyClicks(form.field, QStringLiteral("1e5"));
    QTest::keyClick(form.field, Qt::Key_Home);
    QTest::keyClick(form.field, Qt::Key_Delete);
    QCOMPARE(form.field->text(), QStringLiteral("e5"));

    QTest::keyClick(form.field, Qt::Key_Tab);
    // The leave is refused: focus stays, the text goes back to the stored "5", selected, focusLeft
    // is not sent and the next field is not entered.
    QCOMPARE(QApplication::focusWidget(), form.field);
    QCOMPARE(form.field->text(), QStringLiteral("5"));
    QCOMPARE(form.field->selectedText(), QStringLiteral("5"));
    QCOMPARE(form.field->storedValue(), 5.0L);
    QCOMPARE(left.count(), 0);
    QCOMPARE(afterEntered.count(), 0);

    // QTRY waits on the event loop, so a box shown after the key is handled is still counted.
    QTRY_COMPARE(fake_->boxes.shown.size(), 1);
    const testing::ShownBox box = fake_->boxes.shown.first();
    QCOMPARE(box.kind, testing::ShownBox::Error);
    QCOMPARE(box.title, applicationTitle());
    QCOMPARE(box.text, QStringLiteral("'e5' is not a valid number."));

    // With the figure back, the field can be left as usual.
    QTest::keyClick(form.field, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), form.after);
    QCOMPARE(left.count(), 1);
    // A good leave shows no second box.
    QCOMPARE(fake_->boxes.shown.size(), 1);
}

void TestNumericEdit::paste_data()
{
    // Entering by Tab has selected "5", so the pasted text replaces it.
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("text");
    QTest::addColumn<long double>("value");
    QTest::addColumn<int>("beeps");

    QTest::newRow("figure replaces the selection") << "12,75"
                                                   << "12,75" << 12.75L << 0;
    QTest::newRow("grouped figure") << "1.234,5"
                                    << "1.234,5" << 1234.5L << 0;
    // A paste may hold a third decimal the keys would refuse; the stored value changes at once and
    // is rounded, to 1.24.
    QTest::newRow("third decimal stays in the text, value rounded") << "1,235"
                                                                    << "1,235" << 1.24L << 0;
    // An empty clipboard clears the field, and the stored value becomes zero.
    QTest::newRow("empty clipboard clears the selection") << ""
                                                          << "" << 0.0L << 0;
    // A refused paste beeps once and keeps the old text.
    QTest::newRow("words refused") << "abc"
                                   << "5" << 5.0L << 1;
    QTest::newRow("overflow refused") << "1e5000"
                                      << "5" << 5.0L << 1;
}

void TestNumericEdit::paste()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, text);
    QFETCH(long double, value);
    QFETCH(int, beeps);

    Form form;
    QVERIFY(form.show());
    form.field->setValue(5);
    QVERIFY(form.tabIn());
    QGuiApplication::clipboard()->setText(clipboard);
    QTest::keyClick(form.field, Qt::Key_V, Qt::ControlModifier);

    QCOMPARE(form.field->text(), text);
    QCOMPARE(form.field->storedValue(), value);
    QCOMPARE(fake_->beeper.beeps, beeps);
    QCOMPARE(QApplication::focusWidget(), form.field);
    // After a refusal the old text is selected again.
    if (beeps)
        QCOMPARE(form.field->selectedText(), text);
}

void TestNumericEdit::contextMenuPasteIsChecked()
{
    Form form;
    QVERIFY(form.show());
    form.field->setValue(5);
    QVERIFY(form.tabIn());
    QGuiApplication::clipboard()->setText(QStringLiteral("abc"));

    // Sending the event opens the field's context menu, which is then the active popup.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), form.field->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(form.field, &event);
    // QPointer becomes null if the menu is deleted, for instance once an action runs.
    QPointer<QMenu> menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    QAction* pasteAction = nullptr;
    // The paste entry is found by its label text, mnemonic included.
    for (QAction* action : menu->actions())
        if (action->text().startsWith(QLatin1String("&Paste")))
            pasteAction = action;
    QVERIFY(pasteAction);
    // The menu's paste takes the same checked path as Ctrl+V, so "abc" is refused with one beep.
    pasteAction->trigger();
    menu->close();

    QCOMPARE(form.field->text(), QStringLiteral("5"));
    QCOMPARE(fake_->beeper.beeps, 1);
}

void TestNumericEdit::setValueRefusesNonFiniteFigures()
{
    NumericEdit field;
    field.setValue(3);
    // Plus and minus infinity throw overflow_error and NaN throws domain_error.
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, field.setValue(HUGE_VALL));
    QVERIFY_THROWS_EXCEPTION(std::overflow_error, field.setValue(-HUGE_VALL));
    QVERIFY_THROWS_EXCEPTION(std::domain_error, field.setValue(std::nanl("")));
    // After the throws the stored value and the text are still those of 3.
    QCOMPARE(field.storedValue(), 3.0L);
    QCOMPARE(field.text(), QStringLiteral("3"));
}

// Another window taking the keyboard is not a leave: no focusLeft, and the field stays entered
// with its typed text.
void TestNumericEdit::otherWindowTakingTheKeyboardIsNotALeave()
{
    Form form;
    QVERIFY(form.show());
    QSignalSpy entered(form.field, &NumericEdit::focusEntered);
    QSignalSpy left(form.field, &NumericEdit::focusLeft);
    QVERIFY(form.tabIn());
    QTest::keyClicks(form.field, QStringLiteral("7"));

    QWidget other;
    other.resize(80, 40);
    other.show();
    QVERIFY(testing::activate(other));
    QCOMPARE(left.count(), 0);
    QVERIFY(form.field->isEntered());

    // Back in the window, focus returns to the field with no second focusEntered and the typed "7"
    // still there.
    QVERIFY(testing::activate(form.window));
    QCOMPARE(QApplication::focusWidget(), form.field);
    QCOMPARE(entered.count(), 1);
    QCOMPARE(form.field->text(), QStringLiteral("7"));

    // Only a real move of focus stores the typed text.
    QTest::keyClick(form.field, Qt::Key_Tab);
    QCOMPARE(left.count(), 1);
    QCOMPARE(form.field->storedValue(), 7.0L);
}

void TestNumericEdit::focusMovedWhileWindowInactiveStillLeaves()
{
    // As after a message box: the program moves the focus before its window is active again.
    Form form;
    QVERIFY(form.show());
    QSignalSpy left(form.field, &NumericEdit::focusLeft);
    QVERIFY(form.tabIn());
    QTest::keyClicks(form.field, QStringLiteral("7"));

    QWidget other;
    other.resize(80, 40);
    other.show();
    QVERIFY(testing::activate(other));
    // Left at once: without a window manager the window may never be active again.
    form.before->setFocus(Qt::OtherFocusReason);
    // focusLeft is sent at once, though the window is not active.
    QCOMPARE(left.count(), 1);
    QVERIFY(!form.field->isEntered());

    // Coming back to the window is no second leave.
    QVERIFY(testing::activate(form.window));
    QCOMPARE(QApplication::focusWidget(), form.before);
    QCOMPARE(left.count(), 1);
    QVERIFY(!form.field->isEntered());
    QCOMPARE(form.field->storedValue(), 7.0L);
    // The display text shows the stored 7 with two decimals.
    QCOMPARE(form.field->displayText(), QStringLiteral("7,00"));
}

// QTEST_MAIN makes a QApplication, which the widgets need.
QTEST_MAIN(TestNumericEdit)
#include "tst_numericedit.moc"
