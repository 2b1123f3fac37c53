// Engine errors and cursor-layer errors: their texts, the mapping of operating-system errors,
// short reads and writes, read-only tables and folders, exclusive use.

#include "EngineTestSupport.h"

#include "FaultInjectionEnv.h"
#include "PosixEnv.h"

#include <QTemporaryDir>

#include <cerrno>
#include <sys/stat.h>

using namespace enginetest;

// Drives the engine through its error paths and checks the codes and texts that come out. Most
// tests build a table in memory with MemTable, wrap its environment in FaultInjectionEnv to fail,
// cut short or count file operations, and open a Cursor through that wrapper. A few use PosixEnv
// on a temporary folder where a real file system is needed. Engine errors are checked by code
// through engineErrorOf, cursor-layer errors by text through cursorErrorOf. Several tests carry on
// after a failure to show that the cursor still works once the fault is cleared.
class ErrorsTest : public QObject {
    Q_OBJECT

private slots:
    void fullTexts_data();
    void fullTexts();
    void osErrorsWhenOpening_data();
    void osErrorsWhenOpening();
    void missingDataFileLeavesCursorClosed();
    void missingTableName();
    void shortReadIsReadError_data();
    void shortReadIsReadError();
    void shortWriteIsWriteError();
    void readErrorInALockFreeMove_data();
    void readErrorInALockFreeMove();
    void readOnlyDataFile();
    void readOnlyDataFileOnDisk();
    void folderWithoutLockFileIsReadOnly();
    void lockFileRetriedElevenTimes();
    void exclusiveUseRefusesOthers();
    void exclusiveOpenOnDiskRefusesOthers();
    void tableFullAtFourGigabytes();
};

void ErrorsTest::fullTexts_data()
{
    // The which column picks the constructor in fullTexts by row order, 0 to 6, so a new row needs
    // a matching branch there.
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("text");
    QTest::newRow("11010 missing file") << 0
                                        << "TESKAV Engine Error # 11010 Table or backup file 'fatura' does not exist";
    QTest::newRow("8708 changed record") << 1
                                         << "TESKAV Engine Error # 8708 Record has been changed or deleted by another "
                                            "user, session, or table cursor in the table 'fatura'";
    QTest::newRow("9729 two names")
        << 2 << "TESKAV Engine Error # 9729 Duplicate key found in the index 'ADX' of the table 'fatura'";
    QTest::newRow("11047 with the error number") << 3
                                                 << "TESKAV Engine Error # 11047 An unknown operating system error 5 "
                                                    "occurred with the table or backup file 'fatura'";
    QTest::newRow("11016 without a name") << 4
                                          << "TESKAV Engine Error # 11016 There is insufficient operating system "
                                             "memory available for the current operation";
    QTest::newRow("12035 version") << 5 << "TESKAV Engine Error # 12035 The table 'fatura' is not the correct version";
    QTest::newRow("code page 1254 name in UTF-8")
        << 6
        << QString::fromUtf8(
               "TESKAV Engine Error # 9732 A value must be provided for the field 'AÇIKLAMA' in the table 'fatura'");
}

void ErrorsTest::fullTexts()
{
    QFETCH(int, which);
    QFETCH(QString, text);
    // Anything past 5 falls through to requiredValue; the field name goes in as UTF-8 bytes and
    // must come back unchanged in what().
    EngineError e = which == 0   ? EngineError::make(errc::NotFound, "fatura")
                    : which == 1 ? EngineError::make(errc::RecordChanged, "fatura")
                    : which == 2 ? EngineError::duplicateKey("ADX", "fatura")
                    : which == 3 ? EngineError::fromOsError(EIO, "fatura")
                    : which == 4 ? EngineError::make(errc::OutOfMemory, "fatura")
                    : which == 5 ? EngineError::make(errc::WrongVersion, "fatura")
                                 : EngineError::requiredValue("A\xC3\x87IKLAMA", "fatura");
    QCOMPARE(QString::fromUtf8(e.what()), text);
    // what() must be exactly the prefix, the code and message() joined by spaces; for example,
    // code 12035 with "The table 'fatura' is not the correct version".
    QCOMPARE(QString::fromUtf8(e.what()),
             QString("TESKAV Engine Error # %1 %2").arg(e.code()).arg(QString::fromStdString(e.message())));
}

