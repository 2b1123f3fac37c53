// A till run by keyboard alone, where no window manager makes the main window active again
// after a message box: Qt then sends its fields no focus events at all. The invoice stored and
// printed must still be what a recalculation of its rows gives, and the fields must behave as
// on any desktop.
#include "ActiveWindow.h"
#include "Engine.h"
#include "FakePlatform.h"
#include "InvoicePage.h"
#include "InvoiceSchema.h"
#include "MainWindowFixture.h"
#include "NumericEdit.h"
#include "ReportOutput.h"
#include "TextEdit.h"
#include "Tfatura_basimi.h"
#include "TurkishLocale.h"

#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace fatura;
using fatura::testing::FakePlatform;

namespace {

// Pages are collected in memory instead of reaching a printer or a preview window;
// raiseOpenPreview answers false, so no open preview is ever reported.
class RecordingOutput final : public report::ReportOutput {
public:
    // Previewed and printed pages are kept apart, so a test can check that a menu entry sent its
    // page to the right place and nowhere else.
    QList<report::Page> previewed;
    QList<report::Page> printed;
    bool raiseOpenPreview() override { return false; }
    void preview(const report::Page& page) override { previewed << page; }
    void print(const report::Page& page) override { printed << page; }
};

} // namespace

// Drives the invoice page by key presses alone, with the main window left inactive after YENİ's
// question, and checks what is shown, saved to the archive and printed.
class TestKeyboardTill : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> fakes;
    // A new folder per test means the archive starts empty, so the single saved record can be
    // counted exactly.
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<Tfatura_basimi> window;
    std::unique_ptr<QWidget> other;
    // The window keeps only a pointer to this output; init replaces it with an empty one before
    // handing it over, so pages from an earlier test never carry over.
    RecordingOutput output;

    InvoicePage* page() { return window->invoicePage(); }
    TextEdit* text(const char* name) { return page()->text(QLatin1String(name)); }
    NumericEdit* number(const char* name) { return page()->number(QLatin1String(name)); }

    // Keys go where the window's own focus is, active or not, as the window system sends them.
    QWidget* keyTarget() { return window->focusWidget(); }
    // QApplication::focusWidget follows the active window, which here is the other widget, so key
    // events are sent to the main window's own focus widget.
    void press(Qt::Key key) { QTest::keyClick(keyTarget(), key); }
    void typeText(const QString& text) { QTest::keyClicks(keyTarget(), text); }

    // YENİ answered with Enter; without a window manager the main window stays inactive.
    void newInvoiceLeavingTheWindowInactive()
    {
        // The other widget takes activation first, so that after the box closes nothing gives it
        // back to the main window; the check after the click confirms that state.
        QVERIFY(testing::activate(*other));
        // The scripted Yes answers YENİ's question; the click then clears the page and returns the
        // focus to TARIH.
        fakes->boxes.answers = {MessageBoxes::Answer::Yes};
        window->toolButton(QStringLiteral("YENİ"))->click();
        QVERIFY(!window->isActiveWindow());
    }

    void enterTimes(int n)
    {
        for (int i = 0; i < n; ++i)
            press(Qt::Key_Return);
    }

    // From TARIH by Enter to M1, then the first row: 10 x 12,75.
    void typeFirstRowByKeyboard(bool leavePrice)
    {
        // Six Enters lead from TARIH to M1; the comparison stops the test early if the tab order
        // changes.
        enterTimes(6);
        QCOMPARE(keyTarget(), number("M1"));
        typeText(QStringLiteral("10"));
        enterTimes(3);
        QCOMPARE(keyTarget(), number("F1"));
        // The decimal comma is read as 12.75 under the pinned Turkish locale.
        typeText(QStringLiteral("12,75"));
        // Without this Enter, F1 keeps the focus with the price still being typed, the case where
        // no focus-out would trigger a recalculation.
        if (leavePrice)
            press(Qt::Key_Return);
    }

