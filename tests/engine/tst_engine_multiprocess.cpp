// Real processes on one archive on disk: this test and copies of lock_helper (see there),
// each with its own open files, as two copies of the program would be.

#include "EngineTestSupport.h"
#include "PosixEnv.h"

#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <memory>
#include <set>

using namespace enginetest;

namespace {

// This process's lock waits, counted instead of slept.
class CountedWaits final : public PosixEnv {
public:
    // Adds the requested wait to a running total instead of sleeping, so a test can check exactly
    // how long this process waited for a lock without the test taking that long.
    void sleepMs(unsigned milliseconds) override { slept += milliseconds; }
    unsigned long long slept = 0;
};

// Generous bounds for a loaded machine; nothing here is timed.
constexpr int kStartMs = 60000;
// Only a cap on waiting for helper output or exit, so a hung helper fails the test instead of
// stalling it.
constexpr int kRunMs = 600000;

} // namespace

class MultiProcessTest : public QObject {
    Q_OBJECT

private slots:
    // Qt runs this before every test, so each test starts in a new temporary folder with an empty
    // table and a wait total of zero.
    void init();
    void savedByOneIsFoundByTheOthersNextLocate();
    void deleteFailsWhileAnotherProcessEditsTheRecord();
    void fourAppendersEndWithEveryRecord();
    void exclusiveUseRefusedWhileAnotherProcessHasTheTable();

private:
    // The helper's stderr is forwarded to this process, so only its stdout reaches lineFrom; a
    // helper that cannot start ends the whole run.
    std::unique_ptr<QProcess> start(const QStringList& arguments);
    // The first line the helper prints, or a failed check.
    QString lineFrom(QProcess& helper);
    // Returns the helper's first line only if it then exits normally with code 0; otherwise it
    // returns a marker string, so the caller's comparison fails and shows why.
    QString runToEnd(const QStringList& arguments);
    // Passes env_ so lock waits in this process are counted, not slept.
    void openHere(Cursor& cursor);

    // Held by pointer so init can replace it for each test; replacing it deletes the previous
    // folder.
    std::unique_ptr<QTemporaryDir> dir_;
    QString folder_;
    CountedWaits env_;
};

void MultiProcessTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    // The trailing slash is needed because the folder is joined directly to file names, as in
    // folder_ + table name + ".dat".
    folder_ = dir_->path() + "/";
    createTable(folder_.toStdString(), kInvoiceTableName, invoiceTableDefinition());
    env_.slept = 0;
}

std::unique_ptr<QProcess> MultiProcessTest::start(const QStringList& arguments)
{
    auto helper = std::make_unique<QProcess>();
    helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper->start(QStringLiteral(LOCK_HELPER_PATH), arguments);
    if (!helper->waitForStarted(kStartMs))
        qFatal("lock_helper did not start");
    return helper;
}

QString MultiProcessTest::lineFrom(QProcess& helper)
{
    // Loops because ready data may end before a newline; it gives up only when a whole wait passes
    // with no new data.
    while (!helper.canReadLine()) {
        if (!helper.waitForReadyRead(kRunMs))
            return QStringLiteral("(no answer from lock_helper)");
    }
    // trimmed() drops the newline so callers can compare with bare words.
    return QString::fromUtf8(helper.readLine()).trimmed();
}

QString MultiProcessTest::runToEnd(const QStringList& arguments)
{
    auto helper = start(arguments);
    QString line = lineFrom(*helper);
    // A crash or non-zero exit turns into the failure marker below rather than a misleading line.
    helper->waitForFinished(kRunMs);
    if (helper->exitStatus() != QProcess::NormalExit || helper->exitCode() != 0)
        return QStringLiteral("(lock_helper failed)");
    return line;
}

void MultiProcessTest::openHere(Cursor& cursor)
{
    OpenOptions options;
    options.env = &env_;
    cursor.open(folder_.toStdString(), kInvoiceTableName, options);
}

void MultiProcessTest::savedByOneIsFoundByTheOthersNextLocate()
{
    Cursor here("tfatura");
    openHere(here);
    // The table is empty here, so this miss is the baseline that makes the later hit show the
    // helper's save.
    QVERIFY(!here.locate("SAYIN1", "Kuzey Ticaret", false, false));

    const QString saved = runToEnd({"save", folder_, "Kuzey Ticaret"});
    QVERIFY2(saved.startsWith("saved "), qPrintable(saved));
    QVERIFY(here.locate("SAYIN1", "Kuzey Ticaret", false, false));
    // mid(6) drops "saved " (6 characters), leaving the REC_ID the helper printed.
    QCOMPARE(QString::fromStdString(here.getText("REC_ID")), saved.mid(6));
    QCOMPARE(here.recordCount(), 1u);

    here.append();
    here.setText("SAYIN1", "Guney Yapi");
    here.post();
    // The other direction: a record posted here must be found by a fresh helper process.
    QCOMPARE(runToEnd({"locate", folder_, "Guney Yapi"}), "found " + QString::fromStdString(here.getText("REC_ID")));
}

