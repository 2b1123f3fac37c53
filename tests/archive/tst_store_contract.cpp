// The store seam's contract, run against both stores: the table files and a PostgreSQL server
// of the test's own. Every behaviour the main window, the find dialog and the export rely on
// is checked the same way on both; what only a server can do wrong follows after.
#include "ArchiveFixture.h"
#include "EngineInvoiceStore.h"
#include "InvoiceRecord.h"
#include "InvoiceValues.h"
#include "PgInvoiceStore.h"
#include "PgTestServer.h"

#include <QtTest>

#include <bit>
#include <memory>

using namespace fatura;
using namespace fatura::archive;
using namespace fatura::testing;

namespace {

// One server for the whole run: made in initTestCase, deleted in cleanupTestCase, and read by
// makeStore, NEW_STORE and TwoProgramsShareOneArchive.
PgTestServer* server = nullptr;

} // namespace

// Every test function runs once for each global row of initTestCase_data, so each check is made
// against the table files and again against the server.
class TestStoreContract : public QObject {
    Q_OBJECT

    std::unique_ptr<ArchiveFolder> folder;
    // Declared after folder, so it is destroyed first and the engine store never outlives the
    // folder it reads.
    std::unique_ptr<InvoiceStore> store;
    bool onServer = false;

    // A new empty archive in the store of the current data row.
    bool makeStore()
    {
        QFETCH_GLOBAL(bool, pg);
        onServer = pg;
        if (!pg) {
            folder = std::make_unique<ArchiveFolder>();
            store = std::make_unique<EngineInvoiceStore>(folder->folder());
        } else {
            // With no server the row cannot run; returning false lets NEW_STORE expand
            // REQUIRE_PG_SERVER inside the test function itself.
            if (!server->running())
                return false;
            // The database lives for the whole run, so dropping both tables is what gives each
            // test an empty archive.
            server->sql("kontrat", "DROP TABLE IF EXISTS fatura, fatura_surum");
            store = std::make_unique<PgInvoiceStore>(server->conninfo("kontrat"));
        }
        store->open();
        return true;
    }

    std::vector<std::int32_t> add(const std::vector<InvoiceData>& invoices)
    {
        std::vector<std::int32_t> ids;
        ids.reserve(invoices.size());
        for (const InvoiceData& d : invoices)
            ids.push_back(store->storeNew(d));
        return ids;
    }

// A macro, not a function, so that whatever REQUIRE_PG_SERVER does acts on the calling test; the
// do/while keeps it one statement after an if.
#define NEW_STORE()                     \
    do {                                \
        if (!makeStore())               \
            REQUIRE_PG_SERVER(*server); \
    } while (false)

private slots:
    // The database is made once, and only when a server runs; without one, makeStore answers false
    // on each PostgreSQL row.
    void initTestCase()
    {
        server = new PgTestServer;
        if (server->running())
            server->freshDatabase("kontrat");
    }
    // The store goes before the server it may be connected to.
    void cleanupTestCase()
    {
        store.reset();
        delete server;
    }