void ErrorsTest::osErrorsWhenOpening_data()
{
    QTest::addColumn<int>("osError");
    QTest::addColumn<unsigned>("code");
    // Pairs each errno with the engine code it should map to. Several errnos share a code, and EIO
    // stands for any value with no mapping of its own.
    QTest::newRow("file not found") << ENOENT << errc::NotFound;
    QTest::newRow("path not found") << ENOTDIR << errc::NotFound;
    QTest::newRow("too many open files") << EMFILE << errc::TooManyFiles;
    QTest::newRow("too many open files in system") << ENFILE << errc::TooManyFiles;
    QTest::newRow("access denied") << EACCES << errc::AccessDenied;
    QTest::newRow("not permitted") << EPERM << errc::AccessDenied;
    QTest::newRow("sharing violation") << EAGAIN << errc::AccessDenied;
    QTest::newRow("already exists") << EEXIST << errc::AccessDenied;
    QTest::newRow("read-only file system") << EROFS << errc::AccessDenied;
    QTest::newRow("invalid handle") << EBADF << errc::InvalidHandle;
    QTest::newRow("not enough memory") << ENOMEM << errc::OutOfMemory;
    QTest::newRow("invalid drive") << ENODEV << errc::DeviceAccess;
    QTest::newRow("no such device") << ENXIO << errc::DeviceAccess;
    QTest::newRow("not same device") << EXDEV << errc::Moved;
    QTest::newRow("any other") << EIO << errc::UnknownOsError;
}

void ErrorsTest::osErrorsWhenOpening()
{
    QFETCH(int, osError);
    QFETCH(unsigned, code);
    MemTable t;
    FaultInjectionEnv faults(t.env);
    // Only opening fatura.dat fails, and it fails with this errno.
    faults.failOpen("fatura.dat", osError);
    Cursor c("tfatura");
    try {
        c.open(kFolder, "fatura", {&faults});
        QFAIL("opened");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), code);
        // Every message names the table except the out-of-memory one, which has no name, as in the
        // 11016 text above.
        QVERIFY(e.message().find("'fatura'") != std::string::npos || code == errc::OutOfMemory);
        // Only the unknown case carries the errno in its text, as in "error 5 occurred" in the
        // fullTexts row.
        if (code == errc::UnknownOsError)
            QVERIFY(e.message().find("error " + std::to_string(osError) + " occurred") != std::string::npos);
    }
    // A failed open must leave the cursor closed.
    QVERIFY(!c.isOpen());
}

void ErrorsTest::missingDataFileLeavesCursorClosed()
{
    // The environment is empty and holds no table files, so the open fails with not-found.
    MemEnv env;
    Cursor c("tfatura");
    try {
        c.open(kFolder, "fatura", {&env});
        QFAIL("opened");
    } catch (const EngineError& e) {
        QCOMPARE(std::string(e.what()),
                 std::string("TESKAV Engine Error # 11010 Table or backup file 'fatura' does not exist"));
    }
    QCOMPARE(c.state(), CursorState::Closed);
    // Once closed, each operation is refused by the cursor layer, with the cursor's name in front.
    const std::string closed = "tfatura: Cannot perform this operation on a closed dataset";
    QCOMPARE(cursorErrorOf([&] { c.append(); }), closed);
    QCOMPARE(cursorErrorOf([&] { c.edit(); }), closed);
    QCOMPARE(cursorErrorOf([&] { c.deleteRecord(); }), closed);
    QCOMPARE(cursorErrorOf([&] { c.locate("AD", "x", true, true); }), closed);
    QCOMPARE(cursorErrorOf([&] { c.recordCount(); }), closed);
    QCOMPARE(cursorErrorOf([&] { c.getText("AD"); }), closed);
    QCOMPARE(cursorErrorOf([&] { c.first(); }), closed);
}

void ErrorsTest::missingTableName()
{
    MemTable t;
    Cursor c("tfatura");
    // An empty name, a folder path ending in a slash and a bare extension each give the same
    // error.
    for (const char* name : {"", "/db/", ".dat"})
        QCOMPARE(cursorErrorOf([&] { c.open(kFolder, name, {&t.env}); }), std::string("Missing table name"));
}

void ErrorsTest::shortReadIsReadError_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("skip");
    // Going by the row names, skip counts the reads of the file let through before the short ones
    // begin: 0 cuts the header read at open, 1 the field descriptors, and -1 lets the open finish
    // first.
    QTest::newRow("data header at open") << "fatura.dat" << 0;
    QTest::newRow("field descriptors at open") << "fatura.dat" << 1;
    QTest::newRow("record after open") << "fatura.dat" << -1;
}

