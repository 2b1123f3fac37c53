// The find-invoice dialog on its own, over a real archive, with a stand-in for the invoice page.
#include "ActiveWindow.h"
#include "ArchiveFixture.h"
#include "EngineInvoiceStore.h"
#include "HandMadeArchive.h"
#include "InvoiceArchive.h"
#include "InvoiceFields.h"
#include "InvoiceListModel.h"
#include "PageStandIn.h"
#include "Tfatura_bul.h"

#include <QCryptographicHash>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <cstring>
#include <memory>

using namespace fatura;
using namespace fatura::testing;
using archive::InvoiceListModel;
using archive::Tfatura_bul;

namespace {

// Five invoices added in this order, so row n of the list and ids[n] both mean kCustomers[n].
// Searches match from the start of a field and ignore case: "a" skips "Mehmet Kaya" and finds "Ali
// Veli" at row 1, while "ahm" fits rows 2 and 3 and lands on row 2, the first of them.
const std::vector<Customer> kCustomers = {
    {"05.01.2026", "Mehmet Kaya", "Çankaya", "1111111111"},  {"12.01.2026", "Ali Veli", "Kadıköy", "2222222222"},
    {"15.02.2026", "AHMET DEMİR", "Kadıköy", "9876543210"},  {"15.03.2026", "ahmed özkan", "Konak", "9870000000"},
    {"20.03.2026", "Zeynep Şahin", "Üsküdar", "3333333333"},
};

} // namespace

// Each private slot is one test. init gives every test, and every data row, a new folder, page,
// archive and dialog, so no test sees what another left behind.
class TestFindDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> fakes;
    // Holds the archive files on disk. Two tests replace it with ArchiveFolder(false) before
    // anything is opened, so they can build the table themselves.
    std::unique_ptr<ArchiveFolder> folder;
    // Held by value and reset in init before the archive is built from it. Tests read its texts
    // and numbers to see what loading a record wrote, or did not write.
    PageStandIn page;
    std::unique_ptr<archive::InvoiceArchive> archive;
    // Built over *archive in init, and destroyed first in cleanup, before the archive it works on.
    std::unique_ptr<Tfatura_bul> dialog;
    // Record ids returned by the last folder->add, indexed like the customer vector that was
    // passed in.
    std::vector<std::int32_t> ids;

    // The records go into the files before archive->open, so the archive finds them when it opens.
    // When no argument is given, the five kCustomers are used.
    void openArchive(const std::vector<Customer>& customers = kCustomers)
    {
        ids = folder->add(customers);
        archive->open(folder->path());
    }
    // Checks through showActive that the dialog came up active. The focus and key tests depend on
    // that.
    void show() { QVERIFY(showActive(*dialog)); }
    // The dialog moves this record as the user types, clicks, deletes or clears the boxes. Most
    // tests check it against ids.
    std::int32_t current() { return archive->currentId(); }
    // Returns -1 unless exactly one row is selected, so an empty table and a multiple selection
    // give the same answer.
    int selectedRow()
    {
        const QModelIndexList rows = dialog->list()->selectionModel()->selectedRows();
        return rows.size() == 1 ? rows[0].row() : -1;
    }
    // The display text of one model cell. Column 1 is the SAYIN1 name.
    QString shown(int row, int column) { return dialog->model()->index(row, column).data().toString(); }
    // The caption is read as UTF-8, so Turkish captions such as "KAYDA GİT" match the dialog's
    // buttons.
    QPushButton* button(const char* caption) { return dialog->button(QString::fromUtf8(caption)); }

