// Getting an archive back: salvaging the intact records of a damaged data file, restoring a
// backup in place of the archive, and tablo check on a folder whose index is lost.
#include "Engine.h"
#include "Format.h"
#include "InvoiceSchema.h"
#include "Record.h"
#include "Restore.h"
#include "Salvage.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <map>
#include <random>
#include <set>

using namespace fatura::engine;
using fatura::archive::invoiceTableDefinition;
using fatura::archive::kInvoiceTableName;

namespace {

// Only a cap on waiting for tablo or the helper, so a hang fails the test instead of stalling it.
constexpr int kRunMs = 60000;

// REC_ID -> customer of every record, read through a cursor.
std::map<int, std::string> recordsOf(const std::string& folder)
{
    Cursor table;
    OpenOptions options;
    // Read-only because this only reads; it is also used on the salvaged and backup folders.
    options.readOnly = true;
    table.open(folder, kInvoiceTableName, options);
    std::map<int, std::string> records;
    table.first();
    // first() then hasCurrent() also covers an empty table: the loop body never runs and the map
    // stays empty.
    for (bool more = table.hasCurrent(); more; more = table.next())
        records[int(table.getNumber("REC_ID"))] = table.getText("SAYIN1") + "|"
                                                  + std::to_string(table.getNumber("TOPLAM"));
    return records;
}

void addInvoices(const std::string& folder, int from, int to)
{
    Cursor table;
    OpenOptions options;
    // Sync is turned off for these bulk appends, which add up to 10000 invoices.
    options.sync = false;
    table.open(folder, kInvoiceTableName, options);
    for (int i = from; i <= to; ++i) {
        table.append();
        table.setText("TARIH", "01.03.2026");
        // The number in the name lets a test locate one invoice by its customer.
        table.setText("SAYIN1", "MÜŞTERİ " + std::to_string(i));
        // Each total is different, for example 3 gives 4.5, so a value shifted between records
        // would not match.
        table.setNumber("TOPLAM", i * 1.5);
        table.post();
    }
}

std::uint64_t firstSlotOffset()
{
    // The data file holds the header, then one descriptor per field, then the record slots; this
    // is where slot 1 begins.
    return format::kHeaderSize + std::uint64_t(invoiceTableDefinition().fields.size()) * format::kDescriptorSize;
}

std::uint32_t slotLength() { return RecordLayout::of(invoiceTableDefinition()).length; }

void overwrite(const QString& path, std::uint64_t offset, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.seek(qint64(offset)));
    // A short write fails the test; QVERIFY and QCOMPARE here return from this helper only, and
    // QtTest still records the failure.
    QCOMPARE(f.write(bytes), bytes.size());
}

QString runTablo(const QStringList& arguments, int& exitCode)
{
    QProcess tablo;
    // Output and error messages come back together as one text.
    tablo.setProcessChannelMode(QProcess::MergedChannels);
    tablo.start(QStringLiteral(TABLO_PATH), arguments);
    if (!tablo.waitForFinished(kRunMs))
        return QStringLiteral("(tablo did not finish)");
    // exitCode is set only when tablo finished; otherwise it keeps the caller's value.
    exitCode = tablo.exitCode();
    return QString::fromUtf8(tablo.readAll());
}

} // namespace

class TestEngineSalvage : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::string archive_;
    QString dat_;

    std::string folder(const char* name) const { return (dir_->path() + "/" + name + "/").toStdString(); }

