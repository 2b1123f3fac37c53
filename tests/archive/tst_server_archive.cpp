// The main window on an archive kept on a PostgreSQL server of the test's own: the choice in
// fatura_arsiv.ini, the window saying which archive it uses, and a server that is away at the
// start or goes away during a save, a search or a load, with nothing typed lost; a save whose
// reply is lost stored once; an archive of the first schema version brought to the current one.
#include "ActiveWindow.h"
#include "ArchiveChoice.h"
#include "CodePage.h"
#include "FakePlatform.h"
#include "InvoiceArchive.h"
#include "InvoiceListModel.h"
#include "InvoicePage.h"
#include "InvoiceRecord.h"
#include "InvoiceValues.h"
#include "PgCutProxy.h"
#include "PgInvoiceStore.h"
#include "PgTestServer.h"
#include "TextEdit.h"
#include "Tfatura_basimi.h"
#include "Tfatura_bul.h"
#include "TurkishLocale.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

using namespace fatura;
using namespace fatura::testing;

namespace {

// Writes the given bytes as the archive choice file in the folder; a failed open is recorded by
// QVERIFY, which returns from this helper only, so the calling test goes on.
void writeChoice(const QString& folder, const QByteArray& text)
{
    // folder always ends in a slash (see init), so the plain concatenation names a file inside the
    // temporary folder.
    QFile file(folder + QLatin1String(archive::kArchiveChoiceFile));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// Each test slot gets its own temporary folder, its own freshly made database on the shared
// server, and a choice file that points at that database. Each test then builds the main window
// over that folder, so the window picks the server archive through the choice file.
class TestServerArchive : public QObject {
    Q_OBJECT

    std::unique_ptr<PgTestServer> server;
    // Replaced in every init, so the previous test's folder is destroyed and removed along with
    // its contents.
    std::unique_ptr<QTemporaryDir> dir;
    QString folder;
    // Counter behind the database names, so the third test run uses "pencere3". Tests that send
    // SQL of their own rebuild the name from this counter rather than storing it.
    int database = 0;
    // Connection string straight to this test's database, used to open a second store that plays
    // another till beside the window.
    std::string conninfo;

    // Looks up an invoice field on the window's page by its name, such as "SAYIN1".
    TextEdit* text(Tfatura_basimi& w, const char* name) { return w.invoicePage()->text(QString::fromLatin1(name)); }
    // Captions are decoded as UTF-8 because some hold Turkish letters, such as "YENİ".
    void click(Tfatura_basimi& w, const char* caption) { w.toolButton(QString::fromUtf8(caption))->click(); }
    // Walks the boxes shown so far from the newest back and returns the text of the most recent
    // error box, or an empty string if none was shown. Tests clear the list before an action when
    // only that action's error should count.
    QString lastError(const FakePlatform& fakes)
    {
        for (auto it = fakes.boxes.shown.crbegin(); it != fakes.boxes.shown.crend(); ++it)
            if (it->kind == ShownBox::Error)
                return it->text;
        return {};
    }

private slots:
    // Runs once before all tests: the locale is pinned before any window exists, and one server
    // serves every test.
    void initTestCase()
    {
        pinTurkishLocale();
        server = std::make_unique<PgTestServer>();
    }

    void init()
    {
        // Every test starts from here with an empty folder and an empty database of its own.
        REQUIRE_PG_SERVER(*server);
        dir = std::make_unique<QTemporaryDir>();
        folder = dir->path() + QLatin1Char('/');
        const std::string name = "pencere" + std::to_string(++database);
        server->freshDatabase(name);
        conninfo = server->conninfo(name);
        // The choice file carries a comment line, CRLF line ends, the [ARSIV] section and the
        // SUNUCU key. Tests that need another choice overwrite it.
        writeChoice(folder, "; şube arşivi\r\n[ARSIV]\r\nSUNUCU=" + QByteArray::fromStdString(conninfo) + "\r\n");
    }

    // Each row gives the file's bytes and whether a server should be chosen from them.
    void ChoiceFileChoosesTheArchive_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<bool>("server");
        // A section with no SUNUCU key, or the key under another section, leaves serverOf empty,
        // and the archive stays on table files.
        QTest::newRow("no key: table files") << QByteArray("[ARSIV]\n") << false;
        QTest::newRow("other section: table files") << QByteArray("[BASKA]\nSUNUCU=host=x\n") << false;
        QTest::newRow("key in quotes") << QByteArray("[arsiv]\n sunucu = \"service=merkez\"\n") << true;
    }
    void ChoiceFileChoosesTheArchive()
    {
        QFETCH(QByteArray, file);
        QFETCH(bool, server);
        writeChoice(folder, file);
        // A non-empty serverOf is what counts as choosing the server.
        QCOMPARE(!archive::serverOf(folder).isEmpty(), server);
        if (server)
            QCOMPARE(archive::serverOf(folder), QStringLiteral("service=merkez"));
    }

    // Saves an invoice, starts a new one, then finds the first one again through the find dialog.
    // An empty string from runStartupSteps means no startup step failed.
    void SavedInvoiceIsFoundAndLoadedFromTheServer()
    {
        FakePlatform fakes;
        Tfatura_basimi window(folder);
        archive::Tfatura_bul dialog(window.archive(), &window);
        window.setFindDialog(&dialog);
        QCOMPARE(window.runStartupSteps(), QString());
        QVERIFY(window.archive().onServer());
        // No table files appear beside the program, and the tooltip names the server.
        QVERIFY(!QFile::exists(folder + QStringLiteral("fatura.dat")));
        // With the server archive, no daily backup is made and no yedek folder appears.
        QVERIFY(!window.DailyBackup());
        QVERIFY(!QFileInfo::exists(folder + QStringLiteral("yedek")));
        QVERIFY(window.findChild<QWidget*>(QStringLiteral("ARACLAR"))
                    ->toolTip()
                    .contains(QStringLiteral("Arşiv: PostgreSQL sunucusu")));

        text(window, "SAYIN1")->setText(QStringLiteral("Işıklar İnşaat"));
        click(window, "KAYDET");
        QCOMPARE(window.editMode(), 'D');
        // Queued answer for the question box that YENİ shows; without it, the new invoice would
        // not be started.
        fakes.boxes.answers << MessageBoxes::Answer::Yes;
        click(window, "YENİ");
        QCOMPARE(window.editMode(), 'Y');
        text(window, "SAYIN1")->setText(QStringLiteral("başka"));

        // Queued to run from the event loop while the dialog that BUL opens is up, because the
        // click on BUL returns only once the dialog has closed. The lower-case "ışık" must match
        // "Işıklar", which takes Turkish case rules with the dotless ı.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.searchBox(2)->setText(QStringLiteral("ışık"));
            dialog.button(QStringLiteral("KAYDA GİT"))->click();
        });
        click(window, "BUL");
        // The found invoice has replaced the "başka" text that was on screen.
        QCOMPARE(text(window, "SAYIN1")->text(), QStringLiteral("Işıklar İnşaat"));
        QVERIFY2(lastError(fakes).isEmpty(), qPrintable(lastError(fakes)));
    }

    void ServerAwayAtStartIsToldAndTheStartGoesOn()
    {
        FakePlatform fakes;
        // Stopped before the window is made, so the very first connection fails.
        QVERIFY(server->stop());
        {
            Tfatura_basimi window(folder);
            QCOMPARE(window.runStartupSteps(), QString());
            window.show();
            // The error box comes through the event loop after show, so the check retries until it
            // appears.
            QTRY_VERIFY(!lastError(fakes).isEmpty());
            QVERIFY(lastError(fakes).contains(QStringLiteral("ARŞİV SUNUCUSUNA BAĞLANILAMADI")));
            // The first ten characters of the connection string appear in the box, which shows
            // that the box names the server.
            QVERIFY(lastError(fakes).contains(QString::fromStdString(server->conninfo().substr(0, 10))));
            // The date went in all the same.
            QVERIFY(!text(window, "TARIH")->text().isEmpty());

            // A save while it is away: the box, the invoice stays on screen and new.
            text(window, "SAYIN1")->setText(QStringLiteral("Kaybolmasın"));
            fakes.boxes.shown.clear();
            click(window, "KAYDET");
            QVERIFY(lastError(fakes).contains(QStringLiteral("ARŞİV SUNUCUSUNA BAĞLANILAMADI")));
            QCOMPARE(text(window, "SAYIN1")->text(), QStringLiteral("Kaybolmasın"));
            // Still the new-invoice mode, so the next save tries to store it again rather than
            // treating it as stored.
            QCOMPARE(window.editMode(), 'Y');

            // Back again: the next save reaches it without a restart.
            QVERIFY(server->start());
            fakes.boxes.shown.clear();
            click(window, "KAYDET");
            QVERIFY2(lastError(fakes).isEmpty(), qPrintable(lastError(fakes)));
            QCOMPARE(window.editMode(), 'D');
        }
        // Checked after the window is gone, through a separate store: exactly one invoice means
        // the failed save left nothing behind and the retry stored it once.
        archive::PgInvoiceStore store(conninfo);
        store.open();
        QCOMPARE(store.count(), 1);
    }

    void ServerLostBetweenActionsIsFoundAgain()
    {
        FakePlatform fakes;
        Tfatura_basimi window(folder);
        archive::Tfatura_bul dialog(window.archive(), &window);
        window.setFindDialog(&dialog);
        QCOMPARE(window.runStartupSteps(), QString());
        text(window, "SAYIN1")->setText(QStringLiteral("Birinci"));
        click(window, "KAYDET");
        // Kept so that the save after the restart can be shown to update this invoice rather than
        // add one.
        const std::int32_t first = window.archive().storedRecordId();

        // The server restarts: the broken connection is opened again by the next action.
        QVERIFY(server->stop());
        QVERIFY(server->start());
        text(window, "SAYIN1")->setText(QStringLiteral("Birinci, düzeltildi"));
        click(window, "KAYDET");
        QVERIFY2(lastError(fakes).isEmpty(), qPrintable(lastError(fakes)));
        // The same id means the second save wrote over the first invoice instead of storing a
        // second one.
        QCOMPARE(window.archive().storedRecordId(), first);

        // It stops for good during a search: the box names the server, the dialog stays usable.
        QVERIFY(server->stop());
        // ÇIKIŞ closes the dialog without loading anything, so the invoice on screen must stay as
        // typed.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.searchBox(2)->setText(QStringLiteral("bir"));
            dialog.button(QStringLiteral("ÇIKIŞ"))->click();
        });
        click(window, "BUL");
        QVERIFY(lastError(fakes).contains(QStringLiteral("Sunucu: ")));
        QCOMPARE(text(window, "SAYIN1")->text(), QStringLiteral("Birinci, düzeltildi"));
        // Started again because the server is shared with the tests that run after this one.
        QVERIFY(server->start());
    }

    // Another till deletes invoices the find dialog lists: a click on such a row makes the list
    // anew and stands on the invoice that took its place; "KAYDA GİT" on one deleted after it
    // was chosen says so and loads nothing.
    void RowDeletedByAnotherTill()
    {
        FakePlatform fakes;
        Tfatura_basimi window(folder);
        archive::Tfatura_bul dialog(window.archive(), &window);
        window.setFindDialog(&dialog);
        QCOMPARE(window.runStartupSteps(), QString());
        // Opened straight on the database, apart from the window's connection, as the other till.
        archive::PgInvoiceStore other(conninfo);
        other.open();
        std::vector<std::int32_t> ids;
        // Four invoices in order: ids[1] is "İki" and ids[2] is "Üç".
        for (const char* name : {"Bir", "İki", "Üç", "Dört"})
            ids.push_back(other.storeNew(invoice(QStringLiteral("01.01.2026"), QString::fromUtf8(name))));
        text(window, "SAYIN1")->setText(QStringLiteral("Ekrandaki"));

        int rows = -1;
        int selected = -1;
        std::int32_t standsOn = 0;
        QTimer::singleShot(0, &dialog, [&] {
            QTableView* list = dialog.list();
            // Deleted after the dialog has listed it and before its row, row 1, is clicked.
            other.remove(ids[1]);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualRect(dialog.model()->index(1, 1)).center());
            // The list is made anew once the view has done with the click; rows says whether it was.
            (void)QTest::qWaitFor([&] { return dialog.model()->rowCount() != 4; }, 5000);
            rows = dialog.model()->rowCount();
            selected = list->selectionModel()->currentIndex().row();
            standsOn = window.archive().currentId();
            // The invoice the list now stands on is deleted too, so KAYDA GİT finds it gone.
            other.remove(standsOn);
            dialog.button(QStringLiteral("KAYDA GİT"))->click();
        });
        click(window, "BUL");
        // Four rows less the deleted one gives three. The cursor stays on row 1, which now holds
        // "Üç", that is ids[2].
        QCOMPARE(rows, 3);
        QCOMPARE(selected, 1);
        QCOMPARE(standsOn, ids[2]);
        QCOMPARE(lastError(fakes), QString::fromUtf8(archive::kChosenInvoiceGone));
        QCOMPARE(text(window, "SAYIN1")->text(), QStringLiteral("Ekrandaki"));
        QCOMPARE(window.editMode(), 'Y');
        // Four stored, two deleted by the other till, and nothing loaded or saved by the window.
        QCOMPARE(other.count(), 2);
    }

    // Each row gives a SUNUCU value and the text that the refusal must contain.
    void BadServerSettingsAreRefusedInTurkish_data()
    {
        QTest::addColumn<QByteArray>("setting");
        QTest::addColumn<QString>("message");
        QTest::newRow("password in the file")
            << QByteArray("host=/tmp dbname=x password=gizli") << QStringLiteral("PAROLA YAZILAMAZ");
        // The single quote is never closed, so the string cannot be parsed.
        QTest::newRow("unreadable string") << QByteArray("host='/tmp") << QStringLiteral("BAĞLANTI BİLGİSİ OKUNAMADI");
        // libpq's line below the Turkish one, as the administrator reads it.
        QTest::newRow("no server there") << QByteArray("host=/nonexistent-folder dbname=x connect_timeout=2")
                                         << QStringLiteral("Bu soket üzerinde çalışan bir sunucu yok.\r\n"
                                                           "connection to server on socket");
        // The server's own refusals, in Turkish first and libpq's line below.
        const QByteArray host = "host=" + server->socketFolder().toUtf8() + " port=5432";
        QTest::newRow("database that does not exist")
            << host + " user=fatura dbname=yok"
            << QStringLiteral("Sunucuda bu adda bir veritabanı yok.\r\nconnection to server on socket");
        QTest::newRow("role that does not exist") << host + " user=kimse dbname=postgres"
                                                  << QStringLiteral("Sunucuda bu adda bir kullanıcı (rol) yok.\r\n"
                                                                    "connection to server on socket");
    }
    void BadServerSettingsAreRefusedInTurkish()
    {
        QFETCH(QByteArray, setting);
        QFETCH(QString, message);
        writeChoice(folder, "[ARSIV]\nSUNUCU=" + setting + "\n");
        // The store is opened straight from what serverOf read, without a window.
        archive::PgInvoiceStore store(archive::serverOf(folder).toStdString());
        try {
            store.open();
            QFAIL("opened");
        } catch (const archive::StoreUnreachable& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
            QVERIFY(!QString::fromUtf8(e.what()).contains(QStringLiteral("gizli")));
        }
    }

    // Each row gives SQL that spoils or alters a database and the text that the refusal must
    // contain.
    void DatabaseOfAnotherShapeOrNewerIsLeftAlone_data()
    {
        QTest::addColumn<QByteArray>("sql");
        QTest::addColumn<QString>("message");
        QTest::newRow("another table fatura")
            << QByteArray("CREATE TABLE fatura (id integer)") << QStringLiteral("BU PROGRAMINKİ GİBİ DEĞİL");
        QTest::newRow("a field of another kind")
            << QByteArray("ALTER TABLE fatura ALTER COLUMN toplam TYPE numeric(12,2)") << QStringLiteral("toplam");
        // One above the schema version this program writes, so the database looks like one made by
        // a newer program.
        const int newer = archive::PgInvoiceStore::kSchemaVersion + 1;
        QTest::newRow("newer version") << "UPDATE fatura_surum SET surum = " + QByteArray::number(newer)
                                       << QStringLiteral("BU PROGRAMDAN YENİ (ŞEMA SÜRÜMÜ %1)").arg(newer);
        QTest::newRow("save key without its unique index")
            << QByteArray("DROP INDEX fatura_kayit_anahtari") << QStringLiteral("benzersiz dizini yok");
    }
    void DatabaseOfAnotherShapeOrNewerIsLeftAlone()
    {
        QFETCH(QByteArray, sql);
        QFETCH(QString, message);
        // The CREATE row runs on the empty database, so a foreign fatura table is there before any
        // store makes its own. The other rows first let a store build the schema and then change
        // it.
        if (!sql.startsWith("CREATE")) {
            archive::PgInvoiceStore made(conninfo);
            made.open();
        }
        // The name is rebuilt from the counter, the same way init made it.
        server->sql("pencere" + std::to_string(database), sql.toStdString());
        archive::PgInvoiceStore store(conninfo);
        try {
            store.open();
            QFAIL("opened");
        } catch (const archive::StoreError& e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains(message), e.what());
        }
    }

    // The server commits a save and its reply never arrives: the store sends it again once on
    // a new connection, and the save key keeps it one invoice; when that is cut off too, the
    // box is shown with the invoice on screen, and the next KAYDET stores it over the same one.
    void LostReplyOfASaveStoresTheInvoiceOnce_data()
    {
        QTest::addColumn<bool>("deletedMeanwhile"); // the invoice on screen was deleted by another till
        // How many replies to the save the proxy cuts off: one is absorbed by the store's single
        // resend, and two reach the user.
        QTest::addColumn<int>("cuts");
        QTest::newRow("new invoice, reply lost once") << false << 1;
        QTest::newRow("new invoice, lost twice: box, then KAYDET again") << false << 2;
        QTest::newRow("invoice another till deleted, reply lost once") << true << 1;
        QTest::newRow("invoice another till deleted, lost twice") << true << 2;
    }
    void LostReplyOfASaveStoresTheInvoiceOnce()
    {
        QFETCH(bool, deletedMeanwhile);
        QFETCH(int, cuts);
        // The window talks through this proxy, while otherTill connects straight to the database
        // and is never cut.
        PgCutProxy cable(*server);
        QVERIFY(cable.listening());
        writeChoice(folder, QByteArray::fromStdString(
                                "[ARSIV]\r\nSUNUCU=" + cable.conninfo("pencere" + std::to_string(database)) + "\r\n"));
        FakePlatform fakes;
        Tfatura_basimi window(folder);
        QCOMPARE(window.runStartupSteps(), QString());
        archive::PgInvoiceStore otherTill(conninfo);
        otherTill.open();

        std::int32_t deleted = 0;
        text(window, "SAYIN1")->setText(QStringLiteral("Çift kayıt olmasın"));
        // When set, the invoice is stored once first and then deleted by the other till, so the
        // KAYDET below writes an invoice that no longer exists.
        if (deletedMeanwhile) {
            click(window, "KAYDET");
            deleted = window.archive().storedRecordId();
            QVERIFY(deleted > 0);
            otherTill.remove(deleted);
        }
        // Cuts the replies to messages that carry this text, as many times as cuts says.
        cable.cutReplies("Çift kayıt olmasın", cuts);
        click(window, "KAYDET");
        QCOMPARE(cable.cuts(), cuts);
        // Exactly one invoice whether one or two replies were lost; in the deleted case, the
        // deleted one no longer counts.
        QCOMPARE(otherTill.count(), 1);
        if (cuts > 1) {
            QVERIFY2(lastError(fakes).contains(QStringLiteral("BAĞLANTI KOPTU")), qPrintable(lastError(fakes)));
            QVERIFY2(lastError(fakes).contains(QStringLiteral("Sunucu bağlantıyı beklenmedik biçimde kapattı.")),
                     qPrintable(lastError(fakes)));
            // An invoice that had already been stored keeps the stored mode after the failed save;
            // a new one stays new.
            QCOMPARE(window.editMode(), deletedMeanwhile ? 'D' : 'Y');
            text(window, "SAYIN1")->setText(QStringLiteral("Çift kayıt olmasın, düzeltildi"));
            fakes.boxes.shown.clear();
            click(window, "KAYDET");
        }
        QVERIFY2(lastError(fakes).isEmpty(), qPrintable(lastError(fakes)));
        QCOMPARE(window.editMode(), 'D');
        const std::vector<std::int32_t> ids = otherTill.listing(1).marks;
        QCOMPARE(int(ids.size()), 1);
        // A different id from the deleted one shows it was stored as a new row.
        QVERIFY(ids[0] != deleted);
        QCOMPARE(window.archive().storedRecordId(), ids[0]);
        archive::InvoiceData stored;
        QVERIFY(otherTill.load(ids[0], stored));
        QCOMPARE(textOf(stored, "SAYIN1"),
                 cuts > 1 ? QStringLiteral("Çift kayıt olmasın, düzeltildi") : QStringLiteral("Çift kayıt olmasın"));

        // The next invoice is another one.
        fakes.boxes.answers << MessageBoxes::Answer::Yes;
        click(window, "YENİ");
        text(window, "SAYIN1")->setText(QStringLiteral("Başka fatura"));
        click(window, "KAYDET");
        QVERIFY2(lastError(fakes).isEmpty(), qPrintable(lastError(fakes)));
        QCOMPARE(otherTill.count(), 2);
    }

    void VersionOneArchiveIsBroughtToTheCurrentVersion()
    {
        const std::string name = "pencere" + std::to_string(database);
        {
            archive::PgInvoiceStore made(conninfo);
            made.open();
            archive::InvoiceData old;
            // Each field gets "eski" if it is text and 1.5 otherwise, which fills a full
            // first-version row.
            for (const archive::InvoiceFieldMap& m : archive::invoiceRecordMap())
                old.values.emplace_back(m.kind == archive::InvoiceFieldKind::Text
                                            ? archive::InvoiceValue(std::string("eski"))
                                            : archive::InvoiceValue(1.5));
            made.storeNew(old);
        }
        // The schema of version 1: no save key, as the first program made it.
        server->sql(name, "ALTER TABLE fatura DROP COLUMN kayit_anahtari; UPDATE fatura_surum SET surum = 1");

        FakePlatform fakes;
        Tfatura_basimi window(folder);
        // Opening the window upgrades the archive, and it must do so without any error box.
        QCOMPARE(window.runStartupSteps(), QString());
        QVERIFY2(lastError(fakes).isEmpty(), qPrintable(lastError(fakes)));
        archive::PgInvoiceStore store(conninfo);
        store.open();
        QCOMPARE(store.connection().exec("SELECT surum FROM fatura_surum").integer(0, 0),
                 archive::PgInvoiceStore::kSchemaVersion);
        QCOMPARE(store.count(), 1);
        archive::InvoiceData old;
        QVERIFY(store.load(store.firstId(), old));
        // The first field holds text, and it must come through the upgrade unchanged.
        QCOMPARE(std::get<std::string>(old.values[0]), std::string("eski"));

        // Saves keyed from now on: one sent twice is one invoice.
        archive::InvoiceData twice = old;
        // A fixed save key, so that sending the same invoice twice can be seen as one.
        twice.saveKey = "0f0e0d0c-0b0a-4908-8706-050403020100";
        const std::int32_t id = store.storeNew(twice);
        QVERIFY(id != old.id);
        // The second storeNew with the same key returns the first id, so the count stays at two,
        // the old invoice plus this one.
        QCOMPARE(store.storeNew(twice), id);
        QCOMPARE(store.count(), 2);
        text(window, "SAYIN1")->setText(QStringLiteral("Yeni sürümde"));
        click(window, "KAYDET");
        QVERIFY2(lastError(fakes).isEmpty(), qPrintable(lastError(fakes)));
        // A save from the window, keyed by the window itself, adds a third invoice.
        QCOMPARE(store.count(), 3);
    }

    // A name in letters the program's code page cannot hold is listed with question marks and is
    // refused on load.
    void TextTheCodePageLacksIsNotLoaded()
    {
        FakePlatform fakes;
        Tfatura_basimi window(folder);
        archive::Tfatura_bul dialog(window.archive(), &window);
        window.setFindDialog(&dialog);
        QCOMPARE(window.runStartupSteps(), QString());
        // Another writer of the database puts in a name in Cyrillic.
        server->sql("pencere" + std::to_string(database),
                    "INSERT INTO fatura (tarih, sayin1) VALUES ('01.01.2026', 'Иван Петров')");
        text(window, "SAYIN1")->setText(QStringLiteral("Ekrandaki"));
        QString listed;
        QTimer::singleShot(0, &dialog, [&] {
            listed = dialog.model()->index(0, 1).data().toString();
            dialog.button(QStringLiteral("KAYDA GİT"))->click();
        });
        click(window, "BUL");
        // Every letter outside the code page shows as '?': four for the first name and six for the
        // surname, with the space kept.
        QCOMPARE(listed, QStringLiteral("???? ??????"));
        // The load is refused with a box that names the field, and the screen keeps the invoice
        // that was being typed.
        QVERIFY2(lastError(fakes).contains(QStringLiteral("SAYIN1 ALANINDA")), qPrintable(lastError(fakes)));
        QCOMPARE(text(window, "SAYIN1")->text(), QStringLiteral("Ekrandaki"));
        QCOMPARE(window.editMode(), 'Y');
    }
};

// Creates the application object and runs every private slot in order; the moc include is needed
// because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestServerArchive)
#include "tst_server_archive.moc"
