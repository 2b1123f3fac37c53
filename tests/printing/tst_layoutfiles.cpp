// "Farklı Kaydet…" and "Yükle…" on page AYAR: a layout goes to another file by the settings
// file's own rules and comes back into the captions, which only the save button writes.
#include "FakePlatform.h"
#include "LayoutPage.h"

#include <QCheckBox>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace fatura;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    // An unreadable file gives a marker rather than empty bytes, so a missing file cannot match an
    // expected empty content.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct Fixture {
    QTemporaryDir dir;
    testing::FakePlatform fakes;
    // The page gets the directory with a trailing slash, while the layout file functions below
    // take the bare path.
    LayoutPage page{dir.path() + "/"};
    QString chosen;
    int asked = 0;

    Fixture()
    {
        // The settings file is created and loaded first, so every test starts from the default
        // captions.
        EnsureLayoutFile(dir.path());
        page.LoadLayout(dir.path());
        // The dialog is replaced: every request returns the path in chosen and is counted in
        // asked, whatever the bool says; an empty chosen stands for a cancelled dialog.
        page.setFileChooser([this](bool) {
            ++asked;
            return chosen;
        });
    }
    QString path(const char* name) const { return dir.filePath(QLatin1String(name)); }
    QString settings() const { return layoutFilePath(dir.path()); }
    // The buttons are found by object name, so the test breaks if they are renamed.
    void click(const char* name) const { page.findChild<QToolButton*>(QLatin1String(name))->click(); }
};

} // namespace

class TestLayoutFiles : public QObject {
    Q_OBJECT
private slots:
    void saveAsWritesAWholeNewFile();
    void saveAsIntoAnExistingFileKeepsItsLines();
    void loadFillsTheCaptionsAndOnlySaveWrites();
    void loadRefusesWhatIsNoLayout_data();
    void loadRefusesWhatIsNoLayout();
    void buttonsStandClearOfThePage();
};

void TestLayoutFiles::saveAsWritesAWholeNewFile()
{
    Fixture f;
    const QByteArray original = readAll(f.settings());
    // Entry 0 is TARIH and entry 42 is RAPOR_SAYFASI; the rest keep their defaults.
    f.page.setPosition(0, QStringLiteral("4 | 437"));
    f.page.setPosition(42, QStringLiteral("12 | 8"));
    f.chosen = f.path("ikinci_form.ini");
    f.click("FARKLI_KAYDET");
    QCOMPARE(f.asked, 1);
    QByteArray expected = defaultLayoutFile();
    expected.replace("TARIH=16 | 400\r\n", "TARIH=4 | 437\r\n");
    expected.replace("RAPOR_SAYFASI=10 | 10\r\n", "RAPOR_SAYFASI=12 | 8\r\n");
    // A new file holds the whole default layout with only the two changed lines, byte for byte,
    // CRLF endings included.
    QCOMPARE(readAll(f.chosen), expected);
    // The last line stays RAPORSAYFASI, a separate key from RAPOR_SAYFASI, and Save As leaves it
    // unchanged.
    QVERIFY(readAll(f.chosen).endsWith("RAPORSAYFASI=10 | 10\r\n"));
    // Save As never touches the program's own settings file, and it shows no message.
    QCOMPARE(readAll(f.settings()), original);
    QVERIFY(f.fakes.boxes.shown.isEmpty());
}

void TestLayoutFiles::saveAsIntoAnExistingFileKeepsItsLines()
{
    Fixture f;
    f.chosen = f.path("bayi.ini");
    QByteArray existing = defaultLayoutFile();
    // The existing file lacks KDV and has a different comment line, so the test shows which lines
    // are kept and which are added.
    existing.replace("KDV=416 | 398\r\n", "");
    existing.replace("; FATURA YAZICI AYARLARI", "; Bayi: Yesiltepe subesi");
    writeAll(f.chosen, existing);
    f.page.setPosition(0, QStringLiteral("20|300"));
    f.click("FARKLI_KAYDET");
    QByteArray expected = existing;
    // The key is rewritten in place with the caption exactly as typed, spaces and all.
    expected.replace("TARIH=16 | 400\r\n", "TARIH=20|300\r\n");
    // The missing key joins the end of its section.
    expected.replace("RAPOR_SAYFASI=10 | 10\r\nRAPORSAYFASI=10 | 10\r\n",
                     "RAPOR_SAYFASI=10 | 10\r\nRAPORSAYFASI=10 | 10\r\nKDV=416 | 398\r\n");
    QCOMPARE(readAll(f.chosen), expected);
}