private slots:
    void initTestCase() {}

    // Build order matters: the archive needs the page, and the dialog needs the archive. fakes
    // comes first, so the dialog's message boxes go to it from the start.
    void init()
    {
        fakes = std::make_unique<FakePlatform>();
        folder = std::make_unique<ArchiveFolder>();
        page = {};
        archive = std::make_unique<archive::InvoiceArchive>(page);
        dialog = std::make_unique<Tfatura_bul>(*archive);
    }

    // Objects are freed in reverse order of building, and fakes last, so nothing outlives what it
    // was built over.
    void cleanup()
    {
        dialog.reset();
        archive.reset();
        folder.reset();
        fakes.reset();
    }

    // Each row names a widget, either by button caption or by child object name, and gives its
    // expected geometry.
    void windowLayout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("S1") << "S1" << QRect(8, 8, 77, 21);
        QTest::newRow("S2") << "S2" << QRect(87, 8, 174, 21);
        QTest::newRow("S3") << "S3" << QRect(263, 8, 99, 21);
        QTest::newRow("S4") << "S4" << QRect(364, 8, 99, 21);
        QTest::newRow("list") << "LISTE" << QRect(8, 32, 473, 321);
        QTest::newRow("KAYDA GİT") << "KAYDA GİT" << QRect(8, 368, 75, 25);
        QTest::newRow("YENİ SORGU") << "YENİ SORGU" << QRect(88, 368, 84, 25);
        QTest::newRow("FATURA SİL") << "FATURA SİL" << QRect(184, 368, 75, 25);
        QTest::newRow("ÇIKIŞ") << "ÇIKIŞ" << QRect(408, 368, 75, 25);
    }
    // The window checks are repeated on every row. The lookup tries a button caption first and
    // falls back to an object name for the four search boxes and LISTE.
    void windowLayout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("FATURA BUL"));
        QCOMPARE(dialog->size(), QSize(491, 404));
        // Equal minimum and maximum sizes mean the window cannot be resized.
        QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
        QWidget* w = dialog->button(name);
        if (!w)
            w = dialog->findChild<QWidget*>(name);
        QVERIFY(w);
        QCOMPARE(w->geometry(), geometry);
        // Only line edits get the background check, and only push buttons get the style sheet
        // check. A widget of any other type, such as the list, is checked only for geometry.
        if (auto* box = qobject_cast<QLineEdit*>(w))
            QCOMPARE(box->palette().color(QPalette::Base), QColor(234, 231, 213));
        if (auto* b = qobject_cast<QPushButton*>(w)) {
            QVERIFY(b->styleSheet().contains(QStringLiteral("rgb(244, 244, 240)")));
            QVERIFY(b->styleSheet().contains(QStringLiteral("rgb(0, 60, 116)")));
        }
    }

    // The list shows four columns in the table's field order. Cells cannot be edited, and a whole
    // row is selected at a time.
    void listHasTheFourFieldsAndNoEditing()
    {
        openArchive();
        show();
        QTableView* list = dialog->list();
        const int widths[] = {75, 175, 100, 100};
        const char* titles[] = {"TARIH", "SAYIN1", "VDAIRESI", "VNO"};
        QCOMPARE(list->model()->columnCount(), 4);
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(list->columnWidth(c), widths[c]);
            QCOMPARE(list->model()->headerData(c, Qt::Horizontal).toString(), QString::fromLatin1(titles[c]));
        }
        QVERIFY(!list->verticalHeader()->isVisible());
        QVERIFY(list->showGrid());
        QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Checks the model's flags on top of the view's edit triggers, so a cell cannot become
        // editable by some other path.
        QVERIFY(!(list->model()->flags(list->model()->index(0, 1)) & Qt::ItemIsEditable));
        // The inactive highlight equals the active one. The chosen row stays visibly selected
        // while focus is in a search box.
        QCOMPARE(list->palette().color(QPalette::Inactive, QPalette::Highlight),
                 list->palette().color(QPalette::Active, QPalette::Highlight));
        // Row 2 is kCustomers[2], and its four cells come back in column order.
        QCOMPARE(shown(2, 0), QStringLiteral("15.02.2026"));
        QCOMPARE(shown(2, 1), QStringLiteral("AHMET DEMİR"));
        QCOMPARE(shown(2, 2), QStringLiteral("Kadıköy"));
        QCOMPARE(shown(2, 3), QStringLiteral("9876543210"));
        // Opening the dialog selects the first row.
        QCOMPARE(selectedRow(), 0);
    }

    // Focus starts in S1. Tab runs through the boxes, the list and the buttons, then wraps back to
    // S1. "ÇIKIŞ" comes before "FATURA SİL" even though "FATURA SİL" sits further left (x 184
    // against 408).
    void firstFocusAndTabOrder()
    {
        openArchive();
        show();
        // QTRY waits, because focus lands only after the window has been activated.
        QTRY_COMPARE(QApplication::focusWidget(), dialog->searchBox(1));
        const QList<QWidget*> order = {dialog->searchBox(2), dialog->searchBox(3), dialog->searchBox(4),
                                       dialog->list(),       button("KAYDA GİT"),  button("YENİ SORGU"),
                                       button("ÇIKIŞ"),      button("FATURA SİL"), dialog->searchBox(1)};
        for (QWidget* next : order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
    }

    // Each keystroke searches from the start of the table; a further letter that matches
    // nothing leaves the record found for the letters before it.
    void typingSearchesAtEveryKeystroke()
    {
        // Trace in box S2: "a" finds row 1 "Ali Veli". "ah" finds row 2 "AHMET DEMİR". "ahm" also
        // fits row 3 "ahmed özkan", but row 2 comes first. "ahmx" fits nothing, so row 2 stays.
        openArchive();
        show();
        QLineEdit* s2 = dialog->searchBox(2);
        const struct {
            char key;
            int record;
        } steps[] = {{'a', 1}, {'h', 2}, {'m', 2}, {'x', 2}};
        for (const auto& step : steps) {
            QTest::keyClick(s2, step.key);
            QCOMPARE(current(), ids[std::size_t(step.record)]);
            QCOMPARE(selectedRow(), step.record);
        }
        // A letter that matches nothing stays in the box and is not removed.
        QCOMPARE(s2->text(), QStringLiteral("ahmx"));
        // Emptying the box goes to the first record.
        for (int i = 0; i < 4; ++i)
            QTest::keyClick(s2, Qt::Key_Backspace);
        QCOMPARE(current(), ids[0]);
        QCOMPARE(selectedRow(), 0);
    }

    void eachBoxSearchesItsOwnField_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("record");
        // "15.0" fits both 15.02 and 15.03, and row 2 wins because it comes first.
        QTest::newRow("S1 date prefix") << 1 << "15.0" << 2;
        QTest::newRow("S2 name, Turkish capital") << 2 << "zeynep ş" << 4;
        QTest::newRow("S3 tax office, dotless i") << 3 << "KADI" << 1;
        QTest::newRow("S3 tax office, lower case") << 3 << "kon" << 3;
        QTest::newRow("S4 tax number") << 4 << "987" << 2;
        // "987" fits rows 2 and 3, but "98700" fits only row 3, "9870000000".
        QTest::newRow("S4 second match") << 4 << "98700" << 3;
    }
    // A box searches only its own field. The other boxes' texts do not narrow the match.
    void eachBoxSearchesItsOwnField()
    {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(int, record);
        openArchive();
        show();
        // The other boxes play no part.
        dialog->searchBox(box == 2 ? 1 : 2)->setText(QStringLiteral("zzz"));
        // setText fires the same search as typing, so each row needs no key events.
        dialog->searchBox(box)->setText(typed);
        QCOMPARE(current(), ids[std::size_t(record)]);
        QCOMPARE(selectedRow(), record);
    }

    // The boxes take i, İ, ı and I for each other, typed with or without the dots, and keep
    // finding whatever the plain mapping found: the first record in order that matches either way.
    void turkishLettersFindEachOther_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        // Used in the check below as std::max(record, 0), because when nothing is found the record
        // that was current after opening, ids[0], stays current.
        QTest::addColumn<int>("record"); // -1: none, the first record stays current
        QTest::newRow("istanbul finds İSTANBUL") << 2 << "istanbul" << 0;
        QTest::newRow("ISTANBUL finds İSTANBUL") << 2 << "ISTANBUL" << 0;
        QTest::newRow("ıstanbul finds İSTANBUL") << 2 << "ıstanbul" << 0;
        QTest::newRow("ışık finds IŞIK") << 2 << "ışık" << 1;
        QTest::newRow("işik finds IŞIK") << 2 << "işik" << 1;
        QTest::newRow("İŞİK finds IŞIK") << 2 << "İŞİK" << 1;
        QTest::newRow("İzmir finds izmir") << 2 << "İzmir" << 2;
        QTest::newRow("ığdır finds Iğdır") << 2 << "ığdır" << 3;
        QTest::newRow("IĞDIR finds Iğdır") << 2 << "IĞDIR" << 3;
        QTest::newRow("İĞDİR finds Iğdır") << 2 << "İĞDİR" << 3;
        QTest::newRow("tax office: dotted finds dotless") << 3 << "KADİ" << 1;
        // A dotless ı typed in "şişlı" still finds the dotted i of "Şişli" in row 2.
        QTest::newRow("tax office: dotless finds dotted") << 3 << "şişlı" << 2;
        QTest::newRow("first in order wins: is") << 2 << "is" << 0;
        QTest::newRow("plain match still found: ankara") << 2 << "ankara" << 4;
        // "iss" fits no record, because the other letters must still match even when the i forms
        // are taken for each other.
        QTest::newRow("other letters still count: iş is not İS") << 2 << "iss" << -1;
    }
    void turkishLettersFindEachOther()
    {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(int, record);
        openArchive({
            {"01.01.2026", "İSTANBUL GIDA", "Beyoğlu", "1"},
            {"02.01.2026", "IŞIK MOBİLYA", "Kadıköy", "2"},
            {"03.01.2026", "izmir tekstil", "Şişli", "3"},
            {"04.01.2026", "Iğdır Yapı", "Iğdır", "4"},
            {"05.01.2026", "ANKARA KIRTASİYE", "Çankaya", "5"},
        });
        show();
        dialog->searchBox(box)->setText(typed);
        // The -1 row maps to ids[0], the record that stays current when the text fits nothing.
        QCOMPARE(current(), ids[std::size_t(std::max(record, 0))]);
    }

    // "kon" in S3 selects row 3, then "333" in S4 moves to row 4. The box changed last decides.
    // "YENİ SORGU" then empties all four boxes, goes back to the first record and puts focus in
    // S1.
    void newQueryEmptiesTheBoxesAndGoesToTheFirstRecord()
    {
        openArchive();
        show();
        dialog->searchBox(3)->setText(QStringLiteral("kon"));
        dialog->searchBox(4)->setText(QStringLiteral("333"));
        QCOMPARE(current(), ids[4]);
        button("YENİ SORGU")->click();
        for (int i = 1; i <= 4; ++i)
            QVERIFY(dialog->searchBox(i)->text().isEmpty());
        QCOMPARE(current(), ids[0]);
        QCOMPARE(QApplication::focusWidget(), dialog->searchBox(1));
    }

    // A click on row 3, Down and Ctrl+Home each move the archive's record, and a search moves the
    // list's selection back the other way.
    void listAndTableFollowEachOther()
    {
        openArchive();
        show();
        QTableView* list = dialog->list();
        list->setFocus();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(3, 1)).center());
        QCOMPARE(current(), ids[3]);
        QCOMPARE(selectedRow(), 3);
        QTest::keyClick(list, Qt::Key_Down);
        QCOMPARE(current(), ids[4]);
        QTest::keyClick(list, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(current(), ids[0]);
        dialog->searchBox(2)->setText(QStringLiteral("ali"));
        QCOMPARE(selectedRow(), 1);
    }

    // The answer is kept as an int and turned back into MessageBoxes::Answer. A dismissed box
    // counts the same as No.
    void deleteAsksFirst_data()
    {
        QTest::addColumn<bool>("byKey");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("FATURA SİL, Yes") << false << int(MessageBoxes::Answer::Yes) << true;
        QTest::newRow("FATURA SİL, No") << false << int(MessageBoxes::Answer::No) << false;
        QTest::newRow("FATURA SİL, dismissed") << false << int(MessageBoxes::Answer::Closed) << false;
        QTest::newRow("Ctrl+Delete, OK") << true << int(MessageBoxes::Answer::Yes) << true;
        QTest::newRow("Ctrl+Delete, Cancel") << true << int(MessageBoxes::Answer::No) << false;
        QTest::newRow("Ctrl+Delete, dismissed") << true << int(MessageBoxes::Answer::Closed) << false;
    }
    // "ahmet" selects row 2, "AHMET DEMİR". "ahmed özkan" does not fit, because its fifth letter
    // differs.
    void deleteAsksFirst()
    {
        QFETCH(bool, byKey);
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        openArchive();
        show();
        dialog->searchBox(2)->setText(QStringLiteral("ahmet"));
        // The answer is queued before the action, so the fake message box returns it when the
        // dialog asks.
        fakes->boxes.answers << MessageBoxes::Answer(answer);
        if (byKey) {
            dialog->list()->setFocus();
            QTest::keyClick(dialog->list(), Qt::Key_Delete, Qt::ControlModifier);
        } else {
            button("FATURA SİL")->click();
        }
        // Exactly one box is shown. Its kind and text depend on the path: the key shows a Confirm
        // box with English text, and the button shows an Ask box with Turkish text.
        QCOMPARE(fakes->boxes.shown.size(), 1);
        const ShownBox& box = fakes->boxes.shown[0];
        if (byKey) {
            QCOMPARE(box.kind, ShownBox::Confirm);
            QCOMPARE(box.text, QStringLiteral("Delete record?"));
        } else {
            QCOMPARE(box.kind, ShownBox::Ask);
            QCOMPARE(box.text, QStringLiteral("\r\nAKTİF FATURA SİLİNECEK.\r\n\r\nDEVAM EDİLSİN Mİ?"));
        }
        // The dialog stays open whatever the answer.
        QVERIFY(dialog->isVisible());
        QCOMPARE(folder->count(), deleted ? 4u : 5u);
        QCOMPARE(dialog->model()->rowCount(), deleted ? 4 : 5);
        // After a delete the record that followed is current, and the list shows it.
        QCOMPARE(current(), ids[deleted ? 3 : 2]);
        // Row 2 is selected either way. After a delete, "ahmed özkan" moves up into the row that
        // "AHMET DEMİR" left.
        QCOMPARE(selectedRow(), 2);
        QCOMPARE(shown(2, 1), deleted ? QStringLiteral("ahmed özkan") : QStringLiteral("AHMET DEMİR"));
    }

    // Deleting the only record leaves an empty table. After that, delete by button or by key shows
    // no box (the count stays 1), "KAYDA GİT" neither closes the dialog nor sets the flag, and
    // "YENİ SORGU" raises no error. "ÇIKIŞ" still closes.
    void buttonsThatNeedARecordDoNothingOnAnEmptyTable()
    {
        openArchive({{"01.01.2026", "Son", "", ""}});
        show();
        fakes->boxes.answers << MessageBoxes::Answer::Yes;
        button("FATURA SİL")->click();
        QCOMPARE(folder->count(), 0u);
        QCOMPARE(dialog->model()->rowCount(), 0);
        QCOMPARE(selectedRow(), -1);
        button("FATURA SİL")->click();
        dialog->list()->setFocus();
        QTest::keyClick(dialog->list(), Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(fakes->boxes.shown.size(), 1);
        button("KAYDA GİT")->click();
        QVERIFY(dialog->isVisible());
        QVERIFY(!dialog->goToRecord());
        dialog->searchBox(2)->setText(QStringLiteral("s"));
        button("YENİ SORGU")->click();
        QVERIFY(fakes->boxes.shown.size() == 1); // no engine error either
        button("ÇIKIŞ")->click();
        QVERIFY(!dialog->isVisible());
    }

    // Only "KAYDA GİT" leaves goToRecord true. The other three ways of closing clear it.
    void goToRecordFlag_data()
    {
        QTest::addColumn<QString>("howClosed");
        QTest::addColumn<bool>("flag");
        QTest::newRow("KAYDA GİT") << "KAYDA GİT" << true;
        QTest::newRow("ÇIKIŞ") << "ÇIKIŞ" << false;
        QTest::newRow("close box") << "close" << false;
        QTest::newRow("Escape") << "Escape" << false;
    }
    // The flag is set by the first "KAYDA GİT" and survives reopening. The way the dialog is
    // closed next decides its final value.
    void goToRecordFlag()
    {
        QFETCH(QString, howClosed);
        QFETCH(bool, flag);
        openArchive();
        show();
        button("KAYDA GİT")->click();
        QVERIFY(dialog->goToRecord());
        show();
        QVERIFY(dialog->goToRecord()); // opening leaves it as it was
        if (howClosed == QLatin1String("close"))
            dialog->close();
        else if (howClosed == QLatin1String("Escape"))
            QTest::keyClick(dialog->searchBox(1), Qt::Key_Escape);
        else
            dialog->button(howClosed)->click();
        QVERIFY(!dialog->isVisible());
        QCOMPARE(dialog->goToRecord(), flag);
    }

    // "zey" selects row 4, then "98" in S4 moves to row 2. After close and reopen, both texts and
    // row 2 are kept.
    void reopeningKeepsTheTextsAndThePosition()
    {
        openArchive();
        show();
        dialog->searchBox(2)->setText(QStringLiteral("zey"));
        dialog->searchBox(4)->setText(QStringLiteral("98"));
        button("ÇIKIŞ")->click();
        show();
        QCOMPARE(dialog->searchBox(2)->text(), QStringLiteral("zey"));
        QCOMPARE(dialog->searchBox(4)->text(), QStringLiteral("98"));
        QCOMPARE(current(), ids[2]);
        QCOMPARE(selectedRow(), 2);
    }

    // Another copy of the program adds and deletes invoices while the dialog is closed; the
    // next opening lists the table as it now is.
    void listFollowsChangesMadeBetweenOpenings()
    {
        openArchive();
        show();
        dialog->searchBox(2)->setText(QStringLiteral("zey"));
        button("ÇIKIŞ")->click();
        {
            // The other cursor is scoped, so it closes before the dialog opens again.
            engine::Cursor other = folder->open();
            QVERIFY(other.gotoRecordId(ids[1]));
            other.deleteRecord();
            QVERIFY(other.gotoRecordId(ids[3]));
            other.deleteRecord();
        }
        folder->add({{"01.04.2026", "Yeni Müşteri", "", ""}});
        show();
        const QStringList expected = folder->names();
        // Ali Veli (ids[1]) and ahmed özkan (ids[3]) are gone, and Yeni Müşteri is last. Zeynep
        // Şahin, chosen before closing, moves from row 4 to row 2, and the selection follows the
        // record, not the row number.
        QCOMPARE(expected, (QStringList{"Mehmet Kaya", "AHMET DEMİR", "Zeynep Şahin", "Yeni Müşteri"}));
        QCOMPARE(dialog->model()->rowCount(), expected.size());
        for (int row = 0; row < expected.size(); ++row)
            QCOMPARE(shown(row, 1), expected[row]);
        QCOMPARE(selectedRow(), 2);
        dialog->searchBox(2)->setText(QStringLiteral("yeni"));
        QCOMPARE(selectedRow(), 3);
    }

    // Opened on an empty archive, to which another copy then adds invoices: the next opening
    // lists them with the first selected, and it is the one "KAYDA GİT" loads.
    void invoicesAddedElsewhereToAnEmptyArchive()
    {
        // Starts empty, so ids is replaced when invoices are added later.
        openArchive({});
        show();
        QCOMPARE(dialog->model()->rowCount(), 0);
        button("ÇIKIŞ")->click();
        ids = folder->add(kCustomers);
        show();
        QCOMPARE(dialog->model()->rowCount(), int(kCustomers.size()));
        QCOMPARE(selectedRow(), 0);
        QCOMPARE(current(), ids[0]);
        button("KAYDA GİT")->click();
        QVERIFY(dialog->goToRecord());
        QCOMPARE(current(), ids[0]);
    }

    // Another copy deletes invoices while the list shows them. A click on such a row makes the
    // list anew and stands on the invoice that took the row's place; "KAYDA GİT" on one
    // deleted after it was chosen says so, loads nothing and leaves the page's invoice.
    void rowDeletedByAnotherCopy_data()
    {
        // Traces: deleting index 2 and clicking row 2 lands on index 3, which moved up into the
        // row. Deleting the last row lands on index 3, now last. Deleting 1 and 2 and clicking row
        // 1 lands on index 3. When every row is deleted, nothing is current and nothing is
        // selected.
        QTest::addColumn<QList<int>>("deleted"); // indexes into kCustomers
        QTest::addColumn<int>("clicked");
        QTest::addColumn<int>("standsOn"); // index into kCustomers; -1 none
        QTest::newRow("a middle row") << QList<int>{2} << 2 << 3;
        QTest::newRow("the last row") << QList<int>{4} << 4 << 3;
        QTest::newRow("the row and the next") << QList<int>{1, 2} << 1 << 3;
        QTest::newRow("every row") << QList<int>{0, 1, 2, 3, 4} << 3 << -1;
    }
    // The page gets a name before anything happens, so the end of the test can show that a failed
    // load left it alone.
    void rowDeletedByAnotherCopy()
    {
        QFETCH(QList<int>, deleted);
        QFETCH(int, clicked);
        QFETCH(int, standsOn);
        openArchive();
        page.texts[QStringLiteral("SAYIN1")] = QStringLiteral("Ekrandaki");
        show();
        QTableView* list = dialog->list();
        QCOMPARE(shown(clicked, 1), QString::fromUtf8(kCustomers[std::size_t(clicked)].name));
        // Another copy of the program, with a store of its own on the same files.
        archive::EngineInvoiceStore other(folder->folder());
        other.open();
        for (int i : deleted)
            other.remove(ids[std::size_t(i)]);

        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(dialog->model()->index(clicked, 1)).center());
        const QStringList names = folder->names();
        // QTRY waits until the list has been made anew after the click.
        QTRY_COMPARE(dialog->model()->rowCount(), names.size());
        for (int row = 0; row < names.size(); ++row)
            QCOMPARE(shown(row, 1), names[row]);
        // With no records left, current() is 0 and no row is selected.
        QCOMPARE(current(), standsOn < 0 ? 0 : ids[std::size_t(standsOn)]);
        QCOMPARE(selectedRow(),
                 standsOn < 0 ? -1 : names.indexOf(QString::fromUtf8(kCustomers[std::size_t(standsOn)].name)));
        // Clicking a deleted row shows no message.
        QVERIFY(fakes->boxes.shown.isEmpty());
        if (standsOn < 0)
            return;

        // The timer's lambda runs only once an event loop turns, which happens inside the call
        // below. It removes the current record through the other store and then presses "KAYDA
        // GİT", so the choice names a record that is gone.
        button("ÇIKIŞ")->click();
        QTimer::singleShot(0, dialog.get(), [&] {
            other.remove(current());
            button("KAYDA GİT")->click();
        });
        QVERIFY(!guarded(nullptr, [this] { archive->find(nullptr, [this] { return dialog->chooseRecord(); }); }));
        // The flag is still true, but a single Error box with kChosenInvoiceGone is shown, the
        // page keeps "Ekrandaki", and the edit mode is kNew.
        QVERIFY(dialog->goToRecord());
        QCOMPARE(fakes->boxes.shown.size(), 1);
        QCOMPARE(fakes->boxes.shown[0].kind, ShownBox::Error);
        QCOMPARE(fakes->boxes.shown[0].text, QString::fromUtf8(archive::kChosenInvoiceGone));
        QCOMPARE(page.texts.value(QStringLiteral("SAYIN1")), QStringLiteral("Ekrandaki"));
        QCOMPARE(archive->editMode(), archive::InvoiceArchive::kNew);
        // The next opening stands on an invoice that is there.
        show();
        // One row fewer, because the timer removed one more record.
        QCOMPARE(dialog->model()->rowCount(), names.size() - 1);
        QVERIFY(selectedRow() >= 0);
        QCOMPARE(dialog->model()->recordIdAt(selectedRow()), current());
        // The reopened list selects a row whose record id is the current record, and the other
        // store still has that record.
        QVERIFY(other.exists(current()));
    }

    // The list must not read the table whole: only the runs of rows that are shown, while
    // every row stays reachable.
    void largeListReadsOnlyWhatItShows()
    {
        // Each entry in many takes its name as a pointer from constData of an entry in names.
        // names is filled completely first and must outlive many.
        std::vector<Customer> many;
        std::vector<QByteArray> names;
        many.reserve(3000);
        names.reserve(3000);
        for (int i = 0; i < 3000; ++i)
            names.push_back(QByteArray("Müşteri ") + QByteArray::number(i));
        for (const QByteArray& n : names)
            many.push_back({"01.01.2026", n.constData(), "", ""});
        many[2222].name = "Kuzey Tekstil";
        openArchive(many);
        {
            // Deleting ids[100] shifts later rows by one. "Kuzey Tekstil" at index 2222 shows at
            // row 2221, row 100 shows "Müşteri 101", and the last row, 2998, shows "Müşteri 2999".
            engine::Cursor other = folder->open();
            QVERIFY(other.gotoRecordId(ids[100]));
            other.deleteRecord();
        }
        show();
        InvoiceListModel* model = dialog->model();
        QCOMPARE(model->rowCount(), 2999);
        // Opening must read at most two runs of rows, not all 2999.
        QVERIFY2(model->rowsRead() <= 2 * InvoiceListModel::kRun, qPrintable(QString::number(model->rowsRead())));
        dialog->searchBox(2)->setText(QStringLiteral("kuzey"));
        QCOMPARE(selectedRow(), 2221);
        QCOMPARE(shown(2221, 1), QStringLiteral("Kuzey Tekstil"));
        QCOMPARE(shown(100, 1), QStringLiteral("Müşteri 101"));
        QTest::keyClick(dialog->list(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(current(), ids.back());
        QCOMPARE(shown(2998, 1), QStringLiteral("Müşteri 2999"));
        // Even after jumping to row 2221 and to the end, at most eight runs have been read.
        QVERIFY2(model->rowsRead() <= 8 * InvoiceListModel::kRun, qPrintable(QString::number(model->rowsRead())));
        // Rows on both sides of the deleted record's place (99, 100), others spread through the
        // table, and the last row must each map to a record id and back to the same row.
        for (int row : {0, 63, 64, 99, 100, 127, 128, 2998})
            QCOMPARE(model->rowOf(model->recordIdAt(row)), row);
    }
    // Slots as five appends, two deletes and one more append left them: the new record took
    // the slot freed last, so slot order and RecordID order differ.
    void archiveMadeOutsideTheProgramIsBrowsedSearchedLoadedAndSaved()
    {
        // Made with false, and the table is written below by HandMadeArchive rather than added
        // through folder->add.
        folder = std::make_unique<ArchiveFolder>(false);
        using Slot = HandMadeArchive::Slot;
        // Texts are stored as cp1254 bytes, so each UTF-8 literal is converted first.
        const auto text = [](const char* utf8) { return cp1254(QString::fromUtf8(utf8)); };
        std::vector<Slot> records(5);
        records[0] = {false,
                      1,
                      1,
                      501,
                      {{"TARIH", text("03.01.2026")}, {"SAYIN1", text("Şükrü Öztürk")}, {"VDAIRESI", text("Kadıköy")}},
                      {{"TOPLAM", 118}}};
        // This slot is left out of the list: four rows are shown, and "Silinmiş Kayıt" is not
        // among them.
        records[1] = {true, 0, 2, 502, {{"SAYIN1", text("Silinmiş Kayıt")}}, {}};
        records[2] = {false, 3, 3, 503, {{"TARIH", text("04.01.2026")}, {"SAYIN1", text("Ali Veli")}}, {}};
        records[3] = {false,
                      4,
                      6,
                      506,
                      {{"TARIH", text("09.01.2026")},
                       {"SAYIN1", text("Zeynep Kaya")},
                       {"C1", text("Çimento 50 kg")},
                       {"B1", text("Torba")},
                       {"YANLIZ", text("YALNIZ: Dörtyüzyirmibir TL")},
                       {"VNO", text("1234")}},
                      {{"M1", 2}, {"F1", 210.5}, {"T1", 421}, {"YEKUN", 421}, {"KDV", 75.78}, {"TOPLAM", 496.78}}};
        records[4] = {false, 5, 5, 505, {{"TARIH", text("08.01.2026")}, {"SAYIN1", text("Mehmet Demir")}}, {}};
        QVERIFY(HandMadeArchive().write(folder->path(), records, 2, 6, 506));
        // No fatura.idx exists, so the archive must open and list the table without it.
        QVERIFY(!QFile::exists(folder->path() + QStringLiteral("fatura.idx")));

        archive->open(folder->path());
        show();
        // The list goes by the ids 1, 3, 5, 6, not by slot order. In slot order Zeynep Kaya (id 6)
        // would come before Mehmet Demir (id 5).
        const QStringList inOrder = {"Şükrü Öztürk", "Ali Veli", "Mehmet Demir", "Zeynep Kaya"};
        QCOMPARE(dialog->model()->rowCount(), 4);
        for (int row = 0; row < 4; ++row)
            QCOMPARE(shown(row, 1), inOrder[row]);
        QCOMPARE(shown(0, 2), QStringLiteral("Kadıköy"));
        dialog->searchBox(2)->setText(QStringLiteral("zey"));
        QCOMPARE(selectedRow(), 3);
        QCOMPARE(current(), 6);
        button("KAYDA GİT")->click();
        QVERIFY(dialog->goToRecord());
        // find calls the lambda, which reports the flag just set, so the chosen record is loaded
        // into the page.
        archive->find(nullptr, [this] { return dialog->goToRecord(); });
        QCOMPARE(page.texts.value("SAYIN1"), QStringLiteral("Zeynep Kaya"));
        QCOMPARE(page.texts.value("C1"), QStringLiteral("Çimento 50 kg"));
        QCOMPARE(page.texts.value("YALNIZ"), QStringLiteral("YALNIZ: Dörtyüzyirmibir TL"));
        // Field names differ between table and page: VNO fills VERGIHESAPNO, and YANLIZ fills
        // YALNIZ.
        QCOMPARE(page.texts.value("VERGIHESAPNO"), QStringLiteral("1234"));
        // A field missing from the record comes out empty.
        QCOMPARE(page.texts.value("SAYIN2"), QString());
        QCOMPARE(page.numbers.value("F1"), 210.5L);
        QCOMPARE(page.numbers.value("TOPLAM"), (long double)(496.78)); // the stored double, unrounded
        // After the load the archive is in edit mode 'D'.
        QCOMPARE(archive->editMode(), 'D');

        page.texts["SAYIN2"] = QStringLiteral("Düzeltildi");
        archive->save(nullptr);
        {
            // Saving in place keeps id 6, REC_ID 506, slot 4 and four records.
            engine::Cursor c = folder->open(true);
            QVERIFY(c.gotoRecordId(6));
            QCOMPARE(fromCp1254(c.getText("SAYIN2")), QStringLiteral("Düzeltildi"));
            QCOMPARE(c.getNumber("REC_ID"), 506.0);
            QCOMPARE(c.currentSlot(), 4u);
            QCOMPARE(c.recordCount(), 4u);
        }
        // A new invoice gets id 7 and REC_ID 507, and it reuses slot 2, the one held by the
        // deleted record. The count rises to 5.
        archive->setEditModeNew();
        page.texts["SAYIN1"] = QStringLiteral("Yeni Fatura");
        archive->save(nullptr);
        engine::Cursor c = folder->open(true);
        QVERIFY(c.gotoRecordId(7));
        QCOMPARE(fromCp1254(c.getText("SAYIN1")), QStringLiteral("Yeni Fatura"));
        QCOMPARE(c.getNumber("REC_ID"), 507.0);
        QCOMPARE(c.currentSlot(), 2u);
        QCOMPARE(c.recordCount(), 5u);
        c.close();
        // All faults from verifyTable are joined into one string, so a failure prints every one of
        // them. An empty string means none were found.
        QCOMPARE(QString::fromStdString([&] {
                     std::string all;
                     for (const std::string& fault : engine::verifyTable(folder->folder(), "fatura"))
                         all += fault + '\n';
                     return all;
                 }()),
                 QString());
    }
    // A table made elsewhere may keep its records in the order of a user field; the list then
    // follows that order, and a search still lands on its row.
    void tableOrderedByAnotherKeyIsListedInThatOrder()
    {
        // Builds the invoice table with its primary index on SAYIN1, case-insensitive, before any
        // records are added.
        folder = std::make_unique<ArchiveFolder>(false);
        engine::TableDefinition byName = archive::invoiceTableDefinition();
        byName.primaryIndex.keyFields = {byName.fieldNumber("SAYIN1")};
        byName.primaryIndex.caseInsensitive = true;
        engine::createTable(folder->folder(), archive::kInvoiceTableName, byName);
        std::vector<Customer> many;
        std::vector<QByteArray> names;
        many.reserve(200);
        names.reserve(200);
        // Names run from "Müşteri 1000" down to "Müşteri 801".
        for (int i = 0; i < 200; ++i)
            names.push_back(QByteArray("Müşteri ") + QByteArray::number(1000 - i));
        for (const QByteArray& n : names)
            many.push_back({"01.01.2026", n.constData(), "", ""});
        openArchive(many);
        show();
        QCOMPARE(dialog->model()->rowCount(), 200);
        // Compared byte by byte, "1000" sorts before "801", so row 0 is 1000, rows 1 to 99 are 801
        // to 899, and row 199 is 999.
        QCOMPARE(shown(0, 1), QStringLiteral("Müşteri 1000")); // texts compare byte by byte
        QCOMPARE(shown(1, 1), QStringLiteral("Müşteri 801"));
        QCOMPARE(shown(199, 1), QStringLiteral("Müşteri 999"));
        dialog->searchBox(2)->setText(QStringLiteral("müşteri 9"));
        // ids[100] is "Müşteri 900" (1000 minus 100). In name order it follows the 99 names from
        // 801 to 899 and row 0, so it sits at row 100.
        QCOMPARE(current(), ids[100]); // Müşteri 900, first in name order
        QCOMPARE(selectedRow(), 100);
        QCOMPARE(shown(100, 1), QStringLiteral("Müşteri 900"));
    }
};

// Runs each private slot as a test. The moc include is needed because a Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestFindDialog)
#include "tst_find_dialog.moc"
