// The wrappers of the engine's environment pass every call on to the wrapped file, to the same
// method with the same arguments, and give back its answer; a wrapper overrides only what it
// changes. (That none is left out the build checks: see FileWrapper.)

#include "Env.h"

#include <QTest>

#include <functional>
#include <string>

using namespace fatura::engine;

namespace {

// Checks that a wrapper which changes nothing hands each File call to the wrapped file unchanged
// and returns that file's answer. RecordingFile logs every call it receives in its calls string
// and replies with fixed values. Each data row drives one method through PlainWrapper and states
// both the exact log and the formatted answer it expects. A log holding exactly one entry, with
// the same name and arguments, shows the call went once to the same method; the distinct answers
// show the wrapper returned what it got. NoView only gives map something non-null to hand back.
class NoView final : public FileView {};

// Records each call as "name offset,length" and answers with values a forwarding slip would
// not produce by chance.
class RecordingFile final : public File {
public:
    // Grows by one "name a,b;" entry per call, in call order, so a call that reached the file
    // twice or through another method leaves a different string.
    std::string calls;

    // Each method answers with its own number, 3 to 11, in either the byte count or the error, so
    // an answer taken from the wrong method, or made up by the wrapper, fails the comparison.
    IoResult read(std::uint64_t offset, void*, std::size_t n) override { return note("read", offset, n, {3, 0}); }
    IoResult write(std::uint64_t offset, const void*, std::size_t n) override
    {
        return note("write", offset, n, {4, 0});
    }
    OsError size(std::uint64_t& bytes) override
    {
        // Sets the out value as well as the error, so the row also sees the reference passed
        // through: it expects "77/5".
        bytes = 77;
        calls += "size;";
        return 5;
    }
    // Truncate has one argument, so the log shows 0 in the second place: truncate(14) logs
    // "truncate 14,0;".
    OsError truncate(std::uint64_t length) override { return note("truncate", length, 0, {0, 6}).error; }
    OsError sync() override { return note("sync", 0, 0, {0, 7}).error; }
    IoResult writeSynced(std::uint64_t offset, const void*, std::size_t n) override
    {
        return note("writeSynced", offset, n, {8, 0});
    }
    OsError lock(std::uint64_t offset, std::uint64_t length, LockKind kind) override
    {
        // The kind picks the logged name, so passing Shared where Exclusive was asked shows up as
        // a different entry.
        return note(kind == LockKind::Shared ? "lockShared" : "lockExclusive", offset, length, {0, 9}).error;
    }
    OsError unlock(std::uint64_t offset, std::uint64_t length) override
    {
        return note("unlock", offset, length, {0, 10}).error;
    }
    std::unique_ptr<FileView> map(std::uint64_t offset, std::size_t n) override
    {
        note("map", offset, n, {});
        // A real object rather than null, so the row can tell a passed-on view ("view") from one
        // the wrapper dropped ("none").
        return std::make_unique<NoView>();
    }
    IoResult readOften(std::uint64_t offset, void*, std::size_t n) override
    {
        return note("readOften", offset, n, {11, 0});
    }
    bool readOftenIsCurrent() override
    {
        calls += "readOftenIsCurrent;";
        return true;
    }

private:
    IoResult note(const char* name, std::uint64_t a, std::uint64_t b, IoResult answer)
    {
        // Both numbers are written in decimal with a comma between and a semicolon after; for
        // example, read(12, b, 9) adds "read 12,9;".
        calls += std::string(name) + " " + std::to_string(a) + "," + std::to_string(b) + ";";
        return answer;
    }
};

// A wrapper that changes nothing.
class PlainWrapper final : public FileWrapper {
public:
    using FileWrapper::FileWrapper;
};

using Call = std::function<std::string(File&)>;

// Renders bytes and error as "bytes/error", so read's answer {3, 0} becomes "3/0".
std::string result(IoResult r) { return std::to_string(r.bytes) + "/" + std::to_string(r.error); }

} // namespace

// Lets Call, a std::function, be stored in a QTest data column and fetched back.
Q_DECLARE_METATYPE(Call)

class EnvTest : public QObject {
    Q_OBJECT

private slots:
    void fileWrapperPassesEveryCallOn_data();
    void fileWrapperPassesEveryCallOn();
};

void EnvTest::fileWrapperPassesEveryCallOn_data()
{
    QTest::addColumn<Call>("call");
    QTest::addColumn<QString>("reached");
    QTest::addColumn<QString>("answer");
    const auto row = [](const char* name, const Call& call, const char* reached, const char* answer) {
        QTest::newRow(name) << call << QString(reached) << QString(answer);
    };
    row(
        "read",
        [](File& f) {
            char b[9];
            return result(f.read(12, b, 9));
        },
        "read 12,9;", "3/0");
    row(
        "write", [](File& f) { return result(f.write(13, "12345678", 8)); }, "write 13,8;", "4/0");
    row(
        "size",
        [](File& f) {
            std::uint64_t n = 0;
            const OsError e = f.size(n);
            return std::to_string(n) + "/" + std::to_string(e);
        },
        "size;", "77/5");
    row(
        "truncate", [](File& f) { return std::to_string(f.truncate(14)); }, "truncate 14,0;", "6");
    row(
        "sync", [](File& f) { return std::to_string(f.sync()); }, "sync 0,0;", "7");
    // A wrapper that split this into write and sync would log two entries and fail the row.
    row(
        "writeSynced, not write and sync", [](File& f) { return result(f.writeSynced(15, "1234567", 7)); },
        "writeSynced 15,7;", "8/0");
    row(
        "shared lock", [](File& f) { return std::to_string(f.lock(16, 2, LockKind::Shared)); }, "lockShared 16,2;",
        "9");
    row(
        "exclusive lock", [](File& f) { return std::to_string(f.lock(17, 3, LockKind::Exclusive)); },
        "lockExclusive 17,3;", "9");
    row(
        "unlock", [](File& f) { return std::to_string(f.unlock(18, 4)); }, "unlock 18,4;", "10");
    row(
        "map", [](File& f) { return std::string(f.map(19, 5) ? "view" : "none"); }, "map 19,5;", "view");
    // A wrapper that fell back to read would log "read 20,6;" instead.
    row(
        "readOften, not read",
        [](File& f) {
            char b[6];
            return result(f.readOften(20, b, 6));
        },
        "readOften 20,6;", "11/0");
    row(
        "readOftenIsCurrent", [](File& f) { return std::string(f.readOftenIsCurrent() ? "current" : "not"); },
        "readOftenIsCurrent;", "current");
}

void EnvTest::fileWrapperPassesEveryCallOn()
{
    QFETCH(Call, call);
    QFETCH(QString, reached);
    QFETCH(QString, answer);
    auto target = std::make_unique<RecordingFile>();
    // Taken before the move, since target is empty afterwards; the wrapper then owns the file and
    // keeps it alive until the function ends.
    RecordingFile& recorded = *target;
    PlainWrapper wrapper(std::move(target));
    QCOMPARE(QString::fromStdString(call(wrapper)), answer);
    // The log is compared after the call, so it holds only what this one call caused.
    QCOMPARE(QString::fromStdString(recorded.calls), reached);
}

QTEST_MAIN(EnvTest)
#include "tst_engine_env.moc"