void MultiProcessTest::deleteFailsWhileAnotherProcessEditsTheRecord()
{
    Cursor here("tfatura");
    openHere(here);
    here.append();
    here.setText("SAYIN1", "Kuzey Ticaret");
    here.setText("SAYIN2", "as saved");
    here.post();
    const std::string dat = folder_.toStdString() + kInvoiceTableName + ".dat";

    // "hold" keeps the record in edit until it reads a newline; its "editing" line confirms the
    // lock is held before the delete is tried.
    auto holder = start({"hold", folder_, "Kuzey Ticaret"});
    QCOMPARE(lineFrom(*holder), QStringLiteral("editing"));
    // The data file's bytes, taken while the record is held, to show that the refused delete wrote
    // nothing.
    const QByteArray before = [&] {
        QFile f(QString::fromStdString(dat));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QCOMPARE(engineErrorOf([&] { here.deleteRecord(); }), errc::TableLock);
    // The delete waited 1500 ms in all before giving up, counted by env_ instead of slept.
    QCOMPARE(env_.slept, 15ull * 100);
    QFile after(QString::fromStdString(dat));
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before);
    QVERIFY(here.locate("SAYIN1", "Kuzey Ticaret", false, false));
    QCOMPARE(here.getText("SAYIN2"), std::string("as saved"));

    // A newline releases the record; waiting for "released" and for exit keeps the delete below
    // from racing the helper.
    holder->write("\n");
    QCOMPARE(lineFrom(*holder), QStringLiteral("released"));
    QVERIFY(holder->waitForFinished(kRunMs));
    here.deleteRecord();
    QCOMPARE(here.recordCount(), 0u);
}

void MultiProcessTest::fourAppendersEndWithEveryRecord()
{
    const QStringList tags = {"a", "b", "c", "d"};
    std::vector<std::unique_ptr<QProcess>> appenders;
    for (const QString& tag : tags)
        appenders.push_back(start({"append", folder_, "1000", tag}));
    // All four report ready before any is told to go, so their 1000 appends each overlap instead
    // of running one after another.
    for (auto& appender : appenders)
        QCOMPARE(lineFrom(*appender), QStringLiteral("ready"));
    for (auto& appender : appenders)
        appender->write("\n");
    for (auto& appender : appenders) {
        const QString line = lineFrom(*appender);
        QVERIFY2(line.startsWith("appended 1000 "), qPrintable(line));
        qInfo("%s", qPrintable(line));
        QVERIFY(appender->waitForFinished(kRunMs));
        QCOMPARE(appender->exitCode(), 0);
    }

    Cursor here("tfatura");
    openHere(here);
    // 4 helpers × 1000 appends each.
    QCOMPARE(here.recordCount(), 4000u);
    std::set<std::int32_t> ids;
    std::set<std::int32_t> recordIds;
    std::map<std::string, int> perTag;
    here.first();
    do {
        ids.insert(static_cast<std::int32_t>(here.getNumber("REC_ID")));
        recordIds.insert(here.currentRecordId());
        const std::string name = here.getText("SAYIN1");
        // The part of SAYIN1 before the first '-' is the helper's tag; a name with no '-' counts
        // whole.
        ++perTag[name.substr(0, name.find('-'))];
    } while (here.next());
    // 4000 distinct REC_IDs with smallest 1 and largest 4000 means no gaps and no duplicates.
    QCOMPARE(ids.size(), std::size_t(4000));
    QCOMPARE(*ids.begin(), 1);
    QCOMPARE(*ids.rbegin(), 4000);
    QCOMPARE(recordIds.size(), std::size_t(4000));
    for (const QString& tag : tags)
        QCOMPARE(perTag[tag.toStdString()], 1000);
    // Closed before verifyTable and tablo read the files on their own.
    here.close();

    const std::vector<std::string> faults = verifyTable(folder_.toStdString(), kInvoiceTableName);
    QVERIFY2(faults.empty(), faults.empty() ? "" : faults.front().c_str());
    QProcess tablo;
    tablo.start(QStringLiteral(TABLO_PATH), {"check", folder_});
    QVERIFY(tablo.waitForFinished(kRunMs));
    const QString report = QString::fromUtf8(tablo.readAllStandardOutput());
    QCOMPARE(tablo.exitCode(), 0);
    QVERIFY2(report.contains("OK, 4000 records"), qPrintable(report));
}

void MultiProcessTest::exclusiveUseRefusedWhileAnotherProcessHasTheTable()
{
    auto shared = start({"open", folder_, "shared"});
    QCOMPARE(lineFrom(*shared), QStringLiteral("open"));
    Cursor here;
    OpenOptions exclusive;
    exclusive.env = &env_;
    exclusive.exclusive = true;
    // A shared open in the helper makes an exclusive open here fail with AccessDenied.
    QCOMPARE(engineErrorOf([&] { here.open(folder_.toStdString(), kInvoiceTableName, exclusive); }),
             errc::AccessDenied);
    shared->write("\n");
    QVERIFY(shared->waitForFinished(kRunMs));

    openHere(here);
    // The reverse case: with the table open here, the helper's exclusive open fails and it prints
    // the engine's error code.
    QCOMPARE(runToEnd({"open", folder_, "exclusive"}), QStringLiteral("error 11013"));
    here.close();
    auto alone = start({"open", folder_, "exclusive"});
    QCOMPARE(lineFrom(*alone), QStringLiteral("open"));
    // While the helper holds the table exclusively, even a shared open here is refused.
    QCOMPARE(engineErrorOf([&] { openHere(here); }), errc::AccessDenied);
    alone->write("\n");
    QVERIFY(alone->waitForFinished(kRunMs));
}

QTEST_GUILESS_MAIN(MultiProcessTest)
#include "tst_engine_multiprocess.moc"
