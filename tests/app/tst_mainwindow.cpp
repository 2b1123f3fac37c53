/*
 * Tests the invoice program's main window: its fixed title, size and page stack, the tool strip
 * buttons and the bevel drawn around them, the order of the report menu, start-up (today's date,
 * focus in TARIH, layout file written or kept, a failing step ending in one error box), focus
 * movement by Enter, Shift+Enter and Ctrl+Up/Down, the answers to YENİ's question, Shift+F12
 * closing, and the links. QtTest runs init before each test, so each one gets a new FakePlatform,
 * an empty temporary program folder and a new window; cleanup destroys the window before the
 * folder and the fakes. Boxes, program starts and opened URLs are recorded by FakePlatform, and
 * tests check them there. Only tests that call showWindow run the start-up steps.
 */
#include "ActiveWindow.h"
#include "Engine.h"
#include "FakePlatform.h"
#include "InvoicePage.h"
#include "InvoiceSchema.h"
#include "LayoutFile.h"
#include "LayoutPage.h"
#include "MainWindowFixture.h"
#include "NumericEdit.h"
#include "SpinEdit.h"
#include "TextEdit.h"
#include "Tfatura_basimi.h"
#include "Tucretsiz_yazilimlar_icin_bilgi.h"
#include "TurkishLocale.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QToolButton>
#include <QtTest>
#include <memory>

using namespace fatura;
using fatura::testing::FakePlatform;
using fatura::testing::ShownBox;

class TestMainWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<FakePlatform> fakes;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<Tfatura_basimi> window;

    // findChild searches the window's children recursively by object name and returns null if none
    // matches.
    QWidget* field(const QString& name) { return window->findChild<QWidget*>(name); }
    QWidget* focused() { return QApplication::focusWidget(); }

    void showWindow() { QVERIFY(fatura::testing::showActive(*window)); }

    // A SpinEdit's typing happens in its inner line edit, so the focus is set there; focusedName
    // maps it back to the SpinEdit's name.
    void focusField(const QString& name)
    {
        QWidget* w = field(name);
        QVERIFY2(w, qPrintable(name));
        if (auto* spin = qobject_cast<SpinEdit*>(w))
            w = spin->lineEdit();
        w->setFocus(Qt::OtherFocusReason);
        // The focus arrives through the event loop, so the comparison retries until it does.
        QTRY_COMPARE(focused(), w);
    }

    QString focusedName()
    {
        QWidget* w = focused();
        if (w && qobject_cast<SpinEdit*>(w->parentWidget()))
            w = w->parentWidget();
        return w ? w->objectName() : QString();
    }

