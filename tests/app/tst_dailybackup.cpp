// The day's backup at the first start of the day, and a failed one that never stands in the
// user's way.
#include "Engine.h"
#include "FakePlatform.h"
#include "InvoiceArchive.h"
#include "InvoicePage.h"
#include "InvoiceSchema.h"
#include "TextEdit.h"
#include "Tfatura_basimi.h"
#include "TurkishLocale.h"
#include "UserChoices.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace fatura;
using fatura::testing::FakePlatform;
using fatura::testing::ShownBox;

class TestDailyBackup : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    // The program folder with its trailing slash, holding the empty archive that init creates.
    QString folder;

    // The customer of the one invoice a backup holds.
    std::string customerIn(const QString& path)
    {
        // The copy is opened read-only; when it does not hold exactly one record, the count is
        // returned instead, so a failing comparison shows how many records it did hold.
        engine::Cursor table;
        engine::OpenOptions options;
        options.readOnly = true;
        table.open(path.toStdString(), archive::kInvoiceTableName, options);
        if (table.recordCount() != 1)
            return "(" + std::to_string(table.recordCount()) + " records)";
        table.first();
        return table.getText("SAYIN1");
    }

    std::uint32_t recordsIn(const QString& path)
    {
        engine::Cursor table;
        engine::OpenOptions options;
        options.readOnly = true;
        table.open(path.toStdString(), archive::kInvoiceTableName, options);
        return table.recordCount();
    }

    // Saving again from the same window changes the stored invoice; the test below relies on this
    // to tell the day's copy from the live archive.
    void saveInvoice(Tfatura_basimi& window, const QString& customer)
    {
        window.invoicePage()->text(QStringLiteral("SAYIN1"))->setText(customer);
        window.toolButton(QStringLiteral("KAYDET"))->click();
    }

private slots:
    void initTestCase() { fatura::testing::pinTurkishLocale(); }
    // Each test function gets a new temporary folder with an empty archive, so no earlier backup
    // or record carries over.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        folder = dir->path() + QLatin1Char('/');
        engine::createTable(folder.toStdString(), archive::kInvoiceTableName, archive::invoiceTableDefinition());
    }

    void firstStartOfEachDayBacksUp()
    {
        FakePlatform fakes;
        // The fake clock decides which day the window sees, and so the name of the day's backup
        // folder.
        fakes.clock.date = QDate(2026, 3, 7);
        {
            Tfatura_basimi window(folder);
            // An empty string from the start-up steps means none of them failed.
            QCOMPARE(window.runStartupSteps(), QString());
            saveInvoice(window, QStringLiteral("AHMET"));
            QVERIFY(window.DailyBackup());
            QVERIFY(window.backupStatus().contains(QStringLiteral("fatura-2026-03-07")));
            // The stored invoice corrected after the backup: the day's copy keeps it as it was.
            saveInvoice(window, QStringLiteral("MEHMET"));
        }
        // The copy is read only after the window's block has ended.
        QCOMPARE(customerIn(folder + QStringLiteral("yedek/fatura-2026-03-07")), std::string("AHMET"));
        {
            // Later the same day: the day's backup is there, nothing more is copied.
            Tfatura_basimi window(folder);
            QCOMPARE(window.runStartupSteps(), QString());
            // False: today's folder already exists, so no copy is made and it keeps the first
            // customer.
            QVERIFY(!window.DailyBackup());
        }
        QCOMPARE(customerIn(folder + QStringLiteral("yedek/fatura-2026-03-07")), std::string("AHMET"));
        fakes.clock.date = QDate(2026, 3, 8);
        {
            Tfatura_basimi window(folder);
            QCOMPARE(window.runStartupSteps(), QString());
            QVERIFY(window.DailyBackup());
        }
        // A new day makes a new copy, and it holds the invoice as last saved.
        QCOMPARE(customerIn(folder + QStringLiteral("yedek/fatura-2026-03-08")), std::string("MEHMET"));
        QVERIFY(fakes.boxes.shown.isEmpty());
    }

    void chosenBackupFolderIsUsed()
    {
        FakePlatform fakes;
        QTemporaryDir stick, settings;
        UserChoices choices(settings.path() + QStringLiteral("/Fatura.conf"));
        // Without setting the clock, this test expects the chosen folder to receive a copy named
        // for 2026-03-07, and no "yedek" folder to appear under the program folder.
        choices.setBackupFolder(stick.path() + QLatin1Char('/'));
        Tfatura_basimi window(folder);
        window.setUserChoices(&choices);
        QCOMPARE(window.runStartupSteps(), QString());
        QVERIFY(window.DailyBackup());
        QVERIFY(QFileInfo(stick.path() + QStringLiteral("/fatura-2026-03-07/fatura.dat")).isFile());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("yedek")));
    }

    void failedBackupIsToldAtTheNextFindAndSavingGoesOn()
    {
        FakePlatform fakes;
        QTemporaryDir settings;
        UserChoices choices(settings.path() + QStringLiteral("/Fatura.conf"));
        // A stick that was pulled out and a file left where the folder was.
        const QString stick = dir->path() + QStringLiteral("/stick");
        choices.setBackupFolder(stick);
        QFile file(stick);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        Tfatura_basimi window(folder);
        window.setUserChoices(&choices);
        QCOMPARE(window.runStartupSteps(), QString());

        // The failure is not shown at start-up: there is no message box, only the status text and
        // the tooltip of "ARACLAR".
        QVERIFY(!window.DailyBackup());
        QVERIFY(fakes.boxes.shown.isEmpty());
        QVERIFY(window.backupStatus().startsWith(QStringLiteral("YEDEKLEME YAPILAMADI")));
        QVERIFY(window.findChild<QWidget*>(QStringLiteral("ARACLAR"))
                    ->toolTip()
                    .contains(QStringLiteral("YEDEKLEME YAPILAMADI")));

        saveInvoice(window, QStringLiteral("AYŞE"));
        QVERIFY(fakes.boxes.shown.isEmpty());
        // Saving is not blocked by the failed backup; the archive holds the new record.
        QCOMPARE(window.archive().table().recordCount(), 1u);

        window.toolButton(QStringLiteral("BUL"))->click();
        QVERIFY(!fakes.boxes.shown.isEmpty());
        // The first search brings the delayed warning, whose text starts with a line break.
        QCOMPARE(fakes.boxes.shown[0].kind, ShownBox::Warn);
        QVERIFY2(fakes.boxes.shown[0].text.startsWith(QStringLiteral("\r\nGÜNLÜK YEDEKLEME YAPILAMADI.")),
                 qPrintable(fakes.boxes.shown[0].text));
        // Told once.
        const qsizetype told = fakes.boxes.shown.size();
        window.toolButton(QStringLiteral("BUL"))->click();
        // Only boxes shown after the first warning are checked, and none of them may mention the
        // backup again.
        for (qsizetype i = told; i < fakes.boxes.shown.size(); ++i)
            QVERIFY(!fakes.boxes.shown[i].text.contains(QStringLiteral("YEDEKLEME")));
        // The file standing in the chosen path is left as it was, not replaced by a folder.
        QVERIFY(QFileInfo(stick).isFile());
    }
};

QTEST_MAIN(TestDailyBackup)
#include "tst_dailybackup.moc"