    void initTestCase_data()
    {
        QTest::addColumn<bool>("pg");
        QTest::newRow("tablo dosyaları") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    void EmptyArchiveHasNothingToFind()
    {
        NEW_STORE();
        QCOMPARE(store->count(), 0);
        // 0 is the answer for no invoice, from firstId as from locate.
        QCOMPARE(store->firstId(), 0);
        QCOMPARE(store->listing(64).count, 0);
        QVERIFY(store->listing(64).marks.empty());
        QCOMPARE(store->locate(SearchField::Sayin1, "A"), 0);
        InvoiceData d;
        QVERIFY(!store->load(1, d));
        QVERIFY(store->readAfter(0, 10).empty());
    }

    void StoredInvoiceLoadsAsTheTableFilesKeepIt()
    {
        NEW_STORE();
        // Turkish letters, trailing blanks in the date and text that reads as SQL all go in; the
        // checks below expect the blanks trimmed and the rest kept as typed.
        InvoiceData d = invoice(QStringLiteral("01.02.2026  "), QStringLiteral("Şükrü Öğütçü İĞDE ığde"),
                                QStringLiteral("Kadıköy"), QStringLiteral("'; DROP TABLE fatura; --"));
        d.values[fieldIndex("C1")] = cp1254(QStringLiteral("123456789012345678901234567890")); // 20 kept
        // C1 and C2 get the same 30 characters but keep different widths: 20 come back from C1,
        // all 30 from C2.
        d.values[fieldIndex("C2")] = cp1254(QStringLiteral("123456789012345678901234567890"));
        // 200 characters go in and 150 come back, as the field's width cuts it.
        d.values[fieldIndex("YANLIZ")] = cp1254(QString(200, QLatin1Char('y')));
        d.values[fieldIndex("B1")] = cp1254(QStringLiteral("   "));
        // Percent, underscore, backslash and double quotes, which mean something in SQL patterns
        // and strings, must come back unchanged.
        d.values[fieldIndex("SAYIN2")] = cp1254(QStringLiteral("100% _kâr_ \\ \"tırnak\""));
        // Values a text or rounded form could change: 0.1 is not exact, -0.0 differs from 0.0 only
        // by its sign bit, and 1e-300 is tiny.
        const double numbers[] = {0.1, 1234567.89, -0.0, 1e-300, 9007199254740993.0, 123456789012.34, -45.5, 18};
        for (int i = 0; i < 8; ++i) {
            d.values[fieldIndex("M" + std::to_string(i + 1))] = numbers[i];
            // The F fields get the same numbers reversed and divided by 3, giving fractions that
            // do not end.
            d.values[fieldIndex("F" + std::to_string(i + 1))] = numbers[7 - i] / 3;
        }
        d.values[fieldIndex("TOPLAM")] = 0.1 + 0.2;
        // Null, as another program may have left a number: kept null, not made 0.
        d.values[fieldIndex("T8")] = std::monostate();
        const std::int32_t id = store->storeNew(d);
        QVERIFY(id > 0);
        QCOMPARE(store->count(), 1);

        InvoiceData back;
        QVERIFY(store->load(id, back));
        QCOMPARE(back.id, id);
        QCOMPARE(textOf(back, "TARIH"), QStringLiteral("01.02.2026"));
        QCOMPARE(textOf(back, "SAYIN1"), QStringLiteral("Şükrü Öğütçü İĞDE ığde"));
        QCOMPARE(textOf(back, "VNO"), QStringLiteral("'; DROP TABLE fatura; --"));
        QCOMPARE(textOf(back, "C1"), QStringLiteral("12345678901234567890"));
        QCOMPARE(textOf(back, "C2"), QStringLiteral("123456789012345678901234567890"));
        QCOMPARE(textOf(back, "YANLIZ"), QString(150, QLatin1Char('y')));
        QCOMPARE(textOf(back, "B1"), QString());
        QCOMPARE(textOf(back, "SAYIN2"), QStringLiteral("100% _kâr_ \\ \"tırnak\""));
        QCOMPARE(textOf(back, "SAYIN3"), QString());
        // Bit for bit: the double the table files would hold.
        for (int i = 0; i < 8; ++i) {
            const double m = numberOf(back, "M" + std::to_string(i + 1));
            // Compared as bits, since -0.0 and 0.0 are equal as doubles.
            QCOMPARE(std::bit_cast<std::uint64_t>(m), std::bit_cast<std::uint64_t>(numbers[i]));
            QCOMPARE(numberOf(back, "F" + std::to_string(i + 1)), numbers[7 - i] / 3);
        }
        QCOMPARE(numberOf(back, "TOPLAM"), 0.1 + 0.2);
        // KDV, never given here, reads 0, while T8, set to null above, stays null.
        QCOMPARE(numberOf(back, "KDV"), 0.0);
        QVERIFY(std::holds_alternative<std::monostate>(back.values[fieldIndex("T8")]));
    }

    void StoreOverUpdatesInPlaceOrAddsWhenGone()
    {
        NEW_STORE();
        const std::vector<std::int32_t> ids = add(
            {invoice("01.01.2026", "Bir"), invoice("02.01.2026", "İki"), invoice("03.01.2026", "Üç")});
        QVERIFY(ids[0] < ids[1] && ids[1] < ids[2]);
        // storeOver on a living invoice keeps its identity and the count.
        QCOMPARE(store->storeOver(ids[1], invoice("02.01.2026", "İki düzeltildi", {}, {}, 99.5)), ids[1]);
        QCOMPARE(store->count(), 3);
        InvoiceData back;
        QVERIFY(store->load(ids[1], back));
        QCOMPARE(textOf(back, "SAYIN1"), QStringLiteral("İki düzeltildi"));
        QCOMPARE(numberOf(back, "TOPLAM"), 99.5);

        store->remove(ids[1]);
        QVERIFY(!store->load(ids[1], back));
        // storeOver on a removed identity stores a new invoice: the count is back to 3 and the new
        // identity is above every earlier one, so identities are not reused.
        const std::int32_t again = store->storeOver(ids[1], invoice("02.01.2026", "İki yeniden"));
        QVERIFY(again > ids[2]);
        QCOMPARE(store->count(), 3);
        QVERIFY(store->load(again, back));
        QCOMPARE(textOf(back, "SAYIN1"), QStringLiteral("İki yeniden"));
    }

    void LocateFindsTheFirstByPrefix_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("expected"); // index into the invoices below; -1 none
        const int sayin = int(SearchField::Sayin1);
        // Both AHMET DEMİR and ahmed özkan start with ahm; index 1, stored first, is expected,
        // though AHMED sorts before AHMET.
        QTest::newRow("ahm finds AHMET before ahmed") << sayin << QStringLiteral("ahm") << 1;
        QTest::newRow("ahme, any case") << sayin << QStringLiteral("aHMe") << 1;
        QTest::newRow("ahmed") << sayin << QStringLiteral("AHMED") << 2;
        QTest::newRow("ahmx matches nothing") << sayin << QStringLiteral("ahmx") << -1;
        // Case is folded the Turkish way: i pairs with İ, and ı with I.
        QTest::newRow("istanbul finds İSTANBUL") << sayin << QStringLiteral("istanbul") << 3;
        QTest::newRow("ışık finds IŞIK") << sayin << QStringLiteral("ışık") << 4;
        QTest::newRow("IŞIK finds ışıklı too") << sayin << QStringLiteral("IŞIKL") << 5;
        QTest::newRow("zeynep ş finds Şahin") << sayin << QStringLiteral("zeynep ş") << 6;
        // As wildcards, % and _ would match earlier invoices such as Ali Veli; here they must
        // match only themselves.
        QTest::newRow("percent is a letter") << sayin << QStringLiteral("%") << 7;
        QTest::newRow("underscore is a letter") << sayin << QStringLiteral("a_") << 8;
        QTest::newRow("quote is a letter") << sayin << QStringLiteral("'") << -1;
        // A prefix with a trailing blank still finds Ali Veli.
        QTest::newRow("whole name with trailing blank") << sayin << QStringLiteral("ali veli ") << 0;
        // 15.0 matches both 15.02 and 15.03; the earlier, index 1, is expected.
        QTest::newRow("date") << int(SearchField::Tarih) << QStringLiteral("15.0") << 1;
        QTest::newRow("tax office kad") << int(SearchField::VergiDairesi) << QStringLiteral("kad") << 0;
        QTest::newRow("tax number") << int(SearchField::VergiHesapNo) << QStringLiteral("987") << 1;
        QTest::newRow("tax number miss") << int(SearchField::VergiHesapNo) << QStringLiteral("5") << -1;
    }
    void LocateFindsTheFirstByPrefix()
    {
        QFETCH(int, field);
        QFETCH(QString, prefix);
        QFETCH(int, expected);
        NEW_STORE();
        const std::vector<std::int32_t> ids = add({
            invoice("12.01.2026", "Ali Veli", "Kadıköy", "2222222222"),
            invoice("15.02.2026", "AHMET DEMİR", "Kadıköy", "9876543210"),
            invoice("15.03.2026", "ahmed özkan", "Konak", "9870000000"),
            invoice("16.03.2026", "İSTANBUL TİCARET", "Şişli", "1"),
            invoice("17.03.2026", "IŞIK LTD", "Şişli", "2"),
            invoice("18.03.2026", "ışıklı yapı", "Şişli", "3"),
            invoice("20.03.2026", "Zeynep Şahin", "Üsküdar", "3333333333"),
            invoice("21.03.2026", "%100 Pamuk", "Üsküdar", "4"),
            invoice("22.03.2026", "a_b", "Üsküdar", "4"),
            invoice("23.03.2026", "ab", "Üsküdar", "4"),
        });
        std::string bytes = cp1254(prefix);
        QCOMPARE(store->locate(SearchField(field), bytes), expected < 0 ? 0 : ids[std::size_t(expected)]);
    }

