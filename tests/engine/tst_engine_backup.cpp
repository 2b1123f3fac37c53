// Daily backups of the invoice table: a copy taken while another process saves invoices,
// thirty days kept, and a backup cut short at any write or sync leaving everything as it was.
#include "Engine.h"
#include "FaultInjectionEnv.h"
#include "InvoiceSchema.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <filesystem>

using namespace fatura::engine;
using fatura::archive::invoiceTableDefinition;
using fatura::archive::kInvoiceTableName;

namespace {

// Two minutes, used as the limit for every wait on a child process and for each wait for the
// appender's next line.
constexpr int kRunMs = 120000;

// Appends the invoices numbered from through to, both included, posting each one, so that from 4
// to 4 adds one invoice. The number goes into the SAYIN1 name and is also the TOPLAM.
void addInvoices(const std::string& folder, int from, int to)
{
    Cursor table;
    table.open(folder, kInvoiceTableName);
    for (int i = from; i <= to; ++i) {
        table.append();
        table.setText("TARIH", "01.03.2026");
        table.setText("SAYIN1", "MÜŞTERİ " + std::to_string(i));
        table.setNumber("TOPLAM", i);
        table.post();
    }
}

// Opens the table with readOnly set, so that counting the records needs no write access to the
// folder.
std::uint32_t recordsIn(const std::string& folder)
{
    Cursor table;
    OpenOptions options;
    options.readOnly = true;
    table.open(folder, kInvoiceTableName, options);
    return table.recordCount();
}

// Every file under folder, by relative path, with a digest of its bytes.
QMap<QString, QByteArray> contentsOf(const QString& folder)
{
    QMap<QString, QByteArray> files;
    // Directories are listed as well, so an empty folder left behind still changes the map.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A path that QFile cannot open keeps this marker instead of a digest, so such an entry
        // compares by its name alone.
        QByteArray digest("folder");
        if (f.open(QIODevice::ReadOnly))
            digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5);
        // Keys are relative to the folder, so two snapshots of the same root compare entry by
        // entry.
        files.insert(QDir(folder).relativeFilePath(path), digest);
    }
    return files;
}

// Gives the ISO form YYYY-MM-DD, so 1 January 2026 becomes 2026-01-01.
std::string day(const QDate& date) { return date.toString(Qt::ISODate).toStdString(); }

} // namespace

