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
#include "UserChoices.h"

#include "InvoiceArchive.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace fatura;
using fatura::testing::FakePlatform;

namespace {

// Writability predicates handed to defaultProgramFolder, so each row decides writability instead
// of the real file system.
bool alwaysWritable(const QString&) { return true; }
bool neverWritable(const QString&) { return false; }

// An archive with as many invoices as asked, each with its own customer name.
QString archiveWith(const QTemporaryDir& dir, int invoices)
{
    // The engine takes the folder as a std::string. Each appended record gets the same date and a
    // numbered customer, "MÜŞTERİ 0", "MÜŞTERİ 1", and so on.
    const std::string folder = dir.path().toStdString();
    engine::createTable(folder, archive::kInvoiceTableName, archive::invoiceTableDefinition());
    engine::Cursor table;
    table.open(folder, archive::kInvoiceTableName);
    for (int i = 0; i < invoices; ++i) {
        table.append();
        table.setText("TARIH", "01.02.2026");
        table.setText("SAYIN1", "MÜŞTERİ " + std::to_string(i));
        table.post();
    }
    // Returns the path with a trailing '/', the same form the window reports for its program
    // folder.
    return dir.path() + QLatin1Char('/');
}

// MD5 of the file's contents, or an empty array when the file cannot be opened. Used to show that
// a second start rewrites nothing.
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

    // An existing archive keeps the executable's folder even when it is read-only. A writable
    // folder of its own with no archive keeps it too. A read-only folder without an archive, or a
    // system folder such as /usr/bin even when writable, sends the program to the user data
    // folder.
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
            engine::createTable(exe.path().toStdString(), archive::kInvoiceTableName,
                                archive::invoiceTableDefinition());
        // In the system-folder row the temporary folder is replaced by /usr/bin, so nothing made
        // in the temporary folder is seen there.
        const QString exeFolder = systemFolder ? QStringLiteral("/usr/bin") : exe.path();
        const QString userData = QStringLiteral("/home/someone/.local/share/Fatura");

        const ProgramFolder chosen = defaultProgramFolder(exeFolder, userData,
                                                          writable ? alwaysWritable : neverWritable);

