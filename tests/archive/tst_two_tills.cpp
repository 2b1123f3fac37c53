// Two copies of the program on one archive, each in a process of its own: the table files of
// one shared folder, and one PostgreSQL server of the test's own. The test program starts
// itself twice with --kasa FOLDER; each such process is a small till that drives the archive
// as the main window does (an invoice page, "KAYDET", the find dialog's search and delete,
// "BUL" loading the chosen invoice) through commands read line by line from its input.
#include "ArchiveFixture.h"
#include "CodePage.h"
#include "FakePlatform.h"
#include "InvoiceArchive.h"
#include "InvoiceFields.h"
#include "InvoiceRecord.h"
#include "PageStandIn.h"
#include "PgTestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <cstring>
#include <memory>
#include <set>

using namespace fatura;
using namespace fatura::testing;

namespace {

// ---- The till: one copy of the program, run as a child process ----

QString control(const archive::InvoiceFieldMap& m)
{
    return QString::fromLatin1(m.control.data(), qsizetype(m.control.size()));
}

bool isNumber(const QString& name)
{
    for (const archive::InvoiceFieldMap& m : archive::invoiceRecordMap())
        if (control(m) == name)
            return m.kind == archive::InvoiceFieldKind::Number;
    return false;
}

// Every field of the page as CONTROL=VALUE, tab separated; numbers as the double stored.
QString pageText(PageStandIn& page)
{
    QStringList fields;
    for (const archive::InvoiceFieldMap& m : archive::invoiceRecordMap()) {
        const QString name = control(m);
        fields << name + QLatin1Char('=')
                      + (m.kind == archive::InvoiceFieldKind::Number
                             ? QString::number(double(page.number(name)), 'g', 17)
                             : page.text(name));
    }
    return fields.join(QLatin1Char('\t'));
}

// Commands, one a line, fields separated by tabs; one answer line each: "ok" and what was
// asked for, "uyari" and a warning the program showed, or "hata" and the error box's text.
//   ac                      open the archive of the folder (start-up)
//   yeni                    a new, empty invoice on the page
//   yaz CONTROL VALUE       type into a control of the page
//   kaydet                  "KAYDET": answers the identity stored
//   bul                     "FATURA BUL" opens: the searches that follow are of one opening
//   ara BOX PREFIX          typing into search box 1..4: answers the identity found, 0 none
//   yukle ID                "BUL" with ID chosen and "KAYDA GİT": answers the identity loaded
//   sayfa                   answers the page's fields
//   sil ID                  "FATURA SİL" on ID: answers the invoice that takes its place
//   say                     answers the number of invoices
//   seri N NAME             answers "hazir", waits for a line "basla", then saves N new
//                           invoices named NAME 1 ... NAME N: answers their identities
int runTill(const QString& folder)
{
    FakePlatform fakes;
    PageStandIn page;
    archive::InvoiceArchive archive(page);
    QFile in;
    QFile out;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly))
        return 2;
    const auto answer = [&out](const QString& line) {
        QString flat = line;
        flat.replace(QLatin1String("\r\n"), QLatin1String("\\n")).replace(QLatin1Char('\n'), QLatin1String("\\n"));
        out.write(flat.toUtf8() + '\n');
        out.flush();
    };
    const auto newInvoice = [&] {
        page.texts.clear();
        page.numbers.clear();
        archive.setEditModeNew();
    };
    for (;;) {
        const QByteArray raw = in.readLine();
        if (raw.isEmpty())
            return 0;
        const QStringList words = QString::fromUtf8(raw).chopped(raw.endsWith('\n') ? 1 : 0).split(QLatin1Char('\t'));
        const QString& command = words[0];
        const auto word = [&words](int i) { return i < words.size() ? words[i] : QString(); };
        fakes.boxes.shown.clear();
        QString result;
        try {
            if (command == QLatin1String("ac")) {
                archive.open(folder);
                result = archive.store().description();
            } else if (command == QLatin1String("yeni")) {
                newInvoice();
            } else if (command == QLatin1String("yaz")) {
                if (isNumber(word(1)))
                    page.setNumber(word(1), word(2).toDouble());
                else
                    page.setText(word(1), word(2));
            } else if (command == QLatin1String("kaydet")) {
                archive.save(nullptr);
                result = QString::number(archive.storedRecordId());
            } else if (command == QLatin1String("bul")) {
                archive.store().prepareSearch();
            } else if (command == QLatin1String("ara")) {
                std::string bytes;
                if (!archive::tryCp1254(word(2), bytes))
                    throw std::invalid_argument("not code page 1254");
                result = QString::number(archive.store().locate(archive::SearchField(word(1).toInt() - 1), bytes));
            } else if (command == QLatin1String("yukle")) {
                archive.setCurrentId(word(1).toInt());
                archive.find(nullptr, [] { return true; });
                result = QString::number(archive.storedRecordId());
            } else if (command == QLatin1String("sayfa")) {
                result = pageText(page);
            } else if (command == QLatin1String("sil")) {
                result = QString::number(archive.store().remove(word(1).toInt()));
            } else if (command == QLatin1String("say")) {
                result = QString::number(archive.store().count());
            } else if (command == QLatin1String("seri")) {
                answer(QStringLiteral("hazir"));
                if (in.readLine() != "basla\n")
                    return 3;
                QStringList ids;
                for (int i = 1; i <= word(1).toInt(); ++i) {
                    newInvoice();
                    page.setText(QStringLiteral("TARIH"), QStringLiteral("13.12.2026"));
                    page.setText(QStringLiteral("SAYIN1"), QStringLiteral("%1 %2").arg(word(2)).arg(i));
                    page.setNumber(QStringLiteral("TOPLAM"), i);
                    archive.save(nullptr);
                    ids << QString::number(archive.storedRecordId());
                }
                result = ids.join(QLatin1Char(' '));
            } else {
                throw std::invalid_argument("unknown command " + command.toStdString());
            }
            if (!fakes.boxes.shown.isEmpty())
                answer(QStringLiteral("uyari\t") + fakes.boxes.shown.back().text);
            else
                answer(QStringLiteral("ok\t") + result);
        } catch (const std::exception& e) {
            answer(QStringLiteral("hata\t") + QString::fromUtf8(e.what()));
        }
    }
}

