// tablo pg-import and pg-export against a PostgreSQL server of the test's own: an archive of
// 10,000 invoices written from the file format alone goes to the server and back, record for
// record, and the export reads the server through the program folder's fatura_arsiv.ini.
#include "HandMadeArchive.h"
#include "PgInvoiceStore.h"
#include "PgTestServer.h"
#include "QtCodePage.h"
#include "TabloRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace fatura;
using namespace fatura::testing;

namespace {

using Run = fatura::testing::TabloRun;
using fatura::testing::cp1254;
using fatura::testing::tablo;

// count invoices in slot order, with every seventh slot deleted between them, REC_IDs of their own (not the
// RecordIDs), Turkish texts (some with tabs, line breaks and backslashes) and numbers that are not short
// decimals.
void writeArchive(const QString& folder, int count, int firstRecId)
{
    // Slots are numbered from 1; a deleted slot is pushed onto the free list headed by freeHead,
    // while a live slot links to itself.
    HandMadeArchive file;
    std::vector<HandMadeArchive::Slot> records;
    std::uint32_t freeHead = 0;
    std::int32_t recordId = 0, recId = firstRecId;
    const QString names[] = {QStringLiteral("Şükrü Öğütçü"), QStringLiteral("IŞIK İNŞAAT"), QStringLiteral("ali veli")};
    // n counts slots and live counts live records, and the loop stops at count live ones: for
    // 10000, 1666 slots are deleted, giving 11666 slots.
    for (int n = 0, live = 0; live < count; ++n) {
        HandMadeArchive::Slot s;
        const auto slot = std::uint32_t(records.size() + 1);
        if (n % 7 == 6) {
            s.deleted = true;
            s.link = freeHead;
            freeHead = slot;
        } else {
            s.link = slot;
            ++live;
        }
        // recordId counts every slot, deleted ones included, while recId steps by 3 from
        // firstRecId (503, 506, … for 500), so REC_IDs differ from RecordIDs and have gaps.
        s.recordId = ++recordId;
        s.recId = recId += 3;
        // Day n%28+1 and month n%12+1, zero-padded, e.g. n=30 gives 03.07.2025, which spreads
        // dates over the whole year for the export range below.
        s.texts["TARIH"] = cp1254(QStringLiteral("%1.%2.2025")
                                      .arg(n % 28 + 1, 2, 10, QLatin1Char('0'))
                                      .arg(n % 12 + 1, 2, 10, QLatin1Char('0')));
        s.texts["SAYIN1"] = cp1254(names[n % 3] + QStringLiteral(" %1").arg(n));
        s.texts["VDAIRESI"] = cp1254(QStringLiteral("Kadıköy"));
        s.texts["VNO"] = std::to_string(1000000000 + n);
        s.texts["C1"] = cp1254(QStringLiteral("Çay, 1 kg"));
        s.texts["B1"] = "KG";
        // What COPY's text format must escape, and a byte the code page leaves undefined.
        if (n % 50 == 3) {
            // Applies to n = 3, 53, 103 and so on; SAYIN2 also holds CRLF and a literal \N, and
            // SAYIN3 starts with a backslash and a dot.
            s.texts["SAYIN2"] = cp1254(QStringLiteral("Sekme\tters\\bölü\nsatır\r\nbaşı \\N son\\"));
            s.texts["SAYIN3"] = "\\.\x81";
        }
        s.numbers["M1"] = n % 5 + 1;
        // n/3.0 gives fractions with no short decimal form, so the numbers must keep full
        // precision to come back equal.
        s.numbers["F1"] = 12.34 + n / 3.0;
        s.numbers["T1"] = (n % 5 + 1) * (12.34 + n / 3.0);
        s.numbers["YEKUN"] = s.numbers["T1"];
        s.numbers["KDV"] = s.numbers["T1"] * 0.18;
        s.numbers["TOPLAM"] = s.numbers["T1"] * 1.18;
        records.push_back(std::move(s));
    }
    // Also passes the free-list head and the last RecordID and REC_ID given out; a failure here
    // returns from this helper only.
    QVERIFY(file.write(folder, records, freeHead, recordId, recId));
}

} // namespace

// One server serves every case, and each case takes a freshly named database, so no case sees
// another's invoices.
class TestTabloPg : public QObject {
    Q_OBJECT

    std::unique_ptr<PgTestServer> server;
    // Incremented for each database, giving the names tablo1, tablo2 and so on.
    int database = 0;

    QString freshServerArchive()
    {
        const std::string name = "tablo" + std::to_string(++database);
        server->freshDatabase(name);
        return QString::fromStdString(server->conninfo(name));
    }

private slots:
    // initTestCase runs once before the first case.
    void initTestCase() { server = std::make_unique<PgTestServer>(); }