private slots:
    void initTestCase() { fatura::testing::pinTurkishLocale(); }

    void init()
    {
        fakes = std::make_unique<FakePlatform>();
        folder = std::make_unique<QTemporaryDir>();
        window = std::make_unique<Tfatura_basimi>(programFolder(*folder));
    }

    void cleanup()
    {
        window.reset();
        folder.reset();
        fakes.reset();
    }

    void windowHasItsTitleSizeAndPages()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral("VERNOLA 1.0  [ Güncelleme : 08 Ocak 2009 ]"));
        QCOMPARE(window->size(), QSize(466, 472));
        // Equal minimum and maximum sizes keep the window from being resized.
        QCOMPARE(window->minimumSize(), window->maximumSize());
        QVERIFY(!(window->windowFlags() & Qt::WindowMaximizeButtonHint));
        QStackedWidget* pages = window->pages();
        QCOMPARE(pages->objectName(), QStringLiteral("SAYFA"));
        QStringList names;
        for (int i = 0; i < pages->count(); ++i)
            names << pages->widget(i)->objectName();
        QCOMPARE(names, (QStringList{"FATURA", "AYAR", "RAPOR"}));
        QCOMPARE(window->currentPageName(), QStringLiteral("FATURA"));
    }

    void toolStripButtons_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("width");
        QTest::newRow("YENİ") << "YENİ" << 5 << 60;
        QTest::newRow("KAYDET") << "KAYDET" << 69 << 60;
        QTest::newRow("BUL") << "BUL" << 133 << 60;
        QTest::newRow("RAPOR") << "RAPOR" << 212 << 76;
        QTest::newRow("RAPOR AYARLARI") << "RAPOR AYARLARI" << 295 << 117;
        QTest::newRow("????") << "????" << 417 << 43;
    }
    void toolStripButtons()
    {
        QFETCH(QString, caption);
        QFETCH(int, left);
        QFETCH(int, width);
        QToolButton* b = window->toolButton(caption);
        QVERIFY(b);
        // All buttons share top 5 and height 22; only left and width differ between rows.
        QCOMPARE(b->geometry(), QRect(left, 5, width, 22));
        // With NoFocus, clicking a button does not take the keyboard focus from the field being
        // typed in.
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(b->font().bold());
    }

    void toolStripHasALoweredOuterAndARaisedInnerBevel()
    {
        auto* strip = window->findChild<QFrame*>("ARACLAR");
        QVERIFY(strip);
        QCOMPARE(strip->geometry(), QRect(0, 0, 466, 31));
        const QImage image = strip->grab().toImage();
        // The face colour must fill the strip two pixels in from the corners, inside both bevel
        // lines.
        const QColor face(0xD3, 0xCE, 0xA9);
        const auto lightness = [&image](int x, int y) { return image.pixelColor(x, y).lightness(); };
        // The last pixel row and column are taken from the grabbed image itself.
        const int right = image.width() - 1, bottom = image.height() - 1;
        QCOMPARE(image.pixelColor(2, 2), face);
        QCOMPARE(image.pixelColor(right - 2, bottom - 2), face);
        // Outer edge: shadow at the top and left, light at the bottom and right.
        QVERIFY(lightness(5, 0) < face.lightness() && lightness(0, 15) < face.lightness());
        QVERIFY(lightness(200, bottom) > face.lightness() && lightness(right, 15) > face.lightness());
        // Inner edge, one pixel in: the other way round.
        QVERIFY(lightness(5, 1) > face.lightness() && lightness(1, 15) > face.lightness());
        QVERIFY(lightness(200, bottom - 1) < face.lightness() && lightness(right - 1, 15) < face.lightness());
    }

    void reportMenuHasItsEntriesInTheirOrder()
    {
        QStringList items;
        for (QAction* a : window->reportMenu()->actions())
            items << (a->isSeparator() ? QStringLiteral("---") : a->text());
        QCOMPARE(items,
                 (QStringList{"ÖNİZLEME", "YAZDIR", "---", "Kalibrasyon Sayfası Yazdır", "Form Tasarımı…",
                              "Yazıcı Düzeltmesi…", "---", "DIŞA AKTAR…", "SATIŞ ÖZETİ", "---", "Klasör ve Yedek…"}));
        QCOMPARE(window->reportMenu()->objectName(), QStringLiteral("MNMENU"));
    }

    void startupPutsTodaysDateAndFocusesTarih()
    {
        fakes->clock.date = QDate(2026, 3, 7);
        showWindow();
        // The expected date is built with the same locale and ShortFormat, so only the date itself
        // is checked.
        QCOMPARE(window->invoicePage()->text("TARIH")->text(),
                 QLocale().toString(QDate(2026, 3, 7), QLocale::ShortFormat));
        // 'Y' is the edit mode both after start-up and after YENİ.
        QCOMPARE(window->editMode(), 'Y');
        QTRY_COMPARE(focusedName(), QStringLiteral("TARIH"));
        QVERIFY(fakes->boxes.shown.isEmpty());
    }

    void firstStartWritesTheDefaultLayoutAndLoadsIt()
    {
        showWindow();
        QFile ini(folder->filePath("fatura_ayar.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // On first start the written file must be byte for byte defaultLayoutFile(), and its first
        // position is loaded as "16 | 400".
        QCOMPARE(ini.readAll(), defaultLayoutFile());
        QCOMPARE(window->layoutPage()->position(0), QStringLiteral("16 | 400"));
        QVERIFY(fakes->boxes.shown.isEmpty());
    }

    void existingLayoutFileIsLeftAsItIs()
    {
        // An existing file with a comment and a single TARIH key; it must come back unchanged.
        const QByteArray own = "; mine\r\n[FATURE_AYAR]\r\nTARIH=1 | 2\r\n";
        QFile ini(folder->filePath("fatura_ayar.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(own);
        ini.close();
        showWindow();
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), own);
        QCOMPARE(window->layoutPage()->position(0), QStringLiteral("1 | 2"));
        // Positions the file does not name are loaded as "0 | 0".
        QCOMPARE(window->layoutPage()->position(1), QStringLiteral("0 | 0"));
    }

    void unwritableProgramFolderStopsTheStartUp()
    {
        // A folder that cannot exist: its parent is a plain file. (Tests run as root, for whom
        // permission bits would not stop the write.)
        QFile blocker(folder->filePath("not-a-folder"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The trailing slash makes the folder a prefix, so the expected message names
        // "<folder>fatura_ayar.ini".
        const QString programFolder = blocker.fileName() + QLatin1Char('/');
        window = std::make_unique<Tfatura_basimi>(programFolder);
        showWindow();
        QCOMPARE(fakes->boxes.shown.size(), 1);
        QCOMPARE(fakes->boxes.shown[0].kind, ShownBox::Error);
        QVERIFY2(fakes->boxes.shown[0].text.startsWith(
                     QStringLiteral("Cannot create file \"%1fatura_ayar.ini\". ").arg(programFolder)),
                 qPrintable(fakes->boxes.shown[0].text));
        // The failure ends start-up: no layout is loaded and no date is set, yet the window stays
        // visible.
        QCOMPARE(window->layoutPage()->position(0), QStringLiteral("0 | 0"));
        QVERIFY(window->invoicePage()->text("TARIH")->text().isEmpty());
        QVERIFY(window->isVisible());
    }

    void failingStartupStepShowsErrorAndSkipsTheRest()
    {
        // startupSteps returns the window's own list by reference, so the inserted step runs when
        // showWindow starts the window.
        auto& steps = window->startupSteps();
        const int dateStep = int(
            std::find_if(steps.begin(), steps.end(), [](const auto& s) { return s.name == "PutTodaysDate"; })
            - steps.begin());
        // The check confirms PutTodaysDate was found and is not the first step.
        QVERIFY(dateStep > 0 && dateStep < steps.size());
        // Inserted just before PutTodaysDate, the throwing step keeps the date from being set.
        steps.insert(dateStep,
                     {QStringLiteral("Broken"), [] { throw std::runtime_error("Archive cannot be opened"); }});
        showWindow();
        QCOMPARE(fakes->boxes.shown.size(), 1);
        QCOMPARE(fakes->boxes.shown[0].kind, ShownBox::Error);
        QCOMPARE(fakes->boxes.shown[0].title, applicationTitle());
        // The exception text "Archive cannot be opened" is shown with a full stop added, under the
        // application title.
        QCOMPARE(fakes->boxes.shown[0].text, QStringLiteral("Archive cannot be opened."));
        QVERIFY(window->invoicePage()->text("TARIH")->text().isEmpty());
        QVERIFY(window->isVisible());
        // After the failed start-up the fields must still take typing.
        focusField("SAYIN1");
        QTest::keyClicks(focused(), "ACME");
        QCOMPARE(window->invoicePage()->text("SAYIN1")->text(), QStringLiteral("ACME"));
    }

    void enterWalksTheTabOrder_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("to");
        // The rows cover wrapping at both ends, T1 being skipped, and ORAN, which has no tab stop,
        // wrapping back to TARIH.
        QTest::newRow("F8 wraps to TARIH") << "F8" << false << "TARIH";
        QTest::newRow("Shift+Enter TARIH back to F8") << "TARIH" << true << "F8";
        QTest::newRow("SAYIN3 to VERGIDAIRESI") << "SAYIN3" << false << "VERGIDAIRESI";
        QTest::newRow("VERGIHESAPNO to M1") << "VERGIHESAPNO" << false << "M1";
        QTest::newRow("C1 to F1") << "C1" << false << "F1";
        QTest::newRow("F1 skips T1 to M2") << "F1" << false << "M2";
        QTest::newRow("M2 back to F1") << "M2" << true << "F1";
        QTest::newRow("ORAN, no tab stop, wraps to TARIH") << "ORAN" << false << "TARIH";
    }
    void enterWalksTheTabOrder()
    {
        QFETCH(QString, from);
        QFETCH(bool, shift);
        QFETCH(QString, to);
        showWindow();
        focusField(from);
        // Shift reverses the direction of the Enter walk.
        QTest::keyClick(focused(), Qt::Key_Return, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(focusedName(), to);
    }

    void enterOnLayoutPageDoesNotMoveTheFocus()
    {
        showWindow();
        window->toolButton("RAPOR AYARLARI")->click();
        QCOMPARE(window->currentPageName(), QStringLiteral("AYAR"));
        focusField("A1");
        QTest::keyClick(focused(), Qt::Key_Return);
        // On the AYAR page Enter leaves the focus where it was.
        QCOMPARE(focusedName(), QStringLiteral("A1"));
    }

    void enterDoesNotReachTheField()
    {
        showWindow();
        focusField("SAYIN1");
        QTest::keyClicks(focused(), "AB");
        QTest::keyClick(focused(), Qt::Key_Return);
        // Enter is not typed into the field: SAYIN1 keeps "AB" and the focus moves to SAYIN2.
        QCOMPARE(window->invoicePage()->text("SAYIN1")->text(), QStringLiteral("AB"));
        QCOMPARE(focusedName(), QStringLiteral("SAYIN2"));
    }

    void upDownRings_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        // The keys are kept as int in the data column and turned back into Qt::Key when pressed.
        const int up = Qt::Key_Up, down = Qt::Key_Down;
        // Rows cover wrapping in each column, B moving into the M column of a neighbouring row,
        // the T column ringing through YEKUN, KDV and TOPLAM, and fields outside the rings not
        // moving.
        QTest::newRow("Up M1 -> M8") << "M1" << up << "M8";
        QTest::newRow("Down M8 -> M1") << "M8" << down << "M1";
        QTest::newRow("Up B3 -> M2") << "B3" << up << "M2";
        QTest::newRow("Down B8 -> M1") << "B8" << down << "M1";
        QTest::newRow("Down B1 -> M2") << "B1" << down << "M2";
        QTest::newRow("Up C1 -> C8") << "C1" << up << "C8";
        QTest::newRow("Down C4 -> C5") << "C4" << down << "C5";
        QTest::newRow("Up F1 -> F8") << "F1" << up << "F8";
        QTest::newRow("Down F8 -> F1") << "F8" << down << "F1";
        QTest::newRow("Up T1 -> TOPLAM") << "T1" << up << "TOPLAM";
        QTest::newRow("Down T8 -> YEKUN") << "T8" << down << "YEKUN";
        QTest::newRow("Down YEKUN -> KDV") << "YEKUN" << down << "KDV";
        QTest::newRow("Up YEKUN -> T8") << "YEKUN" << up << "T8";
        QTest::newRow("Down TOPLAM -> T1") << "TOPLAM" << down << "T1";
        QTest::newRow("Up KDV -> YEKUN") << "KDV" << up << "YEKUN";
        QTest::newRow("SAYIN2 stays") << "SAYIN2" << up << "SAYIN2";
        QTest::newRow("YALNIZ stays") << "YALNIZ" << down << "YALNIZ";
    }
    void upDownRings()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        showWindow();
        focusField(from);
        // Up and Down move the focus only together with Ctrl.
        QTest::keyClick(focused(), Qt::Key(key), Qt::ControlModifier);
        QCOMPARE(focusedName(), to);
    }

    void newInvoiceAnsweredYesClearsAllButTheRate()
    {
        fakes->clock.date = QDate(2026, 12, 1);
        showWindow();
        InvoicePage* page = window->invoicePage();
        page->text("SAYIN1")->setText("MÜŞTERİ");
        page->text("C3")->setText("Vida");
        page->number("F3")->setValue(12.5L);
        page->number("TOPLAM")->setValue(99);
        page->text("TARIH")->setText("x");
        // A rate of 8 must survive YENİ while every other field is cleared.
        page->rate()->setValue(8);
        focusField("C3");
        fakes->boxes.answers = {MessageBoxes::Answer::Yes};
        window->toolButton("YENİ")->click();
        QCOMPARE(fakes->boxes.shown.size(), 1);
        QCOMPARE(fakes->boxes.shown[0].kind, ShownBox::Ask);
        QCOMPARE(fakes->boxes.shown[0].text,
                 QStringLiteral("\r\nYENİ KAYDA GEÇİLECEK.\r\n\r\nEKRANDAKİ BİLGİLER SİLİNECEK."));
        QVERIFY(page->text("SAYIN1")->text().isEmpty());
        QVERIFY(page->text("C3")->text().isEmpty());
        QCOMPARE(double(page->number("F3")->storedValue()), 0.0);
        QCOMPARE(double(page->number("TOPLAM")->storedValue()), 0.0);
        // TARIH held "x" before; YENİ puts today's date back.
        QCOMPARE(page->text("TARIH")->text(), QLocale().toString(QDate(2026, 12, 1), QLocale::ShortFormat));
        QCOMPARE(page->rate()->value(), 8);
        QCOMPARE(focusedName(), QStringLiteral("TARIH"));
        QCOMPARE(window->editMode(), 'Y');
    }

    void newInvoiceAnsweredNoChangesNothing()
    {
        showWindow();
        InvoicePage* page = window->invoicePage();
        page->text("SAYIN1")->setText("MÜŞTERİ");
        page->number("M1")->setValue(3);
        focusField("C2");
        // No keeps the page as it was, including the focus in C2.
        fakes->boxes.answers = {MessageBoxes::Answer::No};
        window->toolButton("YENİ")->click();
        QCOMPARE(page->text("SAYIN1")->text(), QStringLiteral("MÜŞTERİ"));
        QCOMPARE(double(page->number("M1")->storedValue()), 3.0);
        QCOMPARE(focusedName(), QStringLiteral("C2"));
    }

    void newInvoiceBoxClosedCountsAsYes()
    {
        showWindow();
        window->invoicePage()->text("SAYIN2")->setText("x");
        // With no answer scripted the box counts as closed, and the page is cleared as after Yes.
        window->toolButton("YENİ")->click(); // no scripted answer: the box was closed
        QVERIFY(window->invoicePage()->text("SAYIN2")->text().isEmpty());
    }

    void f12ClosesOnEveryPage_data()
    {
        QTest::addColumn<QString>("page");
        QTest::newRow("invoice page") << "FATURA";
        QTest::newRow("layout page") << "AYAR";
    }
    void f12ClosesOnEveryPage()
    {
        QFETCH(QString, page);
        showWindow();
        window->invoicePage()->text("SAYIN1")->setText("unsaved");
        window->showPage(page);
        // On FATURA the key goes to a field; on AYAR it goes to the page widget itself.
        QWidget* target = page == "FATURA" ? field("SAYIN1") : window->pages()->currentWidget();
        target->setFocus();
        // Shift+F12 closes the window at once, without asking about the unsaved text.
        QTest::keyClick(target, Qt::Key_F12, Qt::ShiftModifier);
        QVERIFY(!window->isVisible());
        QVERIFY(fakes->boxes.shown.isEmpty());
    }

    void aboutMissingShowsTheErrorBox()
    {
        showWindow();
        window->toolButton("????")->click();
        QCOMPARE(fakes->boxes.shown.size(), 1);
        QCOMPARE(fakes->boxes.shown[0].kind, ShownBox::Error);
        QCOMPARE(fakes->boxes.shown[0].title, QStringLiteral("Error"));
        // The box names the missing about.exe and does not start anything.
        QCOMPARE(fakes->boxes.shown[0].text, QStringLiteral("\r\nDosya bulunamadı.\r\n\r\nabout.exe"));
        QVERIFY(fakes->shell.started.isEmpty());
    }

    void aboutPresentIsStartedWithTheProgramName()
    {
        // An empty file is enough; only its presence is checked before it is started.
        QFile about(folder->filePath("about.exe"));
        QVERIFY(about.open(QIODevice::WriteOnly));
        about.close();
        showWindow();
        window->toolButton("????")->click();
        QVERIFY(fakes->boxes.shown.isEmpty());
        // Each start is recorded as the program path and its argument joined by "|"; here the
        // argument is "fatura".
        QCOMPARE(fakes->shell.started, QStringList{folder->filePath("about.exe") + "|fatura"});
    }

    void informationLinkShowsTheWindowOnce()
    {
        Tucretsiz_yazilimlar_icin_bilgi info;
        // The information window is passed in, so the test can count how often it loads its text.
        window->setInformationWindow(&info);
        showWindow();
        auto* link = window->findChild<QLabel*>("BILGI");
        QVERIFY(link);
        QTest::mouseClick(link, Qt::LeftButton);
        QTRY_VERIFY(info.isVisible());
        QCOMPARE(info.windowTitle(), QStringLiteral("Bilgi:"));
        // The first click loads the text once; a click while the window is visible does not reload
        // it, but one after hide does, making two loads.
        QCOMPARE(info.loadCount(), 1);
        QVERIFY(info.view()->toPlainText().contains(QStringLiteral("Ücretsiz")));
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(info.loadCount(), 1);
        info.hide();
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(info.loadCount(), 2);
    }

    void webLinksOpenInTheBrowser()
    {
        showWindow();
        QTest::mouseClick(window->findChild<QLabel*>("ADRES"), Qt::LeftButton);
        QTest::mouseClick(window->findChild<QLabel*>("UCRETLI"), Qt::LeftButton);
        // Two links open two URLs, and the second must differ from the first.
        QCOMPARE(fakes->shell.urls.size(), 2);
        QVERIFY(fakes->shell.urls[0].startsWith("https://"));
        QVERIFY(fakes->shell.urls[1] != fakes->shell.urls[0]);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
