// The invoice archive as the user feels it, through the real widgets (offscreen), with 100,000
// invoices in the archive. Run from build/<preset>/bench in a Release build:
//   ./archive_bench
//   ./archive_bench --make-archive FOLDER   (writes the 100,000-invoice archive and stops)
//   ./archive_bench --durable-server        (the server syncs every commit, as a shop runs it)
//   ./archive_bench --archive FOLDER        (uses an archive made by --make-archive, left in place)
//
// The archive is built once (not timed) and copied into a fresh program folder for the run.
// What each benchmark times:
// - OpenFindDialog: showing "FATURA BUL" until its list is painted (the list made afresh, as
//   at every opening), then hiding it untimed.
// - Keystroke/<case>: one key typed into S2 with QTest, its locate, the list following and
//   painting; the box holds the text before the key already (typed untimed). The cases: the
//   customer at 1 % of the table, the one at 50 %, and a name no invoice has (a full scan).
// - KeystrokeAfterSave/<case>: the same key right after a "KAYDET" changed the table.
// - JumpToEnd: Ctrl+End in the list (the table moves too) and the paint; JumpToMiddle: the
//   scroll bar put at the middle and the paint. Both start from a list whose runs were dropped.
// - DialogMemory: heap and resident memory added by an opening of the dialog with a jump to the
//   middle and to the end (counters, in MB).
// - Save/<mode>: "KAYDET" of a full invoice, as an update ('D') or an append ('Y'). The engine
//   never syncs, so no disk sync is counted. Counter round_trips: statements the server store
//   sent per save.
// - Load: copying the current record into the 50 controls of the invoice page ("BUL" after the
//   dialog closed with "KAYDA GİT").
// Each runs twice, side by side: /Files on the table files, /Pg on the same 100,000 invoices in
// a PostgreSQL server the benchmark starts itself (initdb into a temporary folder, a Unix
// socket there), chosen through fatura_arsiv.ini as a shop would. PgImport times
// `tablo pg-import` of the archive into an empty database beside TabloDump, `tablo dump` of it.
#include "ArchiveChoice.h"
#include "Engine.h"
#include "InvoiceArchive.h"
#include "InvoiceListModel.h"
#include "InvoicePage.h"
#include "InvoiceRecords.h"
#include "InvoiceSchema.h"
#include "NumericEdit.h"
#include "PgInvoiceStore.h"
#include "PgTestServer.h"
#include "TextEdit.h"
#include "Tfatura_basimi.h"
#include "Tfatura_bul.h"

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace fs = std::filesystem;
using namespace fatura;
using namespace fatura::bench;

namespace {

constexpr std::size_t kRecords = 100000;
constexpr std::uint64_t kSeed = 20250201;
constexpr std::size_t kPoolSize = 8192;

struct Needle {
    const char* name;
    const char* typedBefore; // already in the box
    char key;                // the timed keystroke
    std::size_t index;
};
// ASCII letters without 'i': code page 1254 upper-cases 'i' to 'I', never to 'İ'.
constexpr Needle kNearStart{"KUZEYBATI TEKSTİL SAN. VE TİC. A.Ş.", "kuzeyba", 't', kRecords / 100 - 1};
constexpr Needle kMiddle{"MERCANKÖY GIDA PAZARLAMA LTD. ŞTİ.", "mercan", 'k', kRecords / 2 - 1};
constexpr Needle kMiss{nullptr, "zemberek", 's', 0};

void makeArchive(const std::string& folder)
{
    engine::createTable(folder, archive::kInvoiceTableName, archive::invoiceTableDefinition());
    InvoiceGenerator generator(kSeed);
    std::vector<Invoice> pool;
    for (std::size_t i = 0; i < kPoolSize; ++i)
        pool.push_back(generator.next());
    engine::Cursor cursor;
    cursor.open(folder, archive::kInvoiceTableName);
    for (std::size_t i = 0; i < kRecords; ++i) {
        Invoice invoice = pool[i % kPoolSize];
        for (const Needle* n : {&kNearStart, &kMiddle})
            if (i == n->index)
                generator.setText(invoice, "SAYIN1", QString::fromUtf8(n->name));
        cursor.append();
        writeFields(cursor, invoice);
        cursor.post();
    }
}

std::size_t heapInUse() { return mallinfo2().uordblks; }

std::size_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// One program folder with the archive, the main window and the find dialog, for all runs.
// The table files both kinds of run start from, made once.
// --archive FOLDER: an archive made by --make-archive, used as it is and left in place.
std::string givenArchive;

const std::string& archiveFolder()
{
    static const std::string folder = [] {
        if (!givenArchive.empty())
            return fs::path(givenArchive).string() + '/';
        char pattern[] = "/tmp/archive_bench-src-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary folder");
        std::string f = std::string(pattern) + '/';
        std::fprintf(stderr, "building an archive of %zu invoices in %s ...\n", kRecords, f.c_str());
        makeArchive(f);
        return f;
    }();
    return folder;
}

