// "DIŞA AKTAR": the range choices, an export run from the window to its end, cancelling, and
// the messages for requests that cannot be carried out.
#include "ExportArchive.h"
#include "ExportRunner.h"
#include "FakePlatform.h"
#include "Tdisa_aktar.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace fatura::exporting;
using fatura::testing::FakePlatform;
using fatura::testing::ShownBox;

// Each test builds its own FakePlatform, so the message boxes, the clock and the scripted answers
// belong to that test alone, while the sample archive written once in initTestCase is shared by
// all of them.
class tst_export_dialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // If the temporary folder could not be made, every later path would be invalid, and a
        // failed check in initTestCase stops all the test functions.
        QVERIFY(dir_.isValid());
        // The archive is a subfolder of the temporary folder, written with a trailing slash, and
        // this same string is handed to every dialog below.
        archive_ = dir_.filePath(QStringLiteral("arsiv")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(archive_));
        // The invoices are kept so that the expected counts in the export test come from the same
        // data the archive was written from rather than from fixed numbers.
        invoices_ = fatura::testing::sampleInvoices();
        QVERIFY(fatura::testing::writeSampleArchive(archive_, invoices_));
    }

    // Each row gives a choice, a faked today and the expected first and last day; the Year and
    // TwoDates rows expect the year and two dates passed to rangeFor in the test, not anything
    // taken from today.
    void rangeChoicesCoverTheirDays_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        // The choice is stored as int to fit the int column and is cast back to RangeChoice when
        // fetched.
        const int thisMonth = int(RangeChoice::ThisMonth), lastMonth = int(RangeChoice::LastMonth);
        QTest::newRow("this month, mid-March")
            << thisMonth << QDate(2025, 3, 15) << QDate(2025, 3, 1) << QDate(2025, 3, 31);
        // In a leap year February ends on the 29th, and a today that is itself the first of the
        // month still yields the whole month.
        QTest::newRow("this month, leap February")
            << thisMonth << QDate(2024, 2, 1) << QDate(2024, 2, 1) << QDate(2024, 2, 29);
        // From 31 March the previous month must end on February's last day, the 28th in 2025.
        QTest::newRow("last month from 31 March")
            << lastMonth << QDate(2025, 3, 31) << QDate(2025, 2, 1) << QDate(2025, 2, 28);
        // Going back one month from January crosses into December of the previous year.
        QTest::newRow("last month in January is last December")
            << lastMonth << QDate(2025, 1, 10) << QDate(2024, 12, 1) << QDate(2024, 12, 31);
        // 2023 is the year argument given to rangeFor, while today lies in 2025, so this row shows
        // that Year ignores today.
        QTest::newRow("a year") << int(RangeChoice::Year) << QDate(2025, 6, 1) << QDate(2023, 1, 1)
                                << QDate(2023, 12, 31);
        // These match the two fixed dates passed to rangeFor, so TwoDates must return them
        // unchanged.
        QTest::newRow("two dates as given")
            << int(RangeChoice::TwoDates) << QDate(2025, 6, 1) << QDate(2025, 2, 3) << QDate(2025, 4, 5);
    }

    void rangeChoicesCoverTheirDays()
    {
        QFETCH(int, choice);
        QFETCH(QDate, today);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        // The year and the two dates are the same for every row; only the choice and today vary,
        // so each row shows which inputs its choice uses.
        const ExportRange r = rangeFor(RangeChoice(choice), today, 2023, QDate(2025, 2, 3), QDate(2025, 4, 5));
        QCOMPARE(r.from, from);
        QCOMPARE(r.to, to);
    }

    void exportsTheMonthAndTellsOfUnreadableDates()
    {
        FakePlatform fakes;
        fakes.clock.date = QDate(2025, 3, 15);
        QTemporaryDir out;
        // The third argument is the folder the default target is built in, as the comparison with
        // out.path() below shows.
        Tdisa_aktar dialog(archive_.toStdString(), nullptr, out.path());
        dialog.show();
        // The default file name carries the year and month of the faked today, here 2025-03.
        QCOMPARE(dialog.target(), QDir(out.path()).filePath(QStringLiteral("faturalar_2025-03.xlsx")));
        QPushButton* start = nullptr;
        // The start button is found by its label, not by an object name.
        for (QPushButton* b : dialog.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("DIŞA AKTAR"))
                start = b;
        QVERIFY(start);
        start->click();
        // The export runs in the background: running() is true right after the click, and QTRY
        // keeps the event loop going for up to 60 seconds until it ends.
        QVERIFY(dialog.running());
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 60000);

        // The expected counts come from the sample invoices: those with a valid date in March
        // 2025, and those whose date could not be read.
        int march = 0, unreadable = 0;
        for (const auto& v : invoices_) {
            march += v.date.isValid() && v.date.year() == 2025 && v.date.month() == 3;
            unreadable += !v.date.isValid();
        }
        QVERIFY(QFile::exists(dialog.target()));
        QVERIFY2(dialog.status().startsWith(QStringLiteral("%1 fatura dışa aktarıldı: ").arg(march)),
                 qPrintable(dialog.status()));
        // The status must give the unreadable count, and REC_ID 5003 must follow the colon
        // directly, then a comma and a space.
        QVERIFY2(dialog.status().contains(
                     QStringLiteral(
                         "Tarihi okunamayan %1 fatura (\"Okunamayan Tarihler\" sayfasında listelendi): REC_ID 5003, ")
                         .arg(unreadable)),
                 qPrintable(dialog.status()));
        // A finished run leaves the progress bar, found by its object name, at 100.
        QCOMPARE(dialog.findChild<QProgressBar*>(QStringLiteral("ILERLEME"))->value(), 100);
        // Exactly one box is shown, the notice about unreadable dates; the output folder starts
        // empty, so no overwrite question is asked.
        QCOMPARE(fakes.boxes.shown.size(), 1);
        QCOMPARE(fakes.boxes.shown[0].text,
                 QStringLiteral(
                     "\r\nTARİHİ OKUNAMAYAN %1 FATURA VAR.\r\n\r\n\"OKUNAMAYAN TARİHLER\" SAYFASINDA LİSTELENDİ.")
                     .arg(unreadable));
    }

    void cancelAndCloseLeaveNoFile_data()
    {
        QTest::addColumn<bool>("byClosing");
        QTest::newRow("İPTAL") << false;
        QTest::newRow("window closed") << true;
    }

    // Both ways of stopping must remove the output and show no box; only cancelling keeps the
    // window open and explains in the status line.
    void cancelAndCloseLeaveNoFile()
    {
        QFETCH(bool, byClosing);
        FakePlatform fakes;
        QTemporaryDir out;
        Tdisa_aktar dialog(archive_.toStdString(), nullptr, out.path());
        dialog.preset(RangeChoice::Year, 2025, ExportFormat::Csv);
        dialog.show();
        // startExport is called directly, and the stop below comes before the event loop runs
        // again, so the run is still in progress when it is stopped.
        dialog.startExport();
        QVERIFY(dialog.running());
        // QDir::Hidden makes a dot-named file count as well.
        QVERIFY(!QDir(out.path()).entryList(QDir::Files | QDir::Hidden).isEmpty()); // the temporary file
        if (byClosing)
            dialog.reject();
        else
            dialog.cancelExport();
        // Stopping takes effect at once: running() is already false and the folder already empty,
        // with no waiting.
        QVERIFY(!dialog.running());
        QCOMPARE(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        // reject() closes the dialog, while cancelExport() only stops the run.
        QCOMPARE(dialog.isVisible(), !byClosing);
        if (!byClosing)
            QCOMPARE(dialog.status(), QStringLiteral("Dışa aktarma iptal edildi; dosya yazılmadı."));
        QVERIFY(fakes.boxes.shown.isEmpty());
    }

    void refusedRequestsSayWhy_data()
    {
        QTest::addColumn<QString>("target"); // relative to a fresh folder; empty: none
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QString>("message");
        // a is 1 March and b is 31 March; giving b as the start and a as the end makes the end
        // fall before the start.
        const QDate a(2025, 3, 1), b(2025, 3, 31);
        QTest::newRow("end before start") << "x.xlsx" << b << a << "\r\nBİTİŞ TARİHİ BAŞLANGIÇ TARİHİNDEN ÖNCE OLAMAZ.";
        // %1 is filled in with the fresh folder in the test, so the message names the missing
        // folder rather than the whole file path.
        QTest::newRow("folder missing") << "yok/x.xlsx" << a << b << "\r\nKLASÖR BULUNAMADI:\r\n%1/yok";
        QTest::newRow("no file name") << "" << a << b << "\r\nDOSYA ADI GİRİLMEDİ.";
    }

    void refusedRequestsSayWhy()
    {
        QFETCH(QString, target);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(QString, message);
        FakePlatform fakes;
        QTemporaryDir out;
        Tdisa_aktar dialog(archive_.toStdString(), nullptr, out.path());
        dialog.preset(RangeChoice::TwoDates, 2025, ExportFormat::Xlsx);
        dialog.findChild<QDateEdit*>(QStringLiteral("BASLANGIC"))->setDate(from);
        dialog.findChild<QDateEdit*>(QStringLiteral("BITIS"))->setDate(to);
        // An empty target stays empty instead of being joined to the folder, which would give the
        // folder's own path.
        dialog.findChild<QLineEdit*>(QStringLiteral("DOSYA"))
            ->setText(target.isEmpty() ? target : out.filePath(target));
        // Each of these requests is refused before any run starts, so running() is false at once.
        dialog.startExport();
        QVERIFY(!dialog.running());
        QCOMPARE(fakes.boxes.shown.size(), 1);
        QCOMPARE(fakes.boxes.shown[0].kind, ShownBox::Warn);
        // Only the folder message holds %1, which is replaced by the fresh folder; the others are
        // compared as written.
        QCOMPARE(fakes.boxes.shown[0].text, message.contains(QLatin1String("%1")) ? message.arg(out.path()) : message);
        // A refused request may leave nothing behind: no temporary file, no target and no created
        // subfolder.
        QCOMPARE(QDir(out.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    void anExistingFileIsReplacedOnlyOnYes_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("No keeps it") << false;
        QTest::newRow("Yes replaces it") << true;
    }

    void anExistingFileIsReplacedOnlyOnYes()
    {
        QFETCH(bool, yes);
        FakePlatform fakes;
        fakes.clock.date = QDate(2025, 3, 15);
        // The single scripted answer is used up by the overwrite question; with none left the fake
        // would answer Closed.
        fakes.boxes.answers = {yes ? fatura::MessageBoxes::Answer::Yes : fatura::MessageBoxes::Answer::No};
        QTemporaryDir out;
        Tdisa_aktar dialog(archive_.toStdString(), nullptr, out.path());
        // The preset makes target() the March 2025 CSV file, which the block below creates before
        // the export starts.
        dialog.preset(RangeChoice::ThisMonth, 2025, ExportFormat::Csv);
        {
            // The inner scope closes the file, so "old" is written out before the export looks at
            // it.
            QFile old(dialog.target());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        dialog.startExport();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.running(), 60000);
        // value(0) returns an empty box when nothing was shown, so this comparison fails instead
        // of reading past the end.
        QCOMPARE(fakes.boxes.shown.value(0).text,
                 QStringLiteral("\r\nBU ADDA BİR DOSYA VAR.\r\n\r\nÜZERİNE YAZILSIN MI?"));
        QFile file(dialog.target());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // On No the three old bytes stay; on Yes the file is written anew.
        QCOMPARE(bytes == "old", !yes);
        // A replaced file starts with the fixed leading bytes, then the first header field Tarih
        // and the semicolon separator.
        if (yes)
            QVERIFY(bytes.startsWith("\xEF\xBB\xBFTarih;"));
    }

private:
    // The temporary folder lives as long as the test object and is removed with it, archive
    // included.
    QTemporaryDir dir_;
    QString archive_;
    std::vector<fatura::testing::SampleInvoice> invoices_;
};

QTEST_MAIN(tst_export_dialog)
#include "tst_export_dialog.moc"