// ---- The test's side: the tills as processes ----

class Till {
public:
    explicit Till(const QString& folder)
    {
        process_.setProgram(QCoreApplication::applicationFilePath());
        process_.setArguments({QStringLiteral("--kasa"), folder});
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start();
    }
    ~Till()
    {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(5000))
            process_.kill();
        process_.waitForFinished(5000);
    }
    Till(const Till&) = delete;
    Till& operator=(const Till&) = delete;

    void send(const QString& line)
    {
        process_.write(line.toUtf8() + '\n');
        process_.waitForBytesWritten(5000);
    }
    // The next answer; empty when none came within the time.
    QString reply()
    {
        QDeadlineTimer deadline(30000);
        while (!process_.canReadLine() && !deadline.hasExpired())
            if (!process_.waitForReadyRead(int(deadline.remainingTime())))
                break;
        if (!process_.canReadLine())
            return QStringLiteral("(no answer: %1)").arg(process_.errorString());
        return QString::fromUtf8(process_.readLine()).chopped(1);
    }
    QString ask(const QString& line)
    {
        send(line);
        return reply();
    }
    // What an "ok" answer carries; a test failure for any other answer.
    QString ok(const QString& line)
    {
        const QString answer = ask(line);
        if (!answer.startsWith(QLatin1String("ok\t"))) {
            failed_ = QStringLiteral("%1 -> %2").arg(line, answer);
            return {};
        }
        return answer.mid(3);
    }
    int id(const QString& line) { return ok(line).toInt(); }
    // The first answer that was not "ok"; empty while every one was.
    const QString& failed() const { return failed_; }

    // Types an invoice onto a new page and saves it; answers its identity.
    int saveNew(const QStringList& fields)
    {
        ok(QStringLiteral("yeni"));
        for (const QString& f : fields) {
            const qsizetype equals = f.indexOf(QLatin1Char('='));
            ok(QStringLiteral("yaz\t%1\t%2").arg(f.left(equals), f.mid(equals + 1)));
        }
        return id(QStringLiteral("kaydet"));
    }

