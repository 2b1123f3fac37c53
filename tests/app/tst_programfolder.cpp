// Which folder the program keeps its settings file and archive in, and what the first start
// in the user's data folder of an installed program puts there.
#include "ActiveWindow.h"
#include "Engine.h"
#include "FakePlatform.h"
#include "InvoicePage.h"
#include "InvoiceSchema.h"
#include "ProgramFolder.h"
#include "TextEdit.h"
#include "Tfatura_basimi.h"
#include "TurkishLocale.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace fatura;
using fatura::testing::FakePlatform;

namespace {

bool alwaysWritable(const QString&) { return true; }
bool neverWritable(const QString&) { return false; }

QByteArray digestOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
}

} // namespace

class TestProgramFolder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { fatura::testing::pinTurkishLocale(); }

    void folderRule_data()
    {
        QTest::addColumn<bool>("holdsArchive");
        QTest::addColumn<bool>("writable");
        QTest::addColumn<bool>("systemFolder");
        QTest::addColumn<bool>("expectUserData");
        QTest::newRow("folder of its own, writable, no archive yet") << false << true << false << false;
        QTest::newRow("archive beside a read-only executable") << true << false << false << false;
        QTest::newRow("read-only folder without archive: installed") << false << false << false << true;
        QTest::newRow("/usr/bin that root may write: installed") << false << true << true << true;
    }
    void folderRule()
    {
        QFETCH(bool, holdsArchive);
        QFETCH(bool, writable);
        QFETCH(bool, systemFolder);
        QFETCH(bool, expectUserData);
        QTemporaryDir exe;
        if (holdsArchive)
            engine::createTable(exe.path().toStdString(), archive::kInvoiceTableName, archive::invoiceTableDefinition());
        const QString exeFolder = systemFolder ? QStringLiteral("/usr/bin") : exe.path();
        const QString userData = QStringLiteral("/home/someone/.local/share/Fatura");

        const ProgramFolder chosen = defaultProgramFolder(exeFolder, userData, writable ? alwaysWritable : neverWritable);

        QCOMPARE(chosen.path, expectUserData ? userData + QLatin1Char('/') : exeFolder + QLatin1Char('/'));
        QCOMPARE(chosen.makeWhenMissing, expectUserData);
    }

    void firstStartFillsTheUserDataFolder()
    {
        FakePlatform fakes;
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/.local/share/Fatura/");
        {
            Tfatura_basimi window(folder);
            window.setMakeFolderWhenMissing(true);
            QCOMPARE(window.runStartupSteps(), QString());
            QCOMPARE(window.invoicePage()->text(QStringLiteral("TARIH"))->text(), InvoicePage::todayText());
        }
        QVERIFY(fakes.boxes.shown.isEmpty());
        QVERIFY(QFile::exists(folder + QStringLiteral("fatura_ayar.ini")));
        QVERIFY(QFile::exists(folder + QStringLiteral("fatura.dat")));
        QVERIFY(QFile::exists(folder + QStringLiteral("fatura.idx")));
        QCOMPARE(engine::verifyTable(folder.toStdString(), archive::kInvoiceTableName), std::vector<std::string>{});

        // The next start finds everything in place and writes nothing over it.
        const QByteArray settings = digestOf(folder + QStringLiteral("fatura_ayar.ini"));
        const QByteArray data = digestOf(folder + QStringLiteral("fatura.dat"));
        {
            Tfatura_basimi again(folder);
            again.setMakeFolderWhenMissing(true);
            QCOMPARE(again.runStartupSteps(), QString());
        }
        QCOMPARE(digestOf(folder + QStringLiteral("fatura_ayar.ini")), settings);
        QCOMPARE(digestOf(folder + QStringLiteral("fatura.dat")), data);
        QVERIFY(fakes.boxes.shown.isEmpty());
    }

    void userDataFolderThatCannotBeMadeIsReportedInTurkish()
    {
        FakePlatform fakes;
        QTemporaryDir home;
        QFile blocker(home.path() + QStringLiteral("/.local"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QString folder = home.path() + QStringLiteral("/.local/share/Fatura/");

        Tfatura_basimi window(folder);
        window.setMakeFolderWhenMissing(true);
        QCOMPARE(window.runStartupSteps(), QStringLiteral("FixProgramFolder"));
        QCOMPARE(fakes.boxes.shown.size(), 1);
        QVERIFY2(fakes.boxes.shown[0].text.contains(QStringLiteral("PROGRAM KLASÖRÜ OLUŞTURULAMADI")),
                 qPrintable(fakes.boxes.shown[0].text));
        QVERIFY(fakes.boxes.shown[0].text.contains(folder));
    }

    void folderBesideTheProgramIsNeverFilledIn()
    {
        // A copy of the program in a folder of its own keeps the old rule: no archive there is
        // an error to show, not a reason to make a new, empty one.
        FakePlatform fakes;
        QTemporaryDir exe;
        Tfatura_basimi window(exe.path() + QLatin1Char('/'));
        QCOMPARE(window.runStartupSteps(), QStringLiteral("OpenArchive"));
        QVERIFY(!QFile::exists(exe.path() + QStringLiteral("/fatura.dat")));
        QCOMPARE(fakes.boxes.shown.size(), 1);
    }
};

QTEST_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