void TestLayoutFiles::loadFillsTheCaptionsAndOnlySaveWrites()
{
    Fixture f;
    const QByteArray original = readAll(f.settings());
    QSignalSpy replaced(&f.page, &LayoutPage::layoutReplaced);
    f.chosen = f.path("eski_form.ini");
    // A hand-written file: spaces around key and value are trimmed, a malformed value such as
    // "abc|7" is taken as it stands, and an empty value stays empty.
    writeAll(f.chosen, "; el yapimi\r\n[fature_ayar]\r\nTARIH = 20 | 300 \r\nSAYIN1=abc|7\r\nYEKUN=\r\n");
    // Loading replaces only the captions; the check boxes keep their state.
    f.page.checkBox(0)->setChecked(true);
    f.click("YUKLE");
    QVERIFY(f.fakes.boxes.shown.isEmpty());
    QCOMPARE(replaced.size(), 1);
    QCOMPARE(f.page.position(0), QStringLiteral("20 | 300"));
    QCOMPARE(f.page.position(1), QStringLiteral("abc|7"));
    QCOMPARE(f.page.position(38), QString());              // present and empty stays empty
    // A key absent from the file falls back to "0 | 0", while the page margins fall back to "10 |
    // 10".
    QCOMPARE(f.page.position(2), QStringLiteral("0 | 0")); // absent: the fallback
    QCOMPARE(f.page.position(42), QStringLiteral("10 | 10"));
    QVERIFY(f.page.checkBox(0)->isChecked());
    // Loading reads without writing; only SaveLayout below writes the loaded captions, including
    // the fallbacks, to the settings file.
    QCOMPARE(readAll(f.settings()), original);

    f.page.SaveLayout(f.dir.path());
    const QByteArray saved = readAll(f.settings());
    QVERIFY(saved.contains("\r\nTARIH=20 | 300\r\n"));
    QVERIFY(saved.contains("\r\nSAYIN2=0 | 0\r\n"));
    QVERIFY(saved.endsWith("RAPORSAYFASI=10 | 10\r\n"));
}

void TestLayoutFiles::loadRefusesWhatIsNoLayout_data()
{
    // A null array means the file is not written at all, while an empty but non-null array makes
    // an empty file.
    QTest::addColumn<QByteArray>("bytes"); // null: no file at all
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QByteArray() << "\nAYAR DOSYASI BULUNAMADI";
    QTest::newRow("printer corrections") << QByteArray("[PDF]\r\nKAYMA_X_MM=2.0\r\n")
                                         << "\nBU DOSYADA FATURA AYARLARI YOK";
    QTest::newRow("empty file") << QByteArray("") << "\nBU DOSYADA FATURA AYARLARI YOK";
    // 2 << 20 bytes is 2 MiB; the too-large message is expected for this size.
    QTest::newRow("two megabytes") << QByteArray(2 << 20, 'x')
                                   << "\nBU DOSYA BİR FATURA AYAR DOSYASI OLAMAYACAK KADAR BÜYÜK";
}

void TestLayoutFiles::loadRefusesWhatIsNoLayout()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    Fixture f;
    f.chosen = f.path("baska.ini");
    if (!bytes.isNull())
        writeAll(f.chosen, bytes);
    const LayoutCaptions before = f.page.positions();
    f.click("YUKLE");
    QCOMPARE(f.fakes.boxes.shown.size(), 1);
    // The messages start with a newline; the check only compares the start, so more text may
    // follow.
    QVERIFY2(f.fakes.boxes.shown[0].text.startsWith(message), qPrintable(f.fakes.boxes.shown[0].text));
    // A refused load keeps every caption as it was.
    QCOMPARE(f.page.positions(), before);
}

void TestLayoutFiles::buttonsStandClearOfThePage()
{
    Fixture f;
    f.page.show();
    for (const char* name : {"FARKLI_KAYDET", "YUKLE"}) {
        QToolButton* button = f.page.findChild<QToolButton*>(QLatin1String(name));
        QVERIFY(button);
        // The buttons take no focus, lie inside the page and overlap no visible widget on it.
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QVERIFY(f.page.rect().contains(button->geometry()));
        for (QWidget* other : f.page.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != button && other->isVisible())
                QVERIFY2(!other->geometry().intersects(button->geometry()), qPrintable(other->objectName()));
    }
    // Without a file chosen nothing happens.
    f.chosen.clear();
    const QByteArray original = readAll(f.settings());
    f.click("FARKLI_KAYDET");
    f.click("YUKLE");
    QCOMPARE(f.asked, 2);
    QVERIFY(f.fakes.boxes.shown.isEmpty());
    QCOMPARE(readAll(f.settings()), original);
}

QTEST_MAIN(TestLayoutFiles)
#include "tst_layoutfiles.moc"
