// "KAYDET", "BUL" and the edit mode on the main window, against a real archive.
#include "ActiveWindow.h"
#include "ArchiveFixture.h"
#include "InvoiceArchive.h"
#include "InvoicePage.h"
#include "InvoiceRecord.h"
#include "LayoutPage.h"
#include "NumericEdit.h"
#include "SpinEdit.h"
#include "TextEdit.h"
#include "Tfatura_basimi.h"
#include "Tfatura_bul.h"
#include "TurkishLocale.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>
#include <memory>

using namespace fatura;
using namespace fatura::testing;
using archive::Tfatura_bul;

// Drives the main window and its find dialog against archives in temporary folders. Each test
// builds its own folder and window, and the fake platform records every message box and supplies
// queued answers.
class TestArchiveOperations : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> fakes;
    // Built in this order and released in reverse by cleanup(): the dialog is built on the
    // window's archive, and the window on the folder's path.
    std::unique_ptr<ArchiveFolder> folder;
    std::unique_ptr<Tfatura_basimi> window;
    std::unique_ptr<Tfatura_bul> dialog;

    // The dialog is bound to the window's archive and registered with the window before the window
    // shows, so BUL finds it. showActive must succeed for the focus checks to mean anything.
    void start(bool withArchive = true)
    {
        folder = std::make_unique<ArchiveFolder>(withArchive);
        window = std::make_unique<Tfatura_basimi>(folder->path());
        dialog = std::make_unique<Tfatura_bul>(window->archive(), window.get());
        window->setFindDialog(dialog.get());
        QVERIFY(showActive(*window));
    }

    InvoicePage& page() { return *window->invoicePage(); }
    TextEdit* text(const char* name) { return page().text(QString::fromLatin1(name)); }
    NumericEdit* number(const char* name) { return page().number(QString::fromLatin1(name)); }
    void click(const char* caption) { window->toolButton(QString::fromUtf8(caption))->click(); }
    void save() { click("KAYDET"); }
    void newInvoice()
    {
        // YENİ asks a question first; the queued Yes answers it, so the page clears and edit mode
        // becomes 'Y'.
        fakes->boxes.answers << MessageBoxes::Answer::Yes;
        click("YENİ");
    }
    QPushButton* dialogButton(const char* caption) { return dialog->button(QString::fromUtf8(caption)); }

    // Clicks "BUL" and runs inDialog while the find dialog is open; false when it never opened.
    bool find(const std::function<void()>& inDialog)
    {
        bool opened = false;
        // A zero-delay timer runs inside the event loop of the dialog that BUL opens. When BUL
        // refuses to open it, the timer fires in processEvents below, finds the dialog hidden and
        // leaves opened false.
        QTimer::singleShot(0, dialog.get(), [&] {
            if (!dialog->isVisible())
                return;
            opened = true;
            inDialog();
            if (dialog->isVisible())
                dialog->reject(); // a failed check must not leave the test waiting
        });
        click("BUL");
        // Delivers the timer when no dialog loop ran.
        QCoreApplication::processEvents();
        // Focus moves only reach the controls of the active window.
        activate(*window);
        return opened;
    }
    // "BUL", a search for name in S2, "KAYDA GİT".
    void load(const QString& name)
    {
        QVERIFY(find([&] {
            dialog->searchBox(2)->setText(name);
            dialogButton("KAYDA GİT")->click();
        }));
    }

    void typeInvoice(const QString& date, const QString& name)
    {
        text("TARIH")->setText(date);
        text("SAYIN1")->setText(name);
    }

    // A separate read-only cursor, so checks read the file as stored.
    engine::Cursor table() { return folder->open(true); }
    // The stored SAYIN1 of the record with this RecordID; empty when it is gone.
    QString storedName(std::int32_t id)
    {
        engine::Cursor c = table();
        return c.gotoRecordId(id) ? fromCp1254(c.getText("SAYIN1")) : QString();
    }
    QList<ShownBox> boxes() const { return fakes->boxes.shown; }