class TestEngineBackup : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Keeps a trailing slash; root_ has none and is joined with "/" wherever it is used.
    std::string archive_;
    std::string root_;

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        // dir_ is shared by every test function and init runs before each one. Removing it and
        // making it again starts each test from an empty archive with no backups.
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path() + "/arsiv");
        archive_ = (dir_.path() + "/arsiv/").toStdString();
        // The backup root is not created here. backupTable makes it, and refusedBackupFolders puts
        // a file in its place.
        root_ = (dir_.path() + "/yedek").toStdString();
        createTable(archive_, kInvoiceTableName, invoiceTableDefinition());
    }

    void backupTakenWhileAnotherProcessAppends()
    {
        const int total = 1000;
        QProcess appender;
        appender.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The helper appends total invoices. For each invoice saved it prints one line; the first
        // six characters are dropped, and the rest is the name later looked up in SAYIN1.
        appender.start(QStringLiteral(LOCK_HELPER_PATH),
                       {"appendeach", QString::fromStdString(archive_), QString::number(total), "SATIS"});
        QVERIFY(appender.waitForStarted());

        // Every invoice whose save has returned before the backup starts must be in it.
        QStringList savedBefore;
        // The backup starts only after 150 saves have been reported, so the rest of the invoices
        // are appended while it runs.
        while (savedBefore.size() < 150) {
            // A read may deliver only part of a line, so the test keeps waiting until a whole line
            // can be read.
            while (!appender.canReadLine())
                QVERIFY2(appender.waitForReadyRead(kRunMs), "the appender went quiet");
            savedBefore << QString::fromUtf8(appender.readLine()).trimmed().mid(6);
        }
        QProcess tablo;
        tablo.setProcessChannelMode(QProcess::MergedChannels);
        tablo.start(QStringLiteral(TABLO_PATH),
                    {"backup", QString::fromStdString(archive_), QString::fromStdString(root_)});
        QVERIFY(tablo.waitForFinished(kRunMs));
        const QString said = QString::fromUtf8(tablo.readAll());
        // The merged output of the backup is shown if it fails.
        QVERIFY2(tablo.exitCode() == 0, qPrintable(said));
        // The appender must still finish all 1000 appends, so the backup must not hold the table
        // for good or lose any of the appender's writes.
        QVERIFY(appender.waitForFinished(kRunMs));
        QCOMPARE(appender.exitCode(), 0);
        QCOMPARE(recordsIn(archive_), std::uint32_t(total));

        const std::vector<std::string> days = listBackups(root_, kInvoiceTableName);
        QCOMPARE(days.size(), std::size_t(1));
        const std::string backup = root_ + "/" + days[0];
        // The output of the backup names the folder that it made.
        QVERIFY(said.contains(QString::fromStdString(backup)));

        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(QStringLiteral(TABLO_PATH), {"check", QString::fromStdString(backup)});
        QVERIFY(check.waitForFinished(kRunMs));
        QVERIFY2(check.exitCode() == 0, check.readAll().constData());

        Cursor copy;
        copy.open(backup, kInvoiceTableName);
        // The copy holds every invoice saved before the backup started, and no more than the
        // appender ever wrote.
        QVERIFY(copy.recordCount() >= std::uint32_t(savedBefore.size()));
        QVERIFY(copy.recordCount() <= std::uint32_t(total));
        for (const QString& name : savedBefore)
            QVERIFY2(copy.locate("SAYIN1", name.toStdString(), false, false), qPrintable(name));
        // Nothing half in it: every record the copy holds reads whole.
        copy.first();
        std::uint32_t seen = 0;
        // A record copied while it was half written would fail the SATIS- prefix check. Counting
        // the walk against recordCount also catches records that cannot be reached.
        for (bool more = copy.hasCurrent(); more; more = copy.next()) {
            QVERIFY(copy.getText("SAYIN1").rfind("SATIS-", 0) == 0);
            ++seen;
        }
        QCOMPARE(seen, copy.recordCount());
    }

    void thirtyOneDaysKeepThirty()
    {
        addInvoices(archive_, 1, 3);
        const QDate first(2026, 1, 1);
        // On day i invoice 4+i is added before the backup, so that backup holds 4+i records. The
        // second day holds 5 and the thirty-first holds 34. Only the thirty-first backup removes
        // one, the oldest.
        for (int i = 0; i < 31; ++i) {
            addInvoices(archive_, 4 + i, 4 + i);
            const BackupResult made = backupTable(archive_, kInvoiceTableName, root_, day(first.addDays(i)));
            QCOMPARE(made.removed.size(), std::size_t(i == 30 ? 1 : 0));
            QCOMPARE(listBackups(root_, kInvoiceTableName).size(), std::size_t(std::min(i + 1, 30)));
        }
        const std::vector<std::string> days = listBackups(root_, kInvoiceTableName);
        QCOMPARE(days.front(), "fatura-" + day(first.addDays(1)));
        QCOMPARE(days.back(), "fatura-" + day(first.addDays(30)));
        // Each day holds the invoices of that day's archive.
        QCOMPARE(recordsIn(root_ + "/" + days.front()), std::uint32_t(3 + 2));
        QCOMPARE(recordsIn(root_ + "/" + days.back()), std::uint32_t(3 + 31));
        // Nothing else is left in the backup folder: no temporary copies.
        QCOMPARE(QDir(QString::fromStdString(root_))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                     .size(),
                 30);
    }

    void sameDayAgainReplacesThatDay()
    {
        addInvoices(archive_, 1, 2);
        backupTable(archive_, kInvoiceTableName, root_, "2026-03-01");
        addInvoices(archive_, 3, 5);
        // A second backup on the same date replaces the first. One folder remains, and it holds
        // all five invoices.
        backupTable(archive_, kInvoiceTableName, root_, "2026-03-01");
        QCOMPARE(listBackups(root_, kInvoiceTableName), std::vector<std::string>{"fatura-2026-03-01"});
        QCOMPARE(recordsIn(root_ + "/fatura-2026-03-01"), std::uint32_t(5));
    }

    void leftoversOfACrashedBackupGoOnceStale()
    {
        // A power cut mid-backup leaves its hidden folder; one of another till may be in use.
        const QString root = QString::fromStdString(root_);
        // Two hidden temporary folders are made. Only the first is aged, by three hours, so only
        // it counts as stale; the other stays as one that may be in use.
        QVERIFY(QDir().mkpath(root + "/.fatura-2026-03-01.tmp-123-456"));
        QVERIFY(QDir().mkpath(root + "/.fatura-2026-03-02.tmp-789-1"));
        QFile stale(root + "/.fatura-2026-03-01.tmp-123-456/fatura.dat");
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.close();
        const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(3);
        // The time is set after the file is created inside the folder, because adding the file
        // would move the folder's time forward again.
        std::filesystem::last_write_time((root_ + "/.fatura-2026-03-01.tmp-123-456"), old);

        backupTable(archive_, kInvoiceTableName, root_, "2026-03-02");

        // The list is sorted by name. The aged folder is gone, and the fresh one sits beside the
        // new backup.
        QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{".fatura-2026-03-02.tmp-789-1", "fatura-2026-03-02"}));
    }

    void refusedBackupFolders_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("date");
        QTest::newRow("backup folder is a file") << "file"
                                                 << "2026-03-01";
        QTest::newRow("date not YYYY-MM-DD") << "folder"
                                             << "01.03.2026";
    }
    void refusedBackupFolders()
    {
        QFETCH(QString, kind);
        QFETCH(QString, date);
        // An empty file at the backup root means no backup folder can be made there.
        if (kind == QLatin1String("file")) {
            QFile f(QString::fromStdString(root_));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        QVERIFY_THROWS_EXCEPTION(BackupError, backupTable(archive_, kInvoiceTableName, root_, date.toStdString()));
        // A refused backup leaves the archive passing verifyTable.
        QVERIFY(verifyTable(archive_, kInvoiceTableName).empty());
    }

    void backupCutShortLeavesEverythingAsItWas_data()
    {
        QTest::addColumn<int>("op");
        QTest::newRow("every write in turn fails (disk full, stick pulled)") << int(FaultInjectionEnv::Op::Write);
        QTest::newRow("every sync in turn fails") << int(FaultInjectionEnv::Op::Sync);
    }
    void backupCutShortLeavesEverythingAsItWas()
    {
        QFETCH(int, op);
        addInvoices(archive_, 1, 40);
        backupTable(archive_, kInvoiceTableName, root_, "2026-03-01");
        addInvoices(archive_, 41, 50);
        backupTable(archive_, kInvoiceTableName, root_, "2026-03-02");
        addInvoices(archive_, 51, 60);
        const QMap<QString, QByteArray> before = contentsOf(QString::fromStdString(root_));

        int failures = 0;
        // n moves the fault one operation further on each round, until a backup goes through. The
        // limit stops the loop if a backup never completes.
        for (int n = 0;; ++n) {
            QVERIFY2(n < 10000, "the backup never got through");
            FaultInjectionEnv faulty(*Env::defaultEnv());
            // Every backup gets a new fault environment that fails an operation of the chosen kind
            // with EIO, at position n.
            faulty.addFault({FaultInjectionEnv::Op(op), "", EIO, n, -1});
            BackupOptions options;
            options.env = &faulty;
            try {
                backupTable(archive_, kInvoiceTableName, root_, "2026-03-03", options);
            } catch (const std::exception& e) {
                ++failures;
                // After any failed backup the backup root is the same byte for byte, and the
                // archive still verifies and still holds its 60 invoices.
                QCOMPARE(contentsOf(QString::fromStdString(root_)), before);
                QVERIFY2(verifyTable(archive_, kInvoiceTableName).empty(), e.what());
                QCOMPARE(recordsIn(archive_), std::uint32_t(60));
                continue;
            }
            // The loop ends only on a backup that no fault touched, so every earlier position has
            // been cut once.
            QVERIFY(faulty.faultsFired() == 0);
            break;
        }
        // At least one cut backup proves that the faults reached the backup's operations.
        QVERIFY(failures > 0);
        QCOMPARE(listBackups(root_, kInvoiceTableName),
                 (std::vector<std::string>{"fatura-2026-03-01", "fatura-2026-03-02", "fatura-2026-03-03"}));
        // The backup that went through holds all 60 invoices.
        QCOMPARE(recordsIn(root_ + "/fatura-2026-03-03"), std::uint32_t(60));
    }
};

QTEST_GUILESS_MAIN(TestEngineBackup)
#include "tst_engine_backup.moc"