private slots:
    void initTestCase() { testing::pinTurkishLocale(); }

    void init()
    {
        fakes = std::make_unique<FakePlatform>();
        // A fixed date makes today's text in TARIH known: 13.12.2026 in the pinned short format.
        fakes->clock.date = QDate(2026, 12, 13);
        folder = std::make_unique<QTemporaryDir>();
        window = std::make_unique<Tfatura_basimi>(programFolder(*folder));
        // The assignment leaves output empty before the window takes its address.
        output = RecordingOutput();
        window->setReportOutput(&output);
        // The main window must be active first; newInvoiceLeavingTheWindowInactive takes
        // activation away later.
        QVERIFY(testing::showActive(*window));
        other = std::make_unique<QWidget>();
        other->resize(80, 40);
        other->show();
    }

    void cleanup()
    {
        // The window goes first, before the folder it writes to and the platform fakes it uses.
        window.reset();
        other.reset();
        folder.reset();
        fakes.reset();
    }

    void rowTypedByKeyboardIsRecalculatedWhenItsFieldsAreLeft()
    {
        newInvoiceLeavingTheWindowInactive();
        typeFirstRowByKeyboard(true);
        QCOMPARE(keyTarget(), number("M2"));
        // 10 × 12,75 gives 127,50 for T1 and YEKUN; TOPLAM 150,45 is 22,95 more, which is 18 % of
        // 127,50.
        QCOMPARE(number("T1")->displayText(), QStringLiteral("127,50"));
        QCOMPARE(number("YEKUN")->displayText(), QStringLiteral("127,50"));
        QCOMPARE(number("TOPLAM")->displayText(), QStringLiteral("150,45"));
        QVERIFY(!text("YALNIZ")->text().isEmpty());
    }

    void savedInvoiceHoldsTheTotalsOfItsRows_data()
    {
        QTest::addColumn<bool>("leavePrice");
        QTest::newRow("price left by Enter, then KAYDET") << true;
        QTest::newRow("KAYDET while still typing the price") << false;
    }

    void savedInvoiceHoldsTheTotalsOfItsRows()
    {
        QFETCH(bool, leavePrice);
        newInvoiceLeavingTheWindowInactive();
        typeFirstRowByKeyboard(leavePrice);
        window->toolButton(QStringLiteral("KAYDET"))->click();
        // One box only: a second one would mean KAYDET raised an error or a question of its own.
        QVERIFY(fakes->boxes.shown.size() == 1); // only YENİ's question
        // KAYDET must bring F1 out of its entry state even though the price was never confirmed by
        // Enter.
        QVERIFY(!number("F1")->isEntered());

        engine::Cursor c;
        engine::OpenOptions options;
        options.readOnly = true;
        // Read-only opening leaves the file untouched; the folder path needs a trailing slash
        // before the table name is joined to it.
        c.open(folder->path().toStdString() + '/', archive::kInvoiceTableName, options);
        // The folder was new, so the single record is the one KAYDET just wrote.
        QCOMPARE(c.recordCount(), 1u);
        c.first();
        QCOMPARE(c.getNumber("M1"), 10.0);
        QCOMPARE(c.getNumber("F1"), 12.75);
        QCOMPARE(c.getNumber("T1"), 127.5);
        QCOMPARE(c.getNumber("YEKUN"), 127.5);
        QCOMPARE(c.getNumber("TOPLAM"), 150.45);
        QVERIFY(!c.getText("YANLIZ").empty());
    }

    void printWhileStillTypingThePricePrintsTheRecalculatedRow_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::newRow("ÖNİZLEME") << QStringLiteral("ÖNİZLEME");
        QTest::newRow("YAZDIR") << QStringLiteral("YAZDIR");
    }

    void printWhileStillTypingThePricePrintsTheRecalculatedRow()
    {
        QFETCH(QString, entry);
        newInvoiceLeavingTheWindowInactive();
        typeFirstRowByKeyboard(false);
        menuEntry(*window, entry)->trigger();
        // YAZDIR must print and ÖNİZLEME must preview; the other list is left unchecked.
        const QList<report::Page>& pages = entry == QStringLiteral("YAZDIR") ? output.printed : output.previewed;
        QCOMPARE(pages.size(), 1);
        // The label texts must match the quantity, the row total and the grand total of the row
        // typed above, with the quantity followed by a space.
        QCOMPARE(pages[0].labels[6].text, QStringLiteral("10 "));
        QCOMPARE(pages[0].labels[30].text, QStringLiteral("127,50"));
        QCOMPARE(pages[0].labels[40].text, QStringLiteral("150,45"));
    }

    void focusMovedByTheProgramSelectsTheText()
    {
        // After YENİ, typing a date replaces today's instead of going in front of it.
        newInvoiceLeavingTheWindowInactive();
        QCOMPARE(keyTarget(), text("TARIH"));
        // The whole date is selected even though no focus event reached the field, so typing
        // replaces it.
        QCOMPARE(text("TARIH")->selectedText(), QStringLiteral("13.12.2026"));
        typeText(QStringLiteral("01.12.2026"));
        QCOMPARE(text("TARIH")->text(), QStringLiteral("01.12.2026"));

        // The Enter walk into a filled field.
        text("SAYIN1")->setText(QStringLiteral("AHMET YALIN"));
        // Enter from TARIH lands in SAYIN1, whose program-set text must come out selected as well.
        press(Qt::Key_Return);
        QCOMPARE(keyTarget(), text("SAYIN1"));
        QCOMPARE(text("SAYIN1")->selectedText(), QStringLiteral("AHMET YALIN"));

        // KAYDET moves the focus back to TARIH.
        window->toolButton(QStringLiteral("KAYDET"))->click();
        QCOMPARE(keyTarget(), text("TARIH"));
        QCOMPARE(text("TARIH")->selectedText(), QStringLiteral("01.12.2026"));
    }

    void newInvoiceWithTheFocusAlreadyInTheDateSelectsIt()
    {
        // The window stays active: TARIH had the focus before, so it gets no focus event.
        text("TARIH")->setFocus(Qt::OtherFocusReason);
        // Focus changes go through the event loop, so the check retries until the focus arrives.
        QTRY_COMPARE(QApplication::focusWidget(), text("TARIH"));
        // The stray x makes TARIH differ from today's date, so the reset by YENİ can be seen.
        QTest::keyClicks(text("TARIH"), QStringLiteral("x"));
        fakes->boxes.answers = {MessageBoxes::Answer::Yes};
        window->toolButton(QStringLiteral("YENİ"))->click();
        QCOMPARE(text("TARIH")->selectedText(), QStringLiteral("13.12.2026"));
    }

    void textFieldsTakeNoMoreThanTheArchiveKeeps_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("room");
        QTest::newRow("TARIH 20") << "TARIH" << 20;
        QTest::newRow("C1 20") << "C1" << 20;
        QTest::newRow("C2 50") << "C2" << 50;
        QTest::newRow("B1 10") << "B1" << 10;
        QTest::newRow("SAYIN1 75") << "SAYIN1" << 75;
        QTest::newRow("VERGIDAIRESI 35") << "VERGIDAIRESI" << 35;
        QTest::newRow("VERGIHESAPNO 30") << "VERGIHESAPNO" << 30;
        QTest::newRow("YALNIZ 150") << "YALNIZ" << 150;
    }

    void textFieldsTakeNoMoreThanTheArchiveKeeps()
    {
        QFETCH(QString, field);
        QFETCH(int, room);
        TextEdit* edit = page()->text(field);
        edit->clear();
        edit->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), edit);
        // The phrase has 25 characters, so eight of them make 200, more than the largest limit of
        // 150; for C1, whose limit is 20, 180 key presses are refused.
        const QString typed = QStringLiteral("Portland Çimentosu 50 kg ").repeated(8);
        QTest::keyClicks(edit, typed);
        QCOMPARE(edit->text(), typed.left(room));
        // Each refused key beeps once: 200 − 20 = 180 beeps for C1.
        QCOMPARE(fakes->beeper.beeps, int(typed.size()) - room);

        // A paste goes in as far as there is room, with a beep for the rest.
        edit->setSelection(room - 3, 3);
        QGuiApplication::clipboard()->setText(QStringLiteral("50 kg"));
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->text(), typed.left(room - 3) + QStringLiteral("50 "));
        QCOMPARE(fakes->beeper.beeps, int(typed.size()) - room + 1);
    }

    void descriptionIsStoredAsShown()
    {
        text("C1")->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), text("C1"));
        QTest::keyClicks(text("C1"), QStringLiteral("Portland Çimentosu 50 kg"));
        window->toolButton(QStringLiteral("KAYDET"))->click();
        engine::Cursor c;
        c.open(folder->path().toStdString() + '/', archive::kInvoiceTableName, {});
        c.first();
        // The stored bytes are read back as windows-1254, the Turkish code page, and must equal
        // what the field shows.
        QStringDecoder decode("windows-1254");
        QCOMPARE(decode.decode(QByteArray::fromStdString(c.getText("C1"))), text("C1")->text());
        // The 20-character limit cuts the typed text after "Portland Çimentosu 5": 19 characters
        // up to the space, plus the 5.
        QCOMPARE(text("C1")->text(), QStringLiteral("Portland Çimentosu 5"));
    }

    void loadedTextLongerThanTheLimitShowsWhole()
    {
        // Set by the program (a record written elsewhere), never cut.
        const QString longer = QStringLiteral("X").repeated(30);
        text("C1")->setText(longer);
        QCOMPARE(text("C1")->text(), longer);
    }
};

QTEST_MAIN(TestKeyboardTill)
#include "tst_keyboardtill.moc"