    void RemoveHandsOnToTheNeighbour()
    {
        NEW_STORE();
        const std::vector<std::int32_t> ids = add({invoice("1", "a"), invoice("2", "b"), invoice("3", "c")});
        // Removing the middle hands on to the next invoice, removing the last to the one before
        // it, and removing the only one gives 0.
        QCOMPARE(store->remove(ids[1]), ids[2]);
        QCOMPARE(store->remove(ids[2]), ids[0]);
        QCOMPARE(store->count(), 1);
        QCOMPARE(store->remove(ids[0]), 0);
        QCOMPARE(store->count(), 0);
        QCOMPARE(store->firstId(), 0);
    }

    void ListingMarksEveryRunAndRowsFollowTheBrowseOrder()
    {
        NEW_STORE();
        std::vector<InvoiceData> many;
        many.reserve(150);
        for (int i = 0; i < 150; ++i)
            many.push_back(invoice(QString::number(i), QStringLiteral("Müşteri %1").arg(i), QStringLiteral("VD"),
                                   QString::number(1000 + i)));
        std::vector<std::int32_t> ids = add(many);
        const Listing listing = store->listing(64);
        QCOMPARE(listing.count, 150);
        // With 150 invoices and a step of 64, the marks are the identities at positions 0, 64 and
        // 128; a step of 1 marks every invoice.
        QCOMPARE(listing.marks, (std::vector<std::int32_t>{ids[0], ids[64], ids[128]}));
        QCOMPARE(store->listing(1).marks, ids);

        // 65 rows from the second mark run up to and including the third mark; texts[1] holds the
        // name and texts[3] the tax number.
        std::vector<InvoiceListRow> rows = store->listRows(ids[64], 65);
        QCOMPARE(int(rows.size()), 65);
        QCOMPARE(rows.front().id, ids[64]);
        QCOMPARE(rows.back().id, ids[128]);
        QCOMPARE(fromCp1254(rows[1].texts[1]), QStringLiteral("Müşteri 65"));
        QCOMPARE(fromCp1254(rows[1].texts[3]), QStringLiteral("1065"));
        // From position 140 only 10 invoices remain, so fewer rows come back than asked.
        QCOMPARE(int(store->listRows(ids[140], 64).size()), 10);

        // A row deleted meanwhile: the run starts with another invoice, which tells the list
        // that it is stale.
        store->remove(ids[64]);
        rows = store->listRows(ids[64], 3);
        // Either answer is allowed; only a run starting with the deleted identity would be wrong.
        QVERIFY(rows.empty() || rows.front().id != ids[64]);
    }