    void ArchiveGoesToTheServerAndBackRecordForRecord()
    {
        REQUIRE_PG_SERVER(*server);
        QTemporaryDir source, back;
        // The folder is passed with a trailing slash.
        writeArchive(source.path() + QLatin1Char('/'), 10000, 500);
        const QString conninfo = freshServerArchive();

        Run run = tablo({QStringLiteral("pg-import"), source.path(), conninfo});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QVERIFY2(run.out.contains("imported 10000 invoices"), run.out.constData());
        // The summary goes to stdout and the progress count goes to stderr.
        QVERIFY2(run.err.contains("pg-import: 10000 / 10000"), run.err.constData());

        run = tablo({QStringLiteral("pg-export"), conninfo, back.path()});
        QVERIFY2(run.exitCode == 0, run.err.constData() + run.out);
        run = tablo({QStringLiteral("check"), back.path()});
        QVERIFY2(run.exitCode == 0, run.out.constData());

        const Run before = tablo({QStringLiteral("dump"), source.path()});
        const Run after = tablo({QStringLiteral("dump"), back.path()});
        QCOMPARE(before.exitCode, 0);
        QCOMPARE(before.out.count('\n'), 10000);
        // When the dumps differ, comparing line by line first makes the failure name the first
        // differing record; the whole comparison below also catches differing line counts.
        if (before.out != after.out) {
            const QList<QByteArray> a = before.out.split('\n'), b = after.out.split('\n');
            for (int i = 0; i < std::min(a.size(), b.size()); ++i)
                QCOMPARE(b[i], a[i]);
        }
        QVERIFY(before.out == after.out);

        // The server's next REC_ID follows the highest one imported.
        archive::PgInvoiceStore store(conninfo.toStdString());
        store.open();
        archive::InvoiceData invoice;
        QVERIFY(store.load(store.listing(1).marks.back(), invoice));
        const std::int32_t highest = invoice.id;
        // The id is cleared so the loaded invoice is stored as a new one; the id returned must be
        // one past the loaded invoice's id.
        invoice.id = 0;
        QCOMPARE(store.storeNew(invoice), highest + 1);
    }

    void ExportReadsTheServerNamedInTheProgramFolder()
    {
        REQUIRE_PG_SERVER(*server);
        QTemporaryDir source, program, out;
        writeArchive(source.path() + QLatin1Char('/'), 300, 0);
        const QString conninfo = freshServerArchive();
        QCOMPARE(tablo({QStringLiteral("pg-import"), source.path(), conninfo}).exitCode, 0);
        QFile ini(program.filePath(QStringLiteral("fatura_arsiv.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The ini names the server under [ARSIV] SUNUCU, so an export given the program folder
        // reads the server instead of table files.
        ini.write("[ARSIV]\nSUNUCU=" + conninfo.toUtf8() + "\n");
        ini.close();
        // For each format the same date range is exported from the files, from the server and from
        // the files again; stdout is compared with each output path replaced by OUT.
        for (const char* format : {"csv", "xlsx"}) {
            const QStringList range{QStringLiteral("--from"),   QStringLiteral("01.03.2025"),
                                    QStringLiteral("--to"),     QStringLiteral("30.09.2025"),
                                    QStringLiteral("--format"), QString::fromLatin1(format)};
            const QString fromFiles = out.filePath(QStringLiteral("dosya.") + QLatin1String(format));
            const QString fromServer = out.filePath(QStringLiteral("sunucu.") + QLatin1String(format));
            Run run = tablo(QStringList{QStringLiteral("export"), source.path()} + range + QStringList{fromFiles});
            QVERIFY2(run.exitCode == 0, run.err.constData());
            run = tablo(QStringList{QStringLiteral("export"), program.path()} + range + QStringList{fromServer});
            QVERIFY2(run.exitCode == 0, run.err.constData());
            Run files = tablo(QStringList{QStringLiteral("export"), source.path()} + range
                              + QStringList{fromFiles + QStringLiteral("2")});
            QCOMPARE(run.out.replace(fromServer.toUtf8(), "OUT"),
                     files.out.replace((fromFiles + QStringLiteral("2")).toUtf8(), "OUT"));
            // Only the CSV files are compared byte for byte; more than 100 lines shows that the
            // range isn't empty.
            if (QLatin1String(format) == QLatin1String("csv")) {
                QFile a(fromFiles), b(fromServer);
                QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
                const QByteArray csv = a.readAll();
                QVERIFY(csv.count('\n') > 100);
                QVERIFY(csv == b.readAll());
            }
        }
        // No table files were made in the program folder.
        QVERIFY(!QFile::exists(program.filePath(QStringLiteral("fatura.dat"))));
    }

    void NonEmptyTargetIsRefusedUnlessAppended()
    {
        REQUIRE_PG_SERVER(*server);
        QTemporaryDir first, second;
        writeArchive(first.path() + QLatin1Char('/'), 5, 0);
        writeArchive(second.path() + QLatin1Char('/'), 3, 0);
        const QString conninfo = freshServerArchive();
        QCOMPARE(tablo({QStringLiteral("pg-import"), first.path(), conninfo}).exitCode, 0);

        Run run = tablo({QStringLiteral("pg-import"), second.path(), conninfo});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("already holds 5 invoices"), run.err.constData());
        archive::PgInvoiceStore store(conninfo.toStdString());
        store.open();
        // The refused import left exactly the first 5 invoices on the server.
        QCOMPARE(store.count(), 5);

        run = tablo({QStringLiteral("pg-import"), QStringLiteral("--append"), second.path(), conninfo});
        QVERIFY2(run.exitCode == 0, run.err.constData());
        const std::vector<std::int32_t> ids = store.listing(1).marks;
        // 5 from the first import plus the 3 appended ones.
        QCOMPARE(int(ids.size()), 8);
        // The appended ones after the ones there, with REC_IDs of the server's.
        QCOMPARE(ids[5], ids[4] + 1);

        QTemporaryDir existing;
        writeArchive(existing.path() + QLatin1Char('/'), 1, 0);
        // Exporting into a folder that already holds an archive must fail with exit code 1 rather
        // than write over it.
        run = tablo({QStringLiteral("pg-export"), conninfo, existing.path()});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains("never overwritten"), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestTabloPg)
#include "tst_tablo_pg.moc"