// --durable-server: the server syncs its log at every commit (fsync on), as a shop runs it.
bool durableServer = false;

testing::PgTestServer& server()
{
    static testing::PgTestServer s(durableServer);
    if (!s.running())
        throw std::runtime_error("no PostgreSQL server: " + s.error().toStdString());
    return s;
}

int runTablo(const std::string& arguments) { return std::system((std::string(TABLO_PATH) + ' ' + arguments).c_str()); }

class Program {
public:
    static Program& get(bool pg)
    {
        if (!instance(pg))
            instance(pg).reset(new Program(pg));
        return *instance(pg);
    }
    // Before the application object goes: the windows need it to the end.
    static void release()
    {
        instance(false).reset();
        instance(true).reset();
    }

    Tfatura_basimi& window() { return *window_; }
    archive::Tfatura_bul& dialog() { return *dialog_; }
    QLineEdit& s2() { return *dialog_->searchBox(2); }
    QTableView& list() { return *dialog_->list(); }

    void showDialog()
    {
        dialog_->show();
        paint();
    }
    void hideDialog() { dialog_->hide(); }
    void paint() { list().viewport()->repaint(); }
    void save() { window_->toolButton(QStringLiteral("KAYDET"))->click(); }

private:
    static std::unique_ptr<Program>& instance(bool pg)
    {
        static std::unique_ptr<Program> program[2];
        return program[pg ? 1 : 0];
    }

    explicit Program(bool pg)
    {
        char pattern[] = "/tmp/archive_bench-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary folder");
        root_ = pattern;
        const std::string folder = root_.string() + '/';
        if (!pg) {
            for (const char* name : {"fatura.dat", "fatura.idx"})
                fs::copy_file(archiveFolder() + name, folder + name);
        } else {
            server().freshDatabase("bench");
            const std::string conninfo = server().conninfo("bench");
            if (runTablo("pg-import " + archiveFolder() + " '" + conninfo + "' >/dev/null 2>&1") != 0)
                throw std::runtime_error("tablo pg-import failed");
            std::ofstream(folder + archive::kArchiveChoiceFile) << "[ARSIV]\nSUNUCU=" << conninfo << "\n";
        }
        window_ = std::make_unique<Tfatura_basimi>(QString::fromStdString(folder));
        dialog_ = std::make_unique<archive::Tfatura_bul>(window_->archive(), window_.get());
        window_->setFindDialog(dialog_.get());
        window_->show();
        QApplication::processEvents();
        fillInvoice();
    }
public:
    ~Program()
    {
        dialog_.reset();
        window_.reset();
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

private:
    void fillInvoice()
    {
        InvoicePage& page = *window_->invoicePage();
        page.text(QStringLiteral("TARIH"))->setText(QStringLiteral("07.03.2026"));
        page.text(QStringLiteral("SAYIN1"))->setText(QStringLiteral("Benchmark Müşterisi İnşaat Ltd. Şti."));
        page.text(QStringLiteral("SAYIN2"))->setText(QStringLiteral("Kocatepe Mah. Atatürk Cad. No:12/4"));
        page.text(QStringLiteral("SAYIN3"))->setText(QStringLiteral("Çankaya / ANKARA"));
        for (int n = 1; n <= 8; ++n) {
            page.text(QStringLiteral("C%1").arg(n))->setText(QStringLiteral("Çimento CEM I 42,5 R 50 kg"));
            page.text(QStringLiteral("B%1").arg(n))->setText(QStringLiteral("Torba"));
            page.number(QStringLiteral("M%1").arg(n))->setValue(n * 3);
            page.number(QStringLiteral("F%1").arg(n))->setValue(210.5L);
        }
    }

    fs::path root_;
    std::unique_ptr<Tfatura_basimi> window_;
    std::unique_ptr<archive::Tfatura_bul> dialog_;
};