void ErrorsTest::shortReadIsReadError()
{
    QFETCH(QString, file);
    QFETCH(int, skip);
    MemTable t;
    {
        Cursor c;
        t.open(c);
        t.add(c, "A");
        t.add(c, "B");
    }
    FaultInjectionEnv faults(t.env);
    Cursor c;
    if (skip >= 0) {
        faults.shortReads(file.toStdString(), skip);
        // The open must fail as a read error and leave the cursor closed.
        QCOMPARE(engineErrorOf([&] { c.open(kFolder, "fatura", {&faults}); }), errc::ReadFailed);
        QVERIFY(!c.isOpen());
        return;
    }
    c.open(kFolder, "fatura", {&faults});
    faults.shortReads(file.toStdString());
    // The open left the cursor on A. The cut-short read fails the move, and after clearing, next
    // still lands on B, so the failed move did not shift the position.
    QCOMPARE(engineErrorOf([&] { c.next(); }), errc::ReadFailed);
    faults.clearFaults();
    QVERIFY(c.next());
    QCOMPARE(c.getText("AD"), std::string("B"));
}

void ErrorsTest::shortWriteIsWriteError()
{
    MemTable t;
    FaultInjectionEnv faults(t.env);
    Cursor c;
    c.open(kFolder, "fatura", {&faults});
    t.add(c, "A");
    // The change's first write is its journal record: cut short, nothing of the change is made.
    faults.shortWrites("fatura.idx");
    c.append();
    c.setText("AD", "B");
    QCOMPARE(engineErrorOf([&] { c.post(); }), errc::WriteFailed);
    // The failed post keeps the cursor in Insert with the typed value, so post can simply be
    // called again.
    QCOMPARE(c.state(), CursorState::Insert);
    QCOMPARE(c.getText("AD"), std::string("B"));
    faults.clearFaults();
    c.post();
    // Two records, not three: the failed try left nothing that the retry doubled.
    QCOMPARE(c.recordCount(), 2u);
    QCOMPARE(browse(c), QStringList({"A", "B"}));
    // The table files must still form a consistent table after the failure and retry; the first
    // problem found, if any, becomes the failure message.
    const std::vector<std::string> problems = verifyTable(kFolder, "fatura", &t.env);
    QVERIFY2(problems.empty(), problems.empty() ? "" : problems.front().c_str());
}

void ErrorsTest::readErrorInALockFreeMove_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("times");
    // An error of 0 makes the read come back short rather than fail. A times of -1 keeps the fault
    // until clearFaults; 1 fires it once.
    QTest::newRow("data file's counter fails once") << "fatura.dat" << EIO << 1;
    QTest::newRow("index head comes short once") << "fatura.idx" << 0 << 1;
    QTest::newRow("data file fails until cleared") << "fatura.dat" << EIO << -1;
    QTest::newRow("index file fails until cleared") << "fatura.idx" << EIO << -1;
}

// Moves walk the cached index without the reading lock while the table is unchanged. A read
// that fails in that check ends the try: the move is made again under the reading lock, which
// lands where it should when the read then works and reports the error when it fails again;
// afterwards the moves go without the lock again. Guards T1.
void ErrorsTest::readErrorInALockFreeMove()
{
    QFETCH(QString, file);
    QFETCH(int, error);
    QFETCH(int, times);
    MemTable t;
    {
        Cursor c;
        t.open(c);
        for (const char* name : {"A", "B", "C", "D", "E"})
            t.add(c, name);
    }
    FaultInjectionEnv faults(t.env);
    Cursor c;
    c.open(kFolder, "fatura", {&faults});
    c.first();
    QCOMPARE(c.getText("AD"), std::string("A"));
    // The first plain move runs without the reading lock, which is the case the faults below break
    // into.
    QVERIFY(faults.ranWithoutLock([&] { QVERIFY(c.next()); }));
    QCOMPARE(c.getText("AD"), std::string("B"));

    faults.addFault({FaultInjectionEnv::Op::Read, file.toStdString(), error, 0, times});
    if (times < 0) {
        // With the fault still on, the locked retry fails too and the error reaches the caller;
        // the cursor stays on B.
        QCOMPARE(engineErrorOf([&] { c.next(); }), errc::ReadFailed);
        faults.clearFaults();
        QCOMPARE(c.getText("AD"), std::string("B"));
        QVERIFY(c.next());
    } else {
        // A fault that fires once spoils only the lock-free try: the move is redone under the
        // lock, lands on C, and the fault fires exactly once.
        QVERIFY(!faults.ranWithoutLock([&] { QVERIFY(c.next()); }));
        QCOMPARE(faults.faultsFired(), 1);
    }
    QCOMPARE(c.getText("AD"), std::string("C"));
    // Whichever row ran, later moves go without the lock again.
    QVERIFY(faults.ranWithoutLock([&] { QVERIFY(c.next()); }));
    QCOMPARE(c.getText("AD"), std::string("D"));
    // moveBy(-3) from D reaches A and returns the -3 steps made.
    QVERIFY(faults.ranWithoutLock([&] { QCOMPARE(c.moveBy(-3), -3); }));
    QCOMPARE(c.getText("AD"), std::string("A"));
}

