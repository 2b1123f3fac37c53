// The checks of the engine's invariants (EngineAssert.h; numbered in Journal.h and Table.h) are
// live where the build compiles them: breaking a rule stops the program with a line naming the
// invariant, and keeping it passes unnoticed.

#include "EngineTestSupport.h"

#include "Database.h"
#include "EngineAssert.h"
#include "Journal.h"
#include "Table.h"
#include "TableLocks.h"

#include <csignal>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

using namespace enginetest;

namespace {

struct InvariantBroken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] void throwBroken(const char* invariant, const char* /*condition*/) { throw InvariantBroken(invariant); }

// A failed check throws InvariantBroken in this scope instead of stopping the test.
class Reporting {
public:
    Reporting() : previous_(invariantHandler) { invariantHandler = throwBroken; }
    ~Reporting() { invariantHandler = previous_; }
    Reporting(const Reporting&) = delete;
    Reporting& operator=(const Reporting&) = delete;

private:
    InvariantHandler previous_;
};

enum class Step {
    RecordLockFirst,         // edit's order: the record lock, then the reading lock
    RecordLockInsideReading, // breaks T3
    RecordLockInsideWriting, // breaks T3
    SlotReadInReadScope,     // T1 kept
    SlotReadWithoutLock,     // breaks T1
    PageChangedWhileWriting, // T2 kept
    PageChangedWhileReading, // breaks T2
    RecordOfTheNextChange,   // the data file's counter one on: J4 kept
    RecordSkippingACounter,  // breaks J4
};

std::unique_ptr<File> openFile(MemEnv& env, const std::string& path)
{
    std::unique_ptr<File> file;
    if (env.open(path, Access::ReadWrite, Share::Shared, Disposition::CreateAlways, file) != 0)
        throw std::runtime_error("cannot open " + path);
    return file;
}

// A journal whose ring stands for the data file's counter 5, and one change gathered into it,
// committed as leaving the counter at dataCounter.
void commitJournalRecord(std::uint32_t dataCounter)
{
    MemEnv env;
    std::unique_ptr<File> data = openFile(env, "/t.dat");
    std::unique_ptr<File> index = openFile(env, "/t.idx");
    constexpr std::uint64_t kRing = 25088;
    constexpr std::uint32_t kRingBytes = 8192;
    const std::string zeros(kRing + kRingBytes, '\0');
    index->write(0, zeros.data(), zeros.size());
    unsigned char header[512] = {};
    Journal journal("t");
    journal.install(header, kRing, kRingBytes, 5, false);
    index->write(0, header, sizeof header);
    journal.begin(*index, false);
    const unsigned char bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    journal.add(TableFile::Data, 512, bytes, sizeof bytes);
    if (!journal.commit(*data, *index, dataCounter, false))
        throw std::runtime_error("the change was not put in place");
}

// Runs step on a table with one record in it.
void run(Step step)
{
    MemTable t;
    {
        Cursor c;
        t.open(c);
        t.add(c, "A");
    }
    const std::shared_ptr<Database> database = Database::get(t.env, kFolder);
    const std::shared_ptr<Table> table = database->table(t.name, false);
    TableLocks& locks = table->locks();
    const int owner = 0;
    switch (step) {
    case Step::RecordLockFirst: {
        locks.lockRecord(1, &owner);
        Table::ReadScope reading(*table);
        locks.unlockRecord(1, &owner);
        break;
    }
    case Step::RecordLockInsideReading: {
        Table::ReadScope reading(*table);
        locks.lockRecord(1, &owner);
        break;
    }
    case Step::RecordLockInsideWriting: {
        TableLocks::WriteLock writing(locks);
        locks.lockRecord(1, &owner);
        break;
    }
    case Step::SlotReadInReadScope: {
        Table::ReadScope reading(*table);
        table->peek(1);
        break;
    }
    case Step::SlotReadWithoutLock: table->peek(1); break;
    case Step::PageChangedWhileWriting: {
        TableLocks::WriteLock writing(locks);
        table->indexFile().allocate(format::kPageLeaf, 0);
        break;
    }
    case Step::PageChangedWhileReading: {
        Table::ReadScope reading(*table);
        table->indexFile().allocate(format::kPageLeaf, 0);
        break;
    }
    case Step::RecordOfTheNextChange: commitJournalRecord(6); break;
    case Step::RecordSkippingACounter: commitJournalRecord(7); break;
    }
}

} // namespace

Q_DECLARE_METATYPE(Step)

class InvariantsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void brokenInvariantIsNamed_data();
    void brokenInvariantIsNamed();
    void brokenInvariantStopsTheProgram();
};

void InvariantsTest::init()
{
    if (!kInvariantChecks)
        QSKIP("this build leaves the invariant checks out (NDEBUG without FATURA_ENGINE_CHECKS)");
}

void InvariantsTest::brokenInvariantIsNamed_data()
{
    QTest::addColumn<Step>("step");
    QTest::addColumn<QString>("broken"); // empty: nothing broken
    QTest::newRow("record lock, then the reading lock") << Step::RecordLockFirst << QString();
    QTest::newRow("record lock inside the reading lock") << Step::RecordLockInsideReading << "T3";
    QTest::newRow("record lock inside the write lock") << Step::RecordLockInsideWriting << "T3";
    QTest::newRow("slot read under the reading lock") << Step::SlotReadInReadScope << QString();
    QTest::newRow("slot read without a lock") << Step::SlotReadWithoutLock << "T1";
    QTest::newRow("index page changed under the write lock") << Step::PageChangedWhileWriting << QString();
    QTest::newRow("index page changed under the reading lock") << Step::PageChangedWhileReading << "T2";
    QTest::newRow("journal record one change on") << Step::RecordOfTheNextChange << QString();
    QTest::newRow("journal record skipping a change") << Step::RecordSkippingACounter << "J4";
}

void InvariantsTest::brokenInvariantIsNamed()
{
    QFETCH(Step, step);
    QFETCH(QString, broken);
    Reporting reporting;
    QString named;
    try {
        run(step);
    } catch (const InvariantBroken& e) {
        named = QString::fromLatin1(e.what());
    }
    QCOMPARE(named, broken);
}

// Without a handler a failed check writes the invariant's number to stderr and aborts.
void InvariantsTest::brokenInvariantStopsTheProgram()
{
    int pipeEnds[2];
    QVERIFY(pipe(pipeEnds) == 0);
    const pid_t child = fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDERR_FILENO);
        try {
            run(Step::RecordLockInsideReading);
        } catch (...) {
        }
        std::_Exit(0);
    }
    close(pipeEnds[1]);
    std::string said;
    char buffer[512];
    for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, std::size_t(n));
    close(pipeEnds[0]);
    int status = 0;
    QCOMPARE(waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT, said.c_str());
    QVERIFY2(said.find("invariant T3 broken") != std::string::npos, said.c_str());
}

QTEST_GUILESS_MAIN(InvariantsTest)
#include "tst_engine_invariants.moc"