private:
    QProcess process_;
    QString failed_;
};

#define TILL_OK(till) QVERIFY2((till).failed().isEmpty(), qPrintable((till).failed()))

} // namespace

class TestTwoTills : public QObject {
    Q_OBJECT

    std::unique_ptr<PgTestServer> server;
    std::unique_ptr<ArchiveFolder> folder;
    int database = 0;

    // A, then B, opened on a new empty archive of the current data row.
    void openTills(std::unique_ptr<Till>& a, std::unique_ptr<Till>& b)
    {
        QFETCH_GLOBAL(bool, pg);
        if (pg) {
            REQUIRE_PG_SERVER(*server);
            folder = std::make_unique<ArchiveFolder>(false);
            const std::string name = "kasalar" + std::to_string(++database);
            server->freshDatabase(name);
            QFile choice(folder->path() + QLatin1String("fatura_arsiv.ini"));
            QVERIFY(choice.open(QIODevice::WriteOnly));
            choice.write("[ARSIV]\r\nSUNUCU=" + QByteArray::fromStdString(server->conninfo(name)) + "\r\n");
        } else {
            folder = std::make_unique<ArchiveFolder>();
        }
        a = std::make_unique<Till>(folder->path());
        b = std::make_unique<Till>(folder->path());
        const QString where = a->ok(QStringLiteral("ac"));
        TILL_OK(*a);
        QCOMPARE(where.contains(QLatin1String("PostgreSQL")), pg);
        b->ok(QStringLiteral("ac"));
        TILL_OK(*b);
    }
    // openTills; false when the test must stop there (failed, or skipped without a server).
    bool tillsOpen(std::unique_ptr<Till>& a, std::unique_ptr<Till>& b)
    {
        openTills(a, b);
        return b && !QTest::currentTestFailed();
    }

private slots:
    void initTestCase() { server = std::make_unique<PgTestServer>(); }
    void cleanupTestCase() { server.reset(); }

    void initTestCase_data()
    {
        QTest::addColumn<bool>("pg");
        QTest::newRow("tablo dosyaları") << false;
        QTest::newRow("PostgreSQL") << true;
    }