    void ReadAfterWalksEveryInvoiceOnce()
    {
        NEW_STORE();
        std::vector<InvoiceData> many;
        many.reserve(25);
        for (int i = 0; i < 25; ++i)
            many.push_back(invoice(QString::number(i), QStringLiteral("M%1").arg(i), {}, {}, i * 1.5));
        const std::vector<std::int32_t> ids = add(many);
        std::vector<std::int32_t> seen;
        double total = 0;
        // readAfter gives up to 10 invoices after the given identity: 10, 10 and 5 here, then
        // nothing, each step starting after the last identity seen.
        for (std::vector<InvoiceData> step = store->readAfter(0, 10); !step.empty();
             step = store->readAfter(seen.back(), 10))
            for (const InvoiceData& d : step) {
                seen.push_back(d.id);
                total += numberOf(d, "TOPLAM");
            }
        QCOMPARE(seen, ids);
        // The totals are 0 to 24 times 1.5, which add to 1.5 * 300 exactly, since halves are exact
        // doubles.
        QCOMPARE(total, 1.5 * 300);
    }

    // Two programs on one archive: one saves, the other finds it at its next search; one
    // deletes, the other's save of it stores it anew.
    void TwoProgramsShareOneArchive()
    {
        NEW_STORE();
        std::unique_ptr<InvoiceStore> other;
        // A second store of the same kind on the same database or folder, opened on its own.
        if (onServer) {
            other = std::make_unique<PgInvoiceStore>(server->conninfo("kontrat"));
        } else {
            other = std::make_unique<EngineInvoiceStore>(folder->folder());
        }
        other->open();
        const std::int32_t id = store->storeNew(invoice("01.03.2026", "Yeni Müşteri"));
        QCOMPARE(other->locate(SearchField::Sayin1, cp1254(QStringLiteral("yeni"))), id);
        QCOMPARE(other->count(), 1);
        InvoiceData loaded;
        QVERIFY(other->load(id, loaded));

        QCOMPARE(store->remove(id), 0);
        // The other store still holds its loaded copy; storing over the removed identity gives
        // that copy a new identity.
        const std::int32_t again = other->storeOver(id, loaded);
        QVERIFY(again != id);
        QCOMPARE(store->count(), 1);
        // YENİ with a dotted capital İ finds Yeni Müşteri.
        QCOMPARE(store->locate(SearchField::Sayin1, cp1254(QStringLiteral("YENİ"))), again);
    }
};

QTEST_GUILESS_MAIN(TestStoreContract)
#include "tst_store_contract.moc"