// First, while nothing of the dialog has been read yet.
void DialogMemory(benchmark::State& state, bool pg)
{
    Program& p = Program::get(pg);
    double heap = 0, resident = 0;
    for (auto _ : state) {
        const std::size_t heapBefore = heapInUse();
        const std::size_t residentBefore = residentBytes();
        p.showDialog();
        QScrollBar* bar = p.list().verticalScrollBar();
        bar->setValue(bar->maximum() / 2);
        p.paint();
        QTest::keyClick(&p.list(), Qt::Key_End, Qt::ControlModifier);
        p.paint();
        heap = double(heapInUse() - heapBefore) / (1024.0 * 1024.0);
        resident = double(residentBytes() - residentBefore) / (1024.0 * 1024.0);
        state.PauseTiming();
        p.hideDialog();
        state.ResumeTiming();
    }
    state.counters["heap_MB"] = heap;
    state.counters["resident_MB"] = resident;
}
BENCHMARK_CAPTURE(DialogMemory, Files, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(DialogMemory, Pg, true)->Unit(benchmark::kMillisecond)->Iterations(1);

void OpenFindDialog(benchmark::State& state, bool pg)
{
    Program& p = Program::get(pg);
    for (auto _ : state) {
        p.showDialog();
        state.PauseTiming();
        p.hideDialog();
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(OpenFindDialog, Files, false)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_CAPTURE(OpenFindDialog, Pg, true)->Unit(benchmark::kMillisecond)->Iterations(50);

void typeTimed(benchmark::State& state, const Needle& needle, bool afterSave, bool pg)
{
    Program& p = Program::get(pg);
    p.showDialog();
    p.s2().setText(QString::fromLatin1(needle.typedBefore));
    for (auto _ : state) {
        if (afterSave) {
            state.PauseTiming();
            p.hideDialog();
            p.save();
            p.showDialog();
            p.s2().setText(QString::fromLatin1(needle.typedBefore));
            state.ResumeTiming();
        }
        QTest::keyClick(&p.s2(), needle.key);
        p.paint();
        state.PauseTiming();
        QTest::keyClick(&p.s2(), Qt::Key_Backspace);
        state.ResumeTiming();
    }
    p.s2().clear();
    p.hideDialog();
}

void Keystroke(benchmark::State& state, const Needle* needle, bool afterSave, bool pg)
{
    typeTimed(state, *needle, afterSave, pg);
}
BENCHMARK_CAPTURE(Keystroke, Hit1Percent_Files, &kNearStart, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Keystroke, Hit1Percent_Pg, &kNearStart, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Keystroke, Hit50Percent_Files, &kMiddle, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Keystroke, Hit50Percent_Pg, &kMiddle, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Keystroke, Miss_Files, &kMiss, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Keystroke, Miss_Pg, &kMiss, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Keystroke, AfterSave_Hit1Percent_Files, &kNearStart, true, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(Keystroke, AfterSave_Hit1Percent_Pg, &kNearStart, true, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(Keystroke, AfterSave_Hit50Percent_Files, &kMiddle, true, false)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(Keystroke, AfterSave_Hit50Percent_Pg, &kMiddle, true, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);
BENCHMARK_CAPTURE(Keystroke, AfterSave_Miss_Files, &kMiss, true, false)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK_CAPTURE(Keystroke, AfterSave_Miss_Pg, &kMiss, true, true)->Unit(benchmark::kMillisecond)->Iterations(20);

void JumpToEnd(benchmark::State& state, bool pg)
{
    Program& p = Program::get(pg);
    p.showDialog();
    for (auto _ : state) {
        state.PauseTiming();
        QTest::keyClick(&p.list(), Qt::Key_Home, Qt::ControlModifier);
        p.dialog().model()->reload();
        p.paint();
        state.ResumeTiming();
        QTest::keyClick(&p.list(), Qt::Key_End, Qt::ControlModifier);
        p.paint();
    }
    p.hideDialog();
}
BENCHMARK_CAPTURE(JumpToEnd, Files, false)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_CAPTURE(JumpToEnd, Pg, true)->Unit(benchmark::kMillisecond)->Iterations(50);

void JumpToMiddle(benchmark::State& state, bool pg)
{
    Program& p = Program::get(pg);
    p.showDialog();
    QScrollBar* bar = p.list().verticalScrollBar();
    int step = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bar->setValue(0);
        p.dialog().model()->reload();
        p.paint();
        state.ResumeTiming();
        bar->setValue(bar->maximum() / 2 + (step++ % 7) * 1000);
        p.paint();
    }
    p.hideDialog();
}
BENCHMARK_CAPTURE(JumpToMiddle, Files, false)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK_CAPTURE(JumpToMiddle, Pg, true)->Unit(benchmark::kMillisecond)->Iterations(50);


// Statements sent to the server so far by the window's store (0 on the table files).
std::uint64_t roundTrips(Program& p)
{
    auto* server = dynamic_cast<archive::PgInvoiceStore*>(&p.window().archive().store());
    return server ? server->connection().roundTrips() : 0;
}

void Save(benchmark::State& state, char mode, bool pg)
{
    Program& p = Program::get(pg);
    const std::uint64_t before = roundTrips(p);
    for (auto _ : state) {
        if (mode == 'Y') {
            state.PauseTiming();
            p.window().archive().setEditModeNew();
            state.ResumeTiming();
        }
        p.save();
    }
    if (p.window().editMode() != 'D')
        state.SkipWithError("KAYDET did not store");
    state.counters["round_trips"] = double(roundTrips(p) - before) / double(state.iterations());
}
BENCHMARK_CAPTURE(Save, Update_D_Files, 'D', false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Save, Update_D_Pg, 'D', true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Save, Append_Y_Files, 'Y', false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Save, Append_Y_Pg, 'Y', true)->Unit(benchmark::kMicrosecond);

void Load(benchmark::State& state, bool pg)
{
    Program& p = Program::get(pg);
    archive::InvoiceArchive& a = p.window().archive();
    a.setCurrentId(a.store().listing(1).marks[kRecords / 2]);
    for (auto _ : state)
        a.find(&p.window(), [] { return true; });
    if (a.storedRecordId() != a.currentId())
        state.SkipWithError("nothing was loaded");
}
BENCHMARK_CAPTURE(Load, Files, false)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Load, Pg, true)->Unit(benchmark::kMicrosecond);

void PgImport(benchmark::State& state)
{
    const std::string conninfo = server().conninfo("aktarim");
    for (auto _ : state) {
        state.PauseTiming();
        server().freshDatabase("aktarim");
        state.ResumeTiming();
        if (runTablo("pg-import " + archiveFolder() + " '" + conninfo + "' >/dev/null 2>&1") != 0)
            state.SkipWithError("tablo pg-import failed");
    }
}
BENCHMARK(PgImport)->Unit(benchmark::kMillisecond)->Iterations(3);

void TabloDump(benchmark::State& state)
{
    for (auto _ : state)
        if (runTablo("dump " + archiveFolder() + " >/dev/null") != 0)
            state.SkipWithError("tablo dump failed");
}
BENCHMARK(TabloDump)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--make-archive") {
        fs::create_directories(argv[2]);
        makeArchive(fs::path(argv[2]).string() + '/');
        return 0;
    }
    for (int i = 1; i < argc;) {
        const std::string word = argv[i];
        int used = 0;
        if (word == "--durable-server") {
            durableServer = true;
            used = 1;
        } else if (word == "--archive" && i + 1 < argc) {
            givenArchive = argv[i + 1];
            used = 2;
        }
        if (used == 0) {
            ++i;
            continue;
        }
        std::copy(argv + i + used, argv + argc + 1, argv + i);
        argc -= used;
    }
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale(QLocale::Turkish, QLocale::Turkey));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Program::release();
    std::error_code ignored;
    if (givenArchive.empty())
        fs::remove_all(archiveFolder(), ignored);
    return 0;
}