private slots:
    void initTestCase() { pinTurkishLocale(); }

    // A new FakePlatform per test starts every test with no boxes and no queued answers.
    void init() { fakes = std::make_unique<FakePlatform>(); }

    void cleanup()
    {
        dialog.reset();
        window.reset();
        folder.reset();
        fakes.reset();
    }

    void twoSavesAfterNewMakeOneRecord()
    {
        start();
        newInvoice();
        QCOMPARE(window->editMode(), 'Y');
        typeInvoice("01.02.2026", "Ahmet Yılmaz");
        // The first save stores the invoice and switches to 'D', so the next save rewrites that
        // record instead of appending one.
        save();
        QCOMPARE(window->editMode(), 'D');
        text("SAYIN1")->setText("Ahmet Yılmaz İnşaat");
        save();
        // One record after two saves, carrying the later name.
        QCOMPARE(folder->count(), 1u);
        QCOMPARE(folder->names(), QStringList{"Ahmet Yılmaz İnşaat"});
        QVERIFY(boxes().size() == 1 && boxes()[0].kind == ShownBox::Ask); // only YENİ's question
        newInvoice();
        typeInvoice("02.02.2026", "Mehmet Kaya");
        save();
        QCOMPARE(folder->names(), (QStringList{"Ahmet Yılmaz İnşaat", "Mehmet Kaya"}));
    }

    void savedInvoiceLoadsBackWithEveryValue()
    {
        start();
        // Every field of the record gets a value of its own; texts carry a trailing blank the
        // archive does not keep, and Turkish letters that must survive code page 1254.
        int k = 0;
        // Each text becomes "Ğüşiöç<k> ", cut to size-1 characters, plus a blank. k = 3 in a
        // 20-character field gives "Ğüşiöç3  ", shown back as "Ğüşiöç3"; in a 5-character field it
        // gives "Ğüşi ", read back as "Ğüşi". Each number gets k * 1.25, so k = 4 gives 5.0.
        for (const archive::InvoiceFieldMap& m : archive::invoiceRecordMap()) {
            const QString control = QString::fromLatin1(m.control.data(), m.control.size());
            ++k;
            if (m.kind == archive::InvoiceFieldKind::Text)
                page().text(control)->setText(QStringLiteral("Ğüşiöç%1 ").arg(k).left(m.size - 1) + QLatin1Char(' '));
            else
                page().number(control)->setValue(k * 1.25L);
        }
        // A real date replaces the generated text so the save passes the date check; its trailing
        // blank is expected to be gone on load.
        text("TARIH")->setText(QStringLiteral("07.03.2026 "));
        save();
        newInvoice();
        // A zero in M1 shows that YENİ cleared the page, so the values checked below come from the
        // load.
        QCOMPARE(number("M1")->value(), 0.0L);
        load(QStringLiteral("ğüş")); // case-insensitive through code page 1254
        QCOMPARE(window->editMode(), 'D');
        k = 0;
        for (const archive::InvoiceFieldMap& m : archive::invoiceRecordMap()) {
            const QString control = QString::fromLatin1(m.control.data(), m.control.size());
            ++k;
            if (m.kind == archive::InvoiceFieldKind::Text) {
                const QString expected = control == QLatin1String("TARIH")
                                             ? QStringLiteral("07.03.2026")
                                             : QStringLiteral("Ğüşiöç%1 ").arg(k).left(m.size - 1).trimmed();
                QCOMPARE(page().text(control)->text(), expected);
            } else {
                QCOMPARE(page().number(control)->value(), k * 1.25L);
            }
        }
        // Loading and checking wrote nothing: there is still one record.
        QCOMPARE(folder->count(), 1u);
    }

    void blankDateIsRefused_data()
    {
        QTest::addColumn<QString>("date");
        QTest::newRow("empty") << QString();
        QTest::newRow("blanks") << QStringLiteral("    ");
        QTest::newRow("tab, blank and line break") << QStringLiteral("\t \r\n");
    }
    void blankDateIsRefused()
    {
        QFETCH(QString, date);
        start();
        typeInvoice("01.02.2026", "Ahmet");
        save();
        text("SAYIN1")->setText("Changed");
        text("TARIH")->setText(date);
        // Focus leaves TARIH before the save, so the check below shows that the refused save moved
        // it back.
        text("SAYIN2")->setFocus();
        save();
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].kind, ShownBox::Warn);
        QCOMPARE(boxes()[0].text, QStringLiteral("\r\nFATURA TARİHİNİ GİRMEK ZORUNDASINIZ."));
        QCOMPARE(QApplication::focusWidget(), text("TARIH"));
        QCOMPARE(window->editMode(), 'D');
        // The record keeps its earlier name: "Changed" was never stored.
        QCOMPARE(folder->names(), QStringList{"Ahmet"});
    }

    void textsAreCutToTheirFieldSizes_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("kept");
        // kept is the field's stored size; typed exceeds it except for C2, where 30 characters fit
        // in 50.
        QTest::newRow("C1 holds 20") << "C1"
                                     << "C1" << 30 << 20;
        QTest::newRow("C2 holds 50, so 30 stay whole") << "C2"
                                                       << "C2" << 30 << 30;
        QTest::newRow("YALNIZ into YANLIZ, 150") << "YALNIZ"
                                                 << "YANLIZ" << 200 << 150;
        QTest::newRow("VERGIDAIRESI into VDAIRESI, 35") << "VERGIDAIRESI"
                                                        << "VDAIRESI" << 40 << 35;
        QTest::newRow("VERGIHESAPNO into VNO, 30") << "VERGIHESAPNO"
                                                   << "VNO" << 31 << 30;
        QTest::newRow("TARIH holds 20") << "TARIH"
                                        << "TARIH" << 25 << 20;
    }
    void textsAreCutToTheirFieldSizes()
    {
        QFETCH(QString, control);
        QFETCH(QString, field);
        QFETCH(int, typed);
        QFETCH(int, kept);
        start();
        QString long_;
        // Builds digits alternating with ş, as in "0ş1ş2ş", so the cut point is visible and
        // includes a code page 1254 letter; typed 31 ends on a digit.
        for (int i = 0; long_.size() < typed; ++i)
            long_ += QString::number(i % 10) + QStringLiteral("ş");
        long_.truncate(typed);
        // Every save needs a date, except in the row where TARIH itself is under test.
        if (control != QLatin1String("TARIH"))
            text("TARIH")->setText("01.02.2026");
        page().text(control)->setText(long_);
        save();
        engine::Cursor c = table();
        QCOMPARE(fromCp1254(c.getText(field.toStdString())), long_.left(kept));
        QCOMPARE(page().text(control)->text(), long_); // the screen is not cut
    }

    void loadingKeepsTheRateAndShowsStoredTotals()
    {
        start();
        // Rate 18 with M1 at 2 and F1 at 100 gives the stored totals 36 and 236, which fit 18% of
        // 200.
        page().rate()->setValue(18);
        text("TARIH")->setText("01.02.2026");
        text("SAYIN1")->setText("Oranlı");
        number("M1")->setFocus();
        // Keys are typed with focus in the control, so its own editing and recomputing run as they
        // do for a user.
        QTest::keyClicks(number("M1"), "2");
        number("F1")->setFocus();
        QTest::keyClicks(number("F1"), "100");
        save(); // the focus move completes F1 and recomputes
        QCOMPARE(table().getNumber("KDV"), 36.0);
        QCOMPARE(table().getNumber("TOPLAM"), 236.0);
        QCOMPARE(text("YALNIZ")->text().isEmpty(), false);
        QCOMPARE(fromCp1254(table().getText("YANLIZ")), text("YALNIZ")->text());

        newInvoice();
        page().rate()->setValue(8);
        load(QStringLiteral("oran"));
        // Loading takes the stored totals but leaves the page's rate at 8.
        QCOMPARE(page().rate()->value(), 8);
        QCOMPARE(number("KDV")->value(), 36.0L);
        QCOMPARE(number("TOPLAM")->value(), 236.0L);
        // A focus move through M1 recomputes with the page's rate: 8% of 200 is 16, for a total of
        // 216.
        number("M1")->setFocus();
        text("SAYIN2")->setFocus();
        QCOMPARE(number("KDV")->value(), 16.0L);
        QCOMPARE(number("TOPLAM")->value(), 216.0L);
    }

    void findOnAnEmptyArchiveSaysSoAndNeverOpens()
    {
        start();
        // The empty lambda never runs; find returns false because BUL warns instead of opening the
        // dialog.
        QVERIFY(!find([] {}));
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].kind, ShownBox::Warn);
        QCOMPARE(boxes()[0].text, QStringLiteral("\r\nKAYITLI FATURA YOK."));
        // Mode stays 'Y' since nothing loaded.
        QCOMPARE(window->editMode(), 'Y');
    }

    void goToRecordAfterDeletingTheLastInvoiceDoesNothing()
    {
        start();
        typeInvoice("01.02.2026", "Tek Fatura");
        save();
        newInvoice();
        text("SAYIN1")->setText("On screen");
        // Answers the confirmation that FATURA SİL asks for.
        fakes->boxes.answers << MessageBoxes::Answer::Yes;
        bool stayedOpen = false;
        QVERIFY(find([&] {
            dialogButton("FATURA SİL")->click();
            dialogButton("KAYDA GİT")->click();
            stayedOpen = dialog->isVisible();
            dialogButton("ÇIKIŞ")->click();
        }));
        // With nothing left, KAYDA GİT neither loads a record nor closes the dialog, and the
        // invoice typed on screen survives.
        QVERIFY(stayedOpen);
        QCOMPARE(folder->count(), 0u);
        QCOMPARE(text("SAYIN1")->text(), QStringLiteral("On screen"));
        QCOMPARE(window->editMode(), 'Y');
    }

    void exitAfterBrowsingLoadsNothing_data()
    {
        QTest::addColumn<bool>("closeBox");
        QTest::newRow("ÇIKIŞ") << false;
        QTest::newRow("close box, after an earlier KAYDA GİT") << true;
    }
    void exitAfterBrowsingLoadsNothing()
    {
        QFETCH(bool, closeBox);
        start();
        // Two invoices written through a cursor of the fixture, outside the window.
        folder->add({{"01.01.2026", "Birinci", "", ""}, {"02.01.2026", "İkinci", "", ""}});
        load(QStringLiteral("bir"));
        // Text typed after loading must survive leaving the dialog.
        text("SAYIN2")->setText("typed since");
        QVERIFY(find([&] {
            // Typing a search moves the dialog to İkinci, but leaving without KAYDA GİT must load
            // nothing.
            dialog->searchBox(2)->setText(QStringLiteral("İki"));
            if (closeBox)
                dialog->close();
            else
                dialogButton("ÇIKIŞ")->click();
        }));
        QCOMPARE(text("SAYIN1")->text(), QStringLiteral("Birinci"));
        QCOMPARE(text("SAYIN2")->text(), QStringLiteral("typed since"));
        // After leaving, the dialog reports no record chosen, even in the close-box row that
        // follows an earlier KAYDA GİT.
        QVERIFY(!dialog->goToRecord());
    }

    // The dialog moved the table's current record to another invoice and was left without
    // choosing it: the save must still reach the invoice on screen, and only it.
    void saveAfterTheDialogMovedElsewhereUpdatesTheLoadedInvoice()
    {
        start();
        const auto ids = folder->add(
            {{"01.01.2026", "Birinci", "", ""}, {"02.01.2026", "İkinci", "", ""}, {"03.01.2026", "Üçüncü", "", ""}});
        load(QStringLiteral("İki")); // ANSI upper case: i is I, never İ
        QVERIFY(find([&] {
            dialog->searchBox(2)->setText(QStringLiteral("üç"));
            dialogButton("ÇIKIŞ")->click();
        }));
        // The dialog's search left the archive's current record on Üçüncü, not on the loaded
        // İkinci.
        QCOMPARE(window->archive().currentId(), ids[2]);
        text("SAYIN1")->setText("İkinci, düzeltildi");
        save();
        // Only the loaded record changed; the current record and the first stay as stored.
        QCOMPARE(storedName(ids[0]), QStringLiteral("Birinci"));
        QCOMPARE(storedName(ids[1]), QStringLiteral("İkinci, düzeltildi"));
        QCOMPARE(storedName(ids[2]), QStringLiteral("Üçüncü"));
        QCOMPARE(folder->count(), 3u);
    }

    // The table's current record was changed by another copy since this one last read it:
    // what is loaded is the invoice as it is stored now. A record deleted meanwhile is not
    // loaded: the dialog opens on the one that took its place, and that is what loads.
    void loadingReadsTheRecordAsStoredNow_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("changed by another copy") << false;
        QTest::newRow("deleted by another copy") << true;
    }
    void loadingReadsTheRecordAsStoredNow()
    {
        QFETCH(bool, deleted);
        start();
        const auto ids = folder->add({{"01.01.2026", "Birinci", "", ""}, {"02.01.2026", "İkinci", "", ""}});
        load(QStringLiteral("bir"));
        newInvoice();
        {
            // Another cursor edits or deletes the first record and is closed at the end of the
            // block, before BUL.
            engine::Cursor other = folder->open();
            QVERIFY(other.gotoRecordId(ids[0]));
            if (deleted) {
                other.deleteRecord();
            } else {
                other.edit();
                other.setText("SAYIN2", "Yeni adres");
                other.post();
            }
        }
        // KAYDA GİT without a search loads whatever record the dialog opened on.
        QVERIFY(find([&] { dialogButton("KAYDA GİT")->click(); }));
        if (deleted) {
            QCOMPARE(text("SAYIN1")->text(), QStringLiteral("İkinci"));
            // The window now holds İkinci's RecordID as its stored record.
            QCOMPARE(window->archive().storedRecordId(), ids[1]);
            QCOMPARE(window->editMode(), 'D');
        } else {
            QCOMPARE(text("SAYIN1")->text(), QStringLiteral("Birinci"));
            QCOMPARE(text("SAYIN2")->text(), QStringLiteral("Yeni adres"));
            QCOMPARE(window->editMode(), 'D');
        }
    }

    void saveAfterTheLoadedInvoiceWasDeletedStoresANewRecord_data()
    {
        QTest::addColumn<bool>("byAnotherCopy");
        QTest::newRow("deleted in the dialog") << false;
        QTest::newRow("deleted through another cursor") << true;
    }
    void saveAfterTheLoadedInvoiceWasDeletedStoresANewRecord()
    {
        QFETCH(bool, byAnotherCopy);
        start();
        const auto ids = folder->add({{"01.01.2026", "Birinci", "", ""}, {"02.01.2026", "İkinci", "", ""}});
        load(QStringLiteral("bir"));
        if (byAnotherCopy) {
            engine::Cursor other = folder->open();
            QVERIFY(other.gotoRecordId(ids[0]));
            other.deleteRecord();
        } else {
            // Answers the deletion question in the dialog.
            fakes->boxes.answers << MessageBoxes::Answer::Yes;
            QVERIFY(find([&] {
                dialog->searchBox(2)->setText(QStringLiteral("bir"));
                dialogButton("FATURA SİL")->click();
                dialogButton("ÇIKIŞ")->click();
            }));
        }
        text("SAYIN2")->setText("kept");
        save();
        // The screen still names Birinci, so the save appends a new record after İkinci instead of
        // rewriting the one that is gone.
        QCOMPARE(folder->names(), (QStringList{"İkinci", "Birinci"}));
        QCOMPARE(storedName(ids[1]), QStringLiteral("İkinci"));
        const std::int32_t added = window->archive().storedRecordId();
        // The new record has a RecordID different from both earlier ones.
        QVERIFY(added != ids[0] && added != ids[1]);
        QCOMPARE(window->editMode(), 'D');
        // And the next save updates the new record, not a third one.
        save();
        // Still two records, so the second save rewrote the new one.
        QCOMPARE(folder->count(), 2u);
    }

    void failingStoreIsCancelledAndTheInvoiceStays()
    {
        // The window is built by hand here because the stricter table must exist before the window
        // opens it.
        folder = std::make_unique<ArchiveFolder>(false);
        // A required field that the invoice leaves empty makes the post fail.
        engine::TableDefinition strict = archive::invoiceTableDefinition();
        // fieldNumber counts from 1, the fields list from 0.
        strict.fields[strict.fieldNumber("SAYIN2") - 1].required = true;
        engine::createTable(folder->folder(), archive::kInvoiceTableName, strict);
        window = std::make_unique<Tfatura_basimi>(folder->path());
        dialog = std::make_unique<Tfatura_bul>(window->archive(), window.get());
        window->setFindDialog(dialog.get());
        QVERIFY(showActive(*window));

        typeInvoice("01.02.2026", "Eksik");
        save();
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].kind, ShownBox::Error);
        // The box shows the engine's own error text.
        QVERIFY2(boxes()[0].text.startsWith(QStringLiteral("TESKAV Engine Error # 9732 ")),
                 qPrintable(boxes()[0].text));
        // The failed post is cancelled and the cursor is back in Browse, so the next save can
        // start over.
        QCOMPARE(window->archive().table().state(), engine::CursorState::Browse);
        QCOMPARE(window->editMode(), 'Y');
        QCOMPARE(text("SAYIN1")->text(), QStringLiteral("Eksik"));
        QCOMPARE(folder->count(), 0u);

        text("SAYIN2")->setText("Tamam");
        save();
        // Still one box: the second save succeeds without a message.
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(folder->names(), QStringList{"Eksik"});
        QCOMPARE(window->editMode(), 'D');
    }

    // A byte of a stored invoice changed on the disk: loading it shows the engine error naming
    // its slot instead of the damaged values, and the other invoices load as before.
    void damagedInvoiceIsRefusedWhenLoaded()
    {
        folder = std::make_unique<ArchiveFolder>(true);
        folder->add({{"01.02.2026", "Birinci", "Merkez", "111"}, {"02.02.2026", "İkinci", "Merkez", "222"}});
        const QString dat = folder->path() + QStringLiteral("fatura.dat");
        QFile file(dat);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // Header bytes 45–46 hold the record length and bytes 47–48 the field count,
        // little-endian, in the layout HandMadeArchive also writes. The first slot starts after
        // the 512-byte header and a 768-byte descriptor per field.
        const int fields = bytes[47] | bytes[48] << 8;
        const int recordLength = quint8(bytes[45]) | quint8(bytes[46]) << 8;
        const int slot1 = 512 + fields * 768;
        QVERIFY(slot1 + recordLength <= bytes.size());
        // Flipping bit 0x20 of the last byte of slot 1 damages the first record, Birinci, and
        // nothing else.
        bytes[slot1 + recordLength - 1] = char(bytes[slot1 + recordLength - 1] ^ 0x20);
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(bytes), bytes.size());
        file.close();

        window = std::make_unique<Tfatura_basimi>(folder->path());
        dialog = std::make_unique<Tfatura_bul>(window->archive(), window.get());
        window->setFindDialog(dialog.get());
        QVERIFY(showActive(*window));
        load(QStringLiteral("Birinci"));
        // QTRY_VERIFY keeps processing events until a box appears or it times out.
        QTRY_VERIFY(!boxes().isEmpty());
        const QString refused = QStringLiteral(
            "TESKAV Engine Error # 8963 Record in slot 1 of the table 'fatura' is corrupt.");
        int errors = 0;
        // Warn boxes are accepted only for the backup message; every other box must be the exact
        // corrupt-record error.
        for (const ShownBox& box : boxes()) {
            // The day's backup of a damaged archive fails its check, and "BUL" says so first.
            if (box.kind == ShownBox::Warn) {
                QVERIFY2(box.text.startsWith(QStringLiteral("\r\nGÜNLÜK YEDEKLEME YAPILAMADI.")), qPrintable(box.text));
                continue;
            }
            QCOMPARE(box.kind, ShownBox::Error);
            QCOMPARE(box.text, refused);
            ++errors;
        }
        QVERIFY(errors > 0);
        // The damaged values never reach the screen.
        QVERIFY(text("SAYIN1")->text() != QStringLiteral("Birinci"));

        // The undamaged record still loads and switches the mode to 'D'.
        load(QStringLiteral("İkinci"));
        QCOMPARE(text("SAYIN1")->text(), QStringLiteral("İkinci"));
        QCOMPARE(window->editMode(), 'D');
    }

    void withoutTheArchiveFileEveryOperationMeetsAClosedTable()
    {
        start(false);
        // Opening the missing table shows one engine error at start.
        QCOMPARE(boxes().size(), 1);
        QCOMPARE(boxes()[0].kind, ShownBox::Error);
        QCOMPARE(boxes()[0].text,
                 QStringLiteral("TESKAV Engine Error # 11010 Table or backup file 'fatura' does not exist."));
        // The steps after the archive did not run.
        QCOMPARE(window->layoutPage()->position(0), QStringLiteral("0 | 0"));
        QVERIFY(text("TARIH")->text().isEmpty());
        // The settings file is still written when the archive is missing.
        QVERIFY(QFile::exists(folder->path() + QStringLiteral("fatura_ayar.ini")));

        const QString closed = QStringLiteral("tfatura: Cannot perform this operation on a closed dataset.");
        // BUL meets the closed table, and the dialog never opens.
        QVERIFY(!find([] {}));
        QCOMPARE(boxes().size(), 2);
        QCOMPARE(boxes()[1].kind, ShownBox::Error);
        QCOMPARE(boxes()[1].text, closed);

        // The date check comes before the table.
        save();
        // With TARIH empty, the save warns about the date before touching the table.
        QCOMPARE(boxes().size(), 3);
        QCOMPARE(boxes()[2].kind, ShownBox::Warn);

        text("TARIH")->setText("01.02.2026");
        // Focus sits in M1 when KAYDET is clicked.
        number("M1")->setFocus();
        QTest::keyClicks(number("M1"), "3");
        save();
        QCOMPARE(boxes().size(), 4);
        QCOMPARE(boxes()[3].kind, ShownBox::Error);
        QCOMPARE(boxes()[3].text, closed);
        QCOMPARE(QApplication::focusWidget(), text("TARIH")); // the focus move happened first
        // The failed save leaves edit mode at 'Y'.
        QCOMPARE(window->editMode(), 'Y');
    }
};

// QTEST_MAIN builds the application object the widgets need and runs every private slot as a test.
QTEST_MAIN(TestArchiveOperations)
#include "tst_archive_operations.moc"