    // A saves; B, whose find dialog is open and searched for it in vain before, finds it at
    // its next keystroke and loads it as A has it, field by field.
    void OneSavesTheOtherFindsAndLoadsIt_data()
    {
        QTest::addColumn<int>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("invoice");
        const QStringList withRows{
            "TARIH=31.12.2026", "SAYIN1=Deniz Ticaret", "C1=Kalem", "M1=3", "F1=2.5", "T1=7.5", "YEKUN=7.5", "KDV=1.5",
            "TOPLAM=9",         "YALNIZ=DokuzTL"};
        const QStringList turkish{"TARIH=02.01.2027",
                                  "SAYIN1=ışıklar inşaat",
                                  "SAYIN2=Çarşı Cad. 5",
                                  "SAYIN3=İzmir",
                                  "B8=Adet",
                                  "C8=Çiğ köfte",
                                  "M8=1234.5",
                                  "F8=0.01",
                                  "T8=12.35",
                                  "TOPLAM=0.1"};
        const QStringList office{"TARIH=03.01.2027", "SAYIN1=Zeynep", "VERGIDAIRESI=Üsküdar", "TOPLAM=-45.25"};
        const QStringList quoted{"TARIH=04.01.2027", "SAYIN1=O'Brien %", "VERGIHESAPNO=98%'; --", "TOPLAM=1e+15"};
        QTest::newRow("date") << 1 << QStringLiteral("31.1") << withRows;
        QTest::newRow("name, Turkish letters in another case") << 2 << QStringLiteral("IŞIKLAR İ") << turkish;
        QTest::newRow("tax office") << 3 << QStringLiteral("üskü") << office;
        QTest::newRow("tax number, quote and percent") << 4 << QStringLiteral("98%'") << quoted;
    }
    void OneSavesTheOtherFindsAndLoadsIt()
    {
        QFETCH(int, box);
        QFETCH(QString, typed);
        QFETCH(QStringList, invoice);
        std::unique_ptr<Till> a;
        std::unique_ptr<Till> b;
        if (!tillsOpen(a, b))
            return;
        // An invoice beforehand, so that B's dialog can open and search.
        a->saveNew({QStringLiteral("TARIH=01.01.2026"), QStringLiteral("SAYIN1=Önceki")});
        b->ok(QStringLiteral("bul"));
        const QString search = QStringLiteral("ara\t%1\t%2").arg(box).arg(typed);
        QCOMPARE(b->id(search), 0);

        const int id = a->saveNew(invoice);
        TILL_OK(*a);
        QVERIFY(id > 0);
        QCOMPARE(b->id(search), id);
        QCOMPARE(b->id(QStringLiteral("yukle\t%1").arg(id)), id);
        TILL_OK(*b);
        const QStringList typedPage = a->ok(QStringLiteral("sayfa")).split(QLatin1Char('\t'));
        const QStringList loadedPage = b->ok(QStringLiteral("sayfa")).split(QLatin1Char('\t'));
        QCOMPARE(loadedPage.size(), typedPage.size());
        for (qsizetype i = 0; i < typedPage.size(); ++i)
            QCOMPARE(loadedPage[i], typedPage[i]);
    }

    // A deletes the invoice B shows; B's save keeps it as a new invoice, and the old one stays
    // gone: "BUL" on it in A says so and leaves A's page as it was.
    void OneDeletesTheOthersSaveStoresItAnew()
    {
        std::unique_ptr<Till> a;
        std::unique_ptr<Till> b;
        if (!tillsOpen(a, b))
            return;
        const int first = a->saveNew({QStringLiteral("TARIH=05.01.2026"), QStringLiteral("SAYIN1=Birinci")});
        const int old = a->saveNew({QStringLiteral("TARIH=06.01.2026"), QStringLiteral("SAYIN1=Silinecek")});
        const int last = a->saveNew({QStringLiteral("TARIH=07.01.2026"), QStringLiteral("SAYIN1=Sonuncu")});
        QCOMPARE(b->id(QStringLiteral("yukle\t%1").arg(old)), old);

        QCOMPARE(a->id(QStringLiteral("sil\t%1").arg(old)), last);
        QCOMPARE(b->id(QStringLiteral("say")), 2);
        b->ok(QStringLiteral("yaz\tSAYIN2\tB'de eklendi"));
        const int again = b->id(QStringLiteral("kaydet"));
        TILL_OK(*a);
        TILL_OK(*b);
        QVERIFY(again != old && again != first && again != last && again > 0);
        QCOMPARE(a->id(QStringLiteral("say")), 3);
        QCOMPARE(a->id(QStringLiteral("ara\t2\tsilinecek")), again);

        // A shows "Sonuncu"; the old identity loads nothing.
        const QString before = a->ok(QStringLiteral("sayfa"));
        const QString gone = a->ask(QStringLiteral("yukle\t%1").arg(old));
        QVERIFY2(gone.startsWith(QLatin1String("hata\t")) && gone.contains(QStringLiteral("SİLİNDİ")),
                 qPrintable(gone));
        QCOMPARE(a->ok(QStringLiteral("sayfa")), before);
        // A's next save still reaches the invoice A shows, not the one B stored.
        a->ok(QStringLiteral("yaz\tSAYIN2\tA'da eklendi"));
        QCOMPARE(a->id(QStringLiteral("kaydet")), last);
        QCOMPARE(a->id(QStringLiteral("say")), 3);
        QCOMPARE(b->id(QStringLiteral("yukle\t%1").arg(again)), again);
        QVERIFY(b->ok(QStringLiteral("sayfa")).contains(QStringLiteral("SAYIN1=Silinecek\tSAYIN2=B'de eklendi")));
        TILL_OK(*a);
        TILL_OK(*b);
    }