void ErrorsTest::readOnlyDataFile()
{
    MemTable t;
    {
        Cursor c;
        t.open(c);
        t.add(c, "Ankara");
    }
    // Only the data file becomes read-only; the table still opens, in read-only mode.
    t.env.setReadOnly(t.dat(), true);
    Cursor c("tfatura");
    t.open(c);
    QVERIFY(c.isReadOnly());
    QCOMPARE(c.recordCount(), 1u);
    // With both flags true, "ank" finds "Ankara".
    QVERIFY(c.locate("AD", "ank", true, true));
    QCOMPARE(cursorErrorOf([&] { c.append(); }), std::string("tfatura: Cannot modify a read-only dataset"));
    QCOMPARE(cursorErrorOf([&] { c.edit(); }), std::string("tfatura: Cannot modify a read-only dataset"));
    // Append and edit are refused in the cursor layer, but deleteRecord reaches the engine and
    // fails with AccessDenied; the count shows nothing was removed.
    QCOMPARE(engineErrorOf([&] { c.deleteRecord(); }), errc::AccessDenied);
    QCOMPARE(c.recordCount(), 1u);
}

void ErrorsTest::readOnlyDataFileOnDisk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string folder = dir.path().toStdString();
    createTable(folder, "fatura", invoiceTableDefinition());
    {
        Cursor c;
        c.open(folder, "fatura");
        c.append();
        c.setText("TARIH", "01.01.2025");
        c.post();
    }
    const std::string dat = folder + "/fatura.dat";
    // Mode 0444 leaves read permission only, so the cursor opens the data file read-only instead
    // of failing.
    QCOMPARE(::chmod(dat.c_str(), 0444), 0);
    Cursor c("tfatura");
    c.open(folder, "fatura");
    QVERIFY(c.isReadOnly());
    QCOMPARE(c.getText("TARIH"), std::string("01.01.2025"));
    QCOMPARE(cursorErrorOf([&] { c.append(); }), std::string("tfatura: Cannot modify a read-only dataset"));
}

void ErrorsTest::folderWithoutLockFileIsReadOnly()
{
    MemTable t;
    // The lock file cannot be made in a read-only folder, so the table opens read-only instead of
    // failing.
    t.env.setFolderReadOnly(kFolder, true);
    Cursor c("tfatura");
    t.open(c);
    QVERIFY(c.isReadOnly());
    QVERIFY(!t.env.exists(kFolder + "teskav.lck"));
    QCOMPARE(cursorErrorOf([&] { c.append(); }), std::string("tfatura: Cannot modify a read-only dataset"));
    // An index that cannot be written back is kept in memory; the table still opens.
    c.close();
    t.env.remove(t.idx());
    t.open(c);
    QVERIFY(c.isReadOnly());
    QCOMPARE(c.recordCount(), 0u);
}

void ErrorsTest::lockFileRetriedElevenTimes()
{
    MemTable t;
    Cursor c;
    t.open(c); // makes the lock file
    c.close();
    FaultInjectionEnv faults(t.env);
    // The first ten opens of the lock file fail, so only the eleventh attempt works.
    faults.failOpen("teskav.lck", EACCES, 10);
    c.open(kFolder, "fatura", {&faults});
    QVERIFY(!c.isReadOnly()); // the eleventh attempt succeeded
    // The ten failed attempts before the success add up to 1000 ms of sleep.
    QCOMPARE(t.env.sleptMs(), 1000ull);
    c.close();

    // A fresh table, so its sleep total starts from zero.
    MemTable u;
    u.open(c);
    c.close();
    FaultInjectionEnv always(u.env);
    always.failOpen("teskav.lck", EACCES);
    c.open(kFolder, "fatura", {&always});
    QVERIFY(c.isReadOnly());
    // Every attempt fails and the table opens read-only, yet the sleep total is the same 1000 ms,
    // so giving up costs no more waiting than succeeding on the eleventh try.
    QCOMPARE(u.env.sleptMs(), 1000ull);
}