        // The chosen path always ends in '/'. makeWhenMissing is true only when the user data
        // folder is chosen.
        QCOMPARE(chosen.path, expectUserData ? userData + QLatin1Char('/') : exeFolder + QLatin1Char('/'));
        QCOMPARE(chosen.makeWhenMissing, expectUserData);
    }

    // An empty message means the folder is accepted.
    void refusedFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder") << "missing"
                                        << "KLASÖR BULUNAMADI";
        QTest::newRow("a file, not a folder") << "file"
                                              << "BU BİR KLASÖR DEĞİL, BİR DOSYA";
        QTest::newRow("folder without an archive") << "empty"
                                                   << "BU KLASÖRDE FATURA ARŞİVİ (fatura.dat) YOK";
        QTest::newRow("folder with an archive") << "archive"
                                                << "";
        QTest::newRow("folder whose archive is on a server") << "server"
                                                             << "";
        QTest::newRow("fatura_arsiv.ini naming no server") << "no server"
                                                           << "BU KLASÖRDE FATURA ARŞİVİ (fatura.dat) YOK";
    }
    void refusedFolders()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QString folder = dir.path();
        // "missing" names a subfolder that does not exist, and "file" passes an empty file called
        // fatura.dat as the folder. "empty" leaves the folder bare. Both server kinds end in
        // "server": "server" writes a SUNUCU entry, while "no server" writes only the section
        // header and is refused like an empty folder.
        if (kind == QLatin1String("missing")) {
            folder += QStringLiteral("/yok");
        } else if (kind == QLatin1String("file")) {
            folder += QStringLiteral("/fatura.dat");
            QFile f(folder);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("archive")) {
            archiveWith(dir, 0);
        } else if (kind.endsWith(QLatin1String("server"))) {
            QFile choice(dir.filePath(QStringLiteral("fatura_arsiv.ini")));
            QVERIFY(choice.open(QIODevice::WriteOnly));
            choice.write(kind == QLatin1String("server") ? "[ARSIV]\nSUNUCU=service=merkez\n" : "[ARSIV]\n");
        }
        const QString refusal = refuseArchiveFolder(folder);
        if (message.isEmpty()) {
            QCOMPARE(refusal, QString());
        } else {
            // A refusal starts with CRLF and the message, and ends with the folder exactly as it
            // was passed, with no '/' added.
            QVERIFY2(refusal.startsWith(QStringLiteral("\r\n") + message), qPrintable(refusal));
            QVERIFY(refusal.endsWith(folder));
        }
    }

    // The command-line folder is taken first, then the remembered one, then the folder rule. A
    // folder that was given but holds no archive is passed over, and the refusal text names the
    // folder actually used.
    void startFolderOrder_data()
    {
        QTest::addColumn<bool>("commandLineGood");
        QTest::addColumn<bool>("commandLineGiven");
        QTest::addColumn<bool>("rememberedGood");
        QTest::addColumn<bool>("rememberedGiven");
        QTest::addColumn<QString>("expected"); // "command", "remembered" or "rule"
        QTest::addColumn<bool>("refused");
        QTest::newRow("nothing chosen: the folder rule") << false << false << false << false << "rule" << false;
        QTest::newRow("--klasor wins over the remembered folder") << true << true << true << true << "command" << false;
        QTest::newRow("remembered folder") << false << false << true << true << "remembered" << false;
        QTest::newRow("--klasor without archive: remembered, with a warning")
            << false << true << true << true << "remembered" << true;
        QTest::newRow("remembered folder gone: the folder rule, with a warning")
            << false << false << false << true << "rule" << true;
    }
    void startFolderOrder()
    {
        QFETCH(bool, commandLineGood);
        QFETCH(bool, commandLineGiven);
        QFETCH(bool, rememberedGood);
        QFETCH(bool, rememberedGiven);
        QFETCH(QString, expected);
        QFETCH(bool, refused);
        QTemporaryDir command, remembered, rule;
        if (commandLineGood)
            archiveWith(command, 0);
        if (rememberedGood)
            archiveWith(remembered, 0);
        const ProgramFolder byRule{rule.path() + QStringLiteral("/"), true};

        // An empty QString stands for a folder that was not given.
        const StartFolder start = startFolder(commandLineGiven ? command.path() : QString(),
                                              rememberedGiven ? remembered.path() : QString(), byRule);

        const QString path = expected == QLatin1String("command")      ? command.path() + QLatin1Char('/')
                             : expected == QLatin1String("remembered") ? remembered.path() + QLatin1Char('/')
                                                                       : byRule.path;
        QCOMPARE(start.folder.path, path);
        // makeWhenMissing comes only with the rule's folder, and only a command-line folder is to
        // be remembered.
        QCOMPARE(start.folder.makeWhenMissing, expected == QLatin1String("rule"));
        QCOMPARE(start.remember, expected == QLatin1String("command"));
        QCOMPARE(!start.refusal.isEmpty(), refused);
        if (refused)
            QVERIFY2(start.refusal.endsWith(QStringLiteral("BU KLASÖR KULLANILIYOR:\r\n") + path),
                     qPrintable(start.refusal));
    }

    // The first archive is empty and the other holds three invoices, so a record count of 3 proves
    // the window switched archives.
    void movingToAnotherArchiveIsRemembered()
    {
        FakePlatform fakes;
        QTemporaryDir here, shared, settings;
        const QString first = archiveWith(here, 0);
        const QString other = archiveWith(shared, 3);
        const QString choicesFile = settings.path() + QStringLiteral("/Fatura.conf");
        UserChoices choices(choicesFile);
        Tfatura_basimi window(first);
        window.setUserChoices(&choices);
        QCOMPARE(window.runStartupSteps(), QString());

        // Given without a trailing '/'; the window reports the folder with one.
        QVERIFY(window.moveToFolder(shared.path()));

        QCOMPARE(window.programFolder(), other);
        QCOMPARE(window.archive().table().recordCount(), 3u);
        QCOMPARE(window.editMode(), 'Y');
        // Moving writes a settings file into the new folder. Reading the choices file anew shows
        // the folder was stored on disk, not only in memory.
        QVERIFY(QFile::exists(other + QStringLiteral("fatura_ayar.ini")));
        QCOMPARE(UserChoices(choicesFile).programFolder(), other);
        QVERIFY(window.findChild<QWidget*>(QStringLiteral("ARACLAR"))->toolTip().contains(other));
        QVERIFY(fakes.boxes.shown.isEmpty());
    }

    void refusedMoveKeepsTheArchiveInUse_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing folder") << "missing";
        QTest::newRow("a file") << "file";
        QTest::newRow("folder without an archive") << "empty";
    }
    // Each refused target shows a single warning and keeps the first folder and its two invoices.
    // Nothing is remembered.
    void refusedMoveKeepsTheArchiveInUse()
    {
        QFETCH(QString, kind);
        FakePlatform fakes;
        QTemporaryDir here, elsewhere, settings;
        const QString first = archiveWith(here, 2);
        UserChoices choices(settings.path() + QStringLiteral("/Fatura.conf"));
        Tfatura_basimi window(first);
        window.setUserChoices(&choices);
        QCOMPARE(window.runStartupSteps(), QString());
        QString target = elsewhere.path();
        if (kind == QLatin1String("missing")) {
            target += QStringLiteral("/yok");
        } else if (kind == QLatin1String("file")) {
            target += QStringLiteral("/dosya");
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }

        QVERIFY(!window.moveToFolder(target));

        QCOMPARE(fakes.boxes.shown.size(), 1);
        QCOMPARE(fakes.boxes.shown[0].kind, fatura::testing::ShownBox::Warn);
        QCOMPARE(window.programFolder(), first);
        QCOMPARE(window.archive().table().recordCount(), 2u);
        QCOMPARE(choices.programFolder(), QString());
    }

    void menuEntryMovesBothFolders()
    {
        FakePlatform fakes;
        QTemporaryDir here, shared, stick, settings;
        const QString first = archiveWith(here, 0);
        archiveWith(shared, 1);
        UserChoices choices(settings.path() + QStringLiteral("/Fatura.conf"));
        Tfatura_basimi window(first);
        window.setUserChoices(&choices);
        QCOMPARE(window.runStartupSteps(), QString());
        // By default the backup folder is "yedek/" inside the program folder.
        QCOMPARE(window.backupFolder(), first + QStringLiteral("yedek/"));
        QStringList asked;
        // Stands in for the folder dialog. It answers the program-folder question with shared and
        // any other question with stick.
        window.setFolderChooser([&](QWidget*, const QString& title, const QString&) {
            asked << title;
            return title == QStringLiteral("Program Klasörü") ? shared.path() : stick.path();
        });
        QAction* entry = window.reportMenu()->actions().last();
        QCOMPARE(entry->text(), QStringLiteral("Klasör ve Yedek…"));

        QString shownProgram, shownBackup;
        // Runs inside the dialog's event loop once trigger() has opened it. It presses both change
        // buttons, reads the two paths shown, then rejects the dialog.
        QTimer::singleShot(0, [&] {
            auto* dialog = window.findChild<QDialog*>(QStringLiteral("KLASOR_YEDEK"));
            QVERIFY(dialog);
            dialog->findChild<QPushButton*>(QStringLiteral("KLASOR_DEGISTIR"))->click();
            dialog->findChild<QPushButton*>(QStringLiteral("YEDEK_DEGISTIR"))->click();
            shownProgram = dialog->findChild<QLineEdit*>(QStringLiteral("KLASOR"))->text();
            shownBackup = dialog->findChild<QLineEdit*>(QStringLiteral("YEDEK"))->text();
            dialog->reject();
        });
        entry->trigger();

        QCOMPARE(asked, (QStringList{"Program Klasörü", "Yedek Klasörü"}));
        QCOMPARE(shownProgram, shared.path() + QLatin1Char('/'));
        QCOMPARE(shownBackup, stick.path() + QLatin1Char('/'));
        // Both changes are expected to take effect on the button presses, not on accepting the
        // dialog. After rejecting it, shared's one invoice is loaded and stick is the stored
        // backup folder.
        QCOMPARE(window.archive().table().recordCount(), 1u);
        QCOMPARE(choices.backupFolder(), stick.path() + QLatin1Char('/'));
        QCOMPARE(window.backupFolder(), stick.path() + QLatin1Char('/'));
        QVERIFY(fakes.boxes.shown.isEmpty());
    }

    void backupFolderThatIsAFileIsRefused()
    {
        FakePlatform fakes;
        QTemporaryDir here, settings;
        UserChoices choices(settings.path() + QStringLiteral("/Fatura.conf"));
        Tfatura_basimi window(archiveWith(here, 0));
        window.setUserChoices(&choices);
        const QString file = here.path() + QStringLiteral("/fatura.dat");
        // The given path is an existing file, so it is refused with one box, and no backup folder
        // is stored.
        QVERIFY(!window.setBackupFolder(file));
        QCOMPARE(fakes.boxes.shown.size(), 1);
        QVERIFY(fakes.boxes.shown[0].text.contains(QStringLiteral("YEDEK KLASÖRÜ BİR DOSYA, KLASÖR DEĞİL")));
        QCOMPARE(choices.backupFolder(), QString());
    }

    // With setMakeFolderWhenMissing(true), startup makes the missing nested folder, the settings
    // file and an empty archive without showing a box. The archive must pass verifyTable with no
    // findings.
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
            // A second start on the same folder must leave both files byte for byte as they were.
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
        // A plain file named .local blocks making the folder path. Startup then stops at the step
        // it reports as "FixProgramFolder", with one box naming the folder.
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
        // Without setMakeFolderWhenMissing, a folder lacking an archive stops startup at
        // "OpenArchive". No fatura.dat is made, and exactly one box is shown.
        Tfatura_basimi window(exe.path() + QLatin1Char('/'));
        QCOMPARE(window.runStartupSteps(), QStringLiteral("OpenArchive"));
        QVERIFY(!QFile::exists(exe.path() + QStringLiteral("/fatura.dat")));
        QCOMPARE(fakes.boxes.shown.size(), 1);
    }
};

QTEST_MAIN(TestProgramFolder)
#include "tst_programfolder.moc"