    // Both save at the same moment, many invoices each: every one stored, no identity twice.
    void BothSaveAtOnce()
    {
        std::unique_ptr<Till> a;
        std::unique_ptr<Till> b;
        if (!tillsOpen(a, b))
            return;
        constexpr int kEach = 25;
        a->send(QStringLiteral("seri\t%1\tKasa A").arg(kEach));
        b->send(QStringLiteral("seri\t%1\tKasa B").arg(kEach));
        QCOMPARE(a->reply(), QStringLiteral("hazir"));
        QCOMPARE(b->reply(), QStringLiteral("hazir"));
        a->send(QStringLiteral("basla"));
        b->send(QStringLiteral("basla"));
        const QString fromA = a->reply();
        const QString fromB = b->reply();
        QVERIFY2(fromA.startsWith(QLatin1String("ok\t")), qPrintable(fromA));
        QVERIFY2(fromB.startsWith(QLatin1String("ok\t")), qPrintable(fromB));
        std::set<int> ids;
        for (const QString& id : (fromA.mid(3) + QLatin1Char(' ') + fromB.mid(3)).split(QLatin1Char(' ')))
            ids.insert(id.toInt());
        QCOMPARE(int(ids.size()), 2 * kEach);
        QVERIFY(!ids.contains(0));
        QCOMPARE(a->id(QStringLiteral("say")), 2 * kEach);
        QCOMPARE(b->id(QStringLiteral("say")), 2 * kEach);
        // Each finds and loads the other's last one whole.
        const int lastOfB = fromB.mid(3).split(QLatin1Char(' ')).back().toInt();
        QCOMPARE(a->id(QStringLiteral("ara\t2\tkasa b %1").arg(kEach)), lastOfB);
        QCOMPARE(a->id(QStringLiteral("yukle\t%1").arg(lastOfB)), lastOfB);
        QVERIFY(a->ok(QStringLiteral("sayfa")).contains(QStringLiteral("SAYIN1=Kasa B %1\t").arg(kEach)));
        TILL_OK(*a);
    }

    // B changes the invoice A has loaded; A's next "BUL" shows the change.
    void OneChangesTheOtherSeesItAtTheNextLoad()
    {
        std::unique_ptr<Till> a;
        std::unique_ptr<Till> b;
        if (!tillsOpen(a, b))
            return;
        const int id = a->saveNew(
            {QStringLiteral("TARIH=08.01.2026"), QStringLiteral("SAYIN1=Eski Ad"), QStringLiteral("TOPLAM=100")});
        QCOMPARE(a->id(QStringLiteral("yukle\t%1").arg(id)), id);
        QCOMPARE(b->id(QStringLiteral("yukle\t%1").arg(id)), id);
        b->ok(QStringLiteral("yaz\tSAYIN1\tYeni Ad"));
        b->ok(QStringLiteral("yaz\tTOPLAM\t118.5"));
        QCOMPARE(b->id(QStringLiteral("kaydet")), id);
        QVERIFY(a->ok(QStringLiteral("sayfa")).contains(QStringLiteral("SAYIN1=Eski Ad")));
        QCOMPARE(a->id(QStringLiteral("yukle\t%1").arg(id)), id);
        const QString page = a->ok(QStringLiteral("sayfa"));
        QVERIFY2(page.contains(QStringLiteral("SAYIN1=Yeni Ad")) && page.contains(QStringLiteral("TOPLAM=118.5")),
                 qPrintable(page));
        QCOMPARE(a->id(QStringLiteral("say")), 1);
        TILL_OK(*a);
        TILL_OK(*b);
    }
};

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--kasa") == 0) {
        QCoreApplication app(argc, argv);
        return runTill(QString::fromLocal8Bit(argv[2]));
    }
    QCoreApplication app(argc, argv);
    TestTwoTills test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_two_tills.moc"