void ErrorsTest::exclusiveUseRefusesOthers()
{
    MemTable t;
    Cursor a;
    Cursor b;
    // The second option turns on exclusive use, as isExclusive confirms.
    t.open(a, {nullptr, true});
    QVERIFY(a.isExclusive());
    QCOMPARE(engineErrorOf([&] { t.open(b); }), errc::AccessDenied);
    a.close();
    t.open(b);
    // The conflict works both ways: an exclusive open also fails while b holds the table open.
    QCOMPARE(engineErrorOf([&] { t.open(a, {nullptr, true}); }), errc::AccessDenied);
}

// Two opens of one file on disk conflict through the sharing lock, as two processes would.
void ErrorsTest::exclusiveOpenOnDiskRefusesOthers()
{
    QTemporaryDir dir;
    const std::string path = dir.path().toStdString() + "/f";
    PosixEnv env;
    std::unique_ptr<File> a;
    std::unique_ptr<File> b;
    QCOMPARE(env.open(path, Access::ReadWrite, Share::Exclusive, Disposition::CreateNew, a), 0);
    // EAGAIN is the sharing conflict, which opening a table maps to AccessDenied.
    QCOMPARE(env.open(path, Access::ReadWrite, Share::Shared, Disposition::OpenExisting, b), EAGAIN);
    a.reset();
    QCOMPARE(env.open(path, Access::ReadWrite, Share::Shared, Disposition::OpenExisting, a), 0);
    // Shared opens sit side by side, read-write and read-only alike.
    QCOMPARE(env.open(path, Access::ReadOnly, Share::Shared, Disposition::OpenExisting, b), 0);
    std::unique_ptr<File> c;
    // An exclusive open is refused while the two shared ones are open.
    QCOMPARE(env.open(path, Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting, c), EAGAIN);
    // Byte-range locks conflict between the two open files.
    QCOMPARE(a->lock(4294967295ULL - 7, 1, LockKind::Exclusive), 0);
    // a's exclusive lock on the byte blocks b's shared lock until a unlocks it.
    QCOMPARE(b->lock(4294967295ULL - 7, 1, LockKind::Shared), EAGAIN);
    QCOMPARE(a->unlock(4294967295ULL - 7, 1), 0);
    QCOMPARE(b->lock(4294967295ULL - 7, 1, LockKind::Shared), 0);
}

// A data file near the 4000000000-byte limit (sparse, so nothing is really written) refuses
// one more slot.
void ErrorsTest::tableFullAtFourGigabytes()
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    TableDefinition d;
    for (int i = 0; i < 127; ++i)
        d.fields.push_back(textField("T" + std::to_string(i), 512));
    createTable(folder, "big", d);
    const std::string dat = folder + "/big.dat";
    PosixEnv env;
    std::unique_ptr<File> file;
    QCOMPARE(env.open(dat, Access::ReadWrite, Share::Shared, Disposition::OpenExisting, file), 0);
    unsigned char header[64];
    // The whole 64-byte header must come back.
    QCOMPARE(file->read(0, header, sizeof header).bytes, sizeof header);
    std::uint16_t length;
    // memcpy takes the two bytes at offset 45 without an unaligned access; the test treats them as
    // the slot length.
    std::memcpy(&length, header + 45, 2);
    // 512 + 127 × 768 = 98048 bytes, where this test reckons the slots begin for 127 fields.
    const std::uint64_t slotArea = 512 + 127 * 768;
    // (4000000000 - 98048) / length, rounded down, is the most slots that fit under the limit;
    // next is one past them.
    const std::uint32_t next = static_cast<std::uint32_t>((4000000000ULL - slotArea) / length) + 1;
    // Writes next as four bytes at offset 29, where the engine reads it back on open.
    QCOMPARE(file->write(29, &next, 4).bytes, std::size_t(4));
    // Grows the file sparsely to hold exactly next - 1 slots; the test is skipped where the file
    // system cannot do that.
    if (::truncate(dat.c_str(), static_cast<off_t>(slotArea + std::uint64_t(next - 1) * length)) != 0)
        QSKIP("no room for a sparse file of 4 GB here");
    // The file is closed before the cursor opens it.
    file.reset();
    Cursor c;
    c.open(folder, "big");
    c.append();
    c.setText("T0", "x");
    // Slot next would end past 4000000000 bytes, so post fails with TableFull.
    QCOMPARE(engineErrorOf([&] { c.post(); }), errc::TableFull);
}

QTEST_GUILESS_MAIN(ErrorsTest)
#include "tst_engine_errors.moc"