private slots:
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        // Only the archive folder is made here; the salvage, restore and backup folders are left
        // to the code under test.
        QDir().mkpath(dir_->path() + "/arsiv");
        archive_ = folder("arsiv");
        dat_ = QString::fromStdString(archive_) + "fatura.dat";
        createTable(archive_, kInvoiceTableName, invoiceTableDefinition());
    }

    void salvageGivesBackExactlyTheIntactRecords()
    {
        const int total = 10000;
        addInvoices(archive_, 1, total);
        {
            // A few deleted invoices: their slots hold no record to give back.
            Cursor table;
            table.open(archive_, kInvoiceTableName);
            // Invoices were appended in order, so REC_ID, name number and slot number are the
            // same; these three are deleted.
            for (int id : {17, 4000, 9999}) {
                QVERIFY(table.locate("SAYIN1", "MÜŞTERİ " + std::to_string(id), false, false));
                table.deleteRecord();
            }
        }
        std::map<int, std::string> expected = recordsOf(archive_);
        // 10000 − 3 deleted = 9997 records to get back.
        QCOMPARE(expected.size(), std::size_t(total - 3));

        // The header zeroed, the index gone, 1 % of the slots scribbled over.
        overwrite(dat_, 0, QByteArray(format::kHeaderSize, '\0'));
        QVERIFY(QFile::remove(QString::fromStdString(archive_) + "fatura.idx"));
        // A fixed seed chooses the same slots and bytes on every run.
        std::mt19937 random(20261213);
        std::set<std::uint32_t> scribbled;
        // Draws slot numbers 1..total until 100 distinct ones are chosen; the set drops repeats.
        while (scribbled.size() < total / 100)
            scribbled.insert(1 + random() % total);
        const std::uint32_t length = slotLength();
        for (std::uint32_t slot : scribbled) {
            // Either the slot's head (state, number) or bytes among its fields.
            const bool head = slot % 3 == 0;
            // at ranges from kSlotFields to length − 9, so even 8 written bytes stay inside the
            // slot.
            const std::uint32_t at = head ? 0 : format::kSlotFields + random() % (length - format::kSlotFields - 8);
            // The head case writes 5 bytes over the state and number.
            QByteArray bytes(head ? 5 : int(1 + random() % 8), '\0');
            for (char& b : bytes)
                b = char(random());
            bytes[0] = char(head ? 0x5A : ~bytes[0]);
            QFile f(dat_);
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Slot n begins at firstSlotOffset() + (n − 1) × length; for example, slot 3 begins
            // two slot lengths past slot 1.
            QVERIFY(f.seek(qint64(firstSlotOffset() + (slot - 1) * std::uint64_t(length) + at)));
            // The head gets 0x5A. Otherwise the first byte becomes the complement of the byte now
            // in the file, so at least one byte surely changes even if the random bytes matched.
            bytes[0] = char(head ? 0x5A : ~f.read(1).at(0));
            f.close();
            overwrite(dat_, firstSlotOffset() + (slot - 1) * std::uint64_t(length) + at, bytes);
        }
        // Slots hold REC_IDs 1..total in order: a scribbled slot's invoice is the one lost.
        for (std::uint32_t slot : scribbled)
            expected.erase(int(slot));

        // Reads the damaged data file and writes a new table from its intact slots into the
        // kurtarilan folder.
        const SalvageResult result = salvageTable(dat_.toStdString(), invoiceTableDefinition(), folder("kurtarilan"),
                                                  kInvoiceTableName);

        // All 10000 slots are counted, including deleted ones, even though the header was zeroed.
        QCOMPARE(result.slotCount, std::uint32_t(total));
        QCOMPARE(result.kept, std::uint32_t(expected.size()));
        // The deleted IDs are removed from both sets, so whether a scribbled deleted slot is
        // reported does not matter. Skipped must then equal the scribbled live slots exactly.
        std::set<std::uint32_t> skipped(result.skipped.begin(), result.skipped.end());
        for (int id : {17, 4000, 9999})
            skipped.erase(std::uint32_t(id)); // a deleted slot scribbled over is damaged too
        std::set<std::uint32_t> scribbledLive = scribbled;
        for (int id : {17, 4000, 9999})
            scribbledLive.erase(std::uint32_t(id));
        QCOMPARE(skipped, scribbledLive);
        // The salvaged table has exactly the expected records, with the same IDs, customers and
        // totals.
        QCOMPARE(recordsOf(folder("kurtarilan")), expected);
        QCOMPARE(verifyTable(folder("kurtarilan"), kInvoiceTableName), std::vector<std::string>{});
        // Consecutive slot numbers collapse into ranges, so 7, 8, 9 give "7-9".
        QCOMPARE(slotRanges({3, 7, 8, 9, 12}), std::string("3, 7-9, 12"));
    }

    void salvageOfNothingKeepsNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("random bytes") << "random";
        QTest::newRow("empty file") << "empty";
        QTest::newRow("every slot damaged") << "damaged";
    }
    void salvageOfNothingKeepsNothing()
    {
        QFETCH(QString, kind);
        if (kind == QLatin1String("random")) {
            std::mt19937 random(7);
            // A header's worth plus 50 slots of random bytes from seed 7, written over the new
            // table's file.
            QByteArray bytes(int(firstSlotOffset() + 50 * std::size_t{slotLength()}), '\0');
            for (char& b : bytes)
                b = char(random());
            overwrite(dat_, 0, bytes);
        } else if (kind == QLatin1String("empty")) {
            QVERIFY(QFile::resize(dat_, 0));
        } else {
            addInvoices(archive_, 1, 20);
            for (std::uint32_t slot = 1; slot <= 20; ++slot)
                overwrite(dat_, firstSlotOffset() + (slot - 1) * std::uint64_t(slotLength()) + format::kSlotFields + 3,
                          QByteArray(4, '\x7F'));
        }
        int exitCode = -1;
        // The same salvage through the tablo program, into the bos folder.
        const QString said = runTablo(
            {"salvage", QString::fromStdString(archive_), QString::fromStdString(folder("bos"))}, exitCode);
        // Keeping nothing still counts as success.
        QVERIFY2(exitCode == 0, qPrintable(said));
        QVERIFY2(said.startsWith(QStringLiteral("kept 0 records")), qPrintable(said));
        if (kind == QLatin1String("damaged"))
            QVERIFY2(said.contains(QStringLiteral("skipped 20 damaged slots: 1-20")), qPrintable(said));
        // The output table still opens, and it is empty.
        QCOMPARE(recordsOf(folder("bos")).size(), std::size_t(0));
    }

    void restorePutsTheBackupBackAndKeepsTheCurrentFiles()
    {
        addInvoices(archive_, 1, 5);
        const std::string root = folder("yedek");
        const BackupResult made = backupTable(archive_, kInvoiceTableName, root, "2026-03-01");
        // Three more after the backup: the archive has 8 records, the backup 5.
        addInvoices(archive_, 6, 8);

        // Returns the folder the current files were moved into, named from the table name,
        // "-onceki-" and the given stamp.
        const std::string aside = restoreTable(made.folder, archive_, kInvoiceTableName, "20260302-101500");

        QCOMPARE(recordsOf(archive_).size(), std::size_t(5));
        QCOMPARE(aside, archive_ + "fatura-onceki-20260302-101500");
        // The set-aside files still open with all 8 records.
        QCOMPARE(recordsOf(aside).size(), std::size_t(8));
        QCOMPARE(verifyTable(archive_, kInvoiceTableName), std::vector<std::string>{});
        // The backup itself is left as it was.
        QCOMPARE(recordsOf(made.folder).size(), std::size_t(5));
    }

    void restoreRefusedWhileAProgramHasTheArchiveOpen()
    {
        addInvoices(archive_, 1, 5);
        const BackupResult made = backupTable(archive_, kInvoiceTableName, folder("yedek"), "2026-03-01");
        addInvoices(archive_, 6, 8);

        QProcess holder;
        holder.start(QStringLiteral(LOCK_HELPER_PATH), {"open", QString::fromStdString(archive_), "shared"});
        QVERIFY(holder.waitForStarted());
        // Waits for the helper's "open" line, so the restore surely runs while the archive is
        // open.
        QVERIFY(holder.waitForReadyRead(kRunMs));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("open"));

        int exitCode = -1;
        const QString said = runTablo(
            {"restore", QString::fromStdString(made.folder), QString::fromStdString(archive_)}, exitCode);
        // The refusal ends tablo with exit code 1 and names the cause.
        QCOMPARE(exitCode, 1);
        QVERIFY2(said.contains(QStringLiteral("is open in a program")), qPrintable(said));
        holder.write("\n");
        QVERIFY(holder.waitForFinished(kRunMs));

        // Nothing changed: still 8 records, no set-aside folder, and no hidden .fatura* files left
        // behind.
        QCOMPARE(recordsOf(archive_).size(), std::size_t(8));
        QCOMPARE(QDir(QString::fromStdString(archive_)).entryList({"fatura-onceki-*"}, QDir::Dirs), QStringList());
        QCOMPARE(QDir(QString::fromStdString(archive_)).entryList({".fatura*"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void damagedBackupIsNotRestored()
    {
        addInvoices(archive_, 1, 5);
        const BackupResult made = backupTable(archive_, kInvoiceTableName, folder("yedek"), "2026-03-01");
        // Two bytes inside the first slot's fields in the backup copy are damaged.
        overwrite(QString::fromStdString(made.folder) + "/fatura.dat", firstSlotOffset() + format::kSlotFields + 2,
                  "XX");
        addInvoices(archive_, 6, 6);
        // restoreTable throws BackupError, and the archive keeps its 6 records, the one added
        // after the backup included.
        QVERIFY_THROWS_EXCEPTION(BackupError, restoreTable(made.folder, archive_, kInvoiceTableName, "x"));
        QCOMPARE(recordsOf(archive_).size(), std::size_t(6));
    }

    void checkOfAFolderWithoutItsIndexSaysOnlyThat()
    {
        addInvoices(archive_, 1, 3);
        // With only the index removed, the check reports that one thing.
        QVERIFY(QFile::remove(QString::fromStdString(archive_) + "fatura.idx"));
        int exitCode = -1;
        const QString said = runTablo({"check", QString::fromStdString(archive_)}, exitCode);
        // The whole output is this one line, with the archive folder and the index file name.
        QCOMPARE(said, QStringLiteral("fatura: %1fatura.idx is missing; it is rebuilt when the table is next opened\n")
                           .arg(QString::fromStdString(archive_)));
        // A missing index still makes the check exit with 1.
        QCOMPARE(exitCode, 1);
        // And so it is.
        QCOMPARE(recordsOf(archive_).size(), std::size_t(3));
    }
};

QTEST_GUILESS_MAIN(TestEngineSalvage)
#include "tst_engine_salvage.moc"
