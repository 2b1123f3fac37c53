/*
 * Drives LayoutPage through Qt Test. It checks the check boxes whose captions hold "top | left"
 * positions: their names, hints, geometry and paint, the tab order, reading a settings file,
 * nudging ticked boxes by the step field, and saving. Fixture builds the page on a fresh temporary
 * folder, writes the default settings file there, loads it and shows the page, so tests that type
 * or tab have a window to focus. Message boxes the page raises are recorded in fakes.boxes.shown
 * and read back. Tests that make no Fixture build a bare page on an empty folder path and never
 * load it.
 */
#include "FakePlatform.h"
#include "LayoutPage.h"
#include "SpinEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace fatura;

namespace {

// Returns a marker instead of nothing when the file cannot be opened, so an unreadable file shows
// up as "<unreadable>" in the failure message.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// The order in which the page creates its 43 check boxes, which is both the order findChildren
// returns them and the tab order. A6 comes right after A4 and before A5; the rest run A7 to A43 in
// number order.
QStringList creationOrderNames()
{
    QStringList names{"A1", "A2", "A3", "A4", "A6", "A5"};
    for (int n = 7; n <= 43; ++n)
        names << QStringLiteral("A%1").arg(n);
    return names;
}

// A page shown as its own window, as the main window would show it, on a fresh folder that
// holds the default settings file.
struct Fixture {
    // Declared before page, so the folder already exists when page's initialiser reads its path.
    // Members are built in declaration order, and fakes is likewise in place before the page and
    // outlives it.
    QTemporaryDir dir;
    testing::FakePlatform fakes;
    LayoutPage page{dir.path() + "/"};

    Fixture()
    {
        // Runs after page is built, so the page was created before any settings file existed. The
        // default file must be written before LoadLayout reads it from the folder.
        EnsureLayoutFile(dir.path());
        page.LoadLayout(dir.path());
        // Showing and activating gives the focus and key tests a real window. Tests that depend on
        // it still wait with qWaitForWindowActive, since activation is asynchronous.
        page.show();
        page.activateWindow();
    }
    QCheckBox* box(const char* name) const { return page.findChild<QCheckBox*>(QLatin1String(name)); }
    QToolButton* button(const char* name) const { return page.findChild<QToolButton*>(QLatin1String(name)); }
    void click(const char* name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
    // Replaces the step field's text as a user would: focus, select all, then type, so the old
    // value does not join the new digits. An empty text becomes a Backspace over the selection,
    // which leaves the field blank.
    void typeStep(const QString& text) const
    {
        QLineEdit* edit = page.stepField()->lineEdit();
        edit->setFocus();
        edit->selectAll();
        if (text.isEmpty())
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::keyClicks(edit, text);
    }
};

// The colour covering most of a widget as it paints itself.
QColor dominantColour(QWidget* widget)
{
    // Counts every pixel of the widget's own rendering with alpha forced opaque, so pixels that
    // differ only in alpha count as one colour. The colour with the highest count wins; in a tie,
    // the first one the hash yields wins.
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            best = it.key();
            most = it.value();
        }
    return QColor(best);
}

} // namespace

class TestLayoutPage : public QObject {
    Q_OBJECT
private slots:
    // Tooltip animation is turned off for every test in the run.
    void initTestCase() { QApplication::setEffectEnabled(Qt::UI_AnimateTooltip, false); }

    void boxesCarryNameHintAndStartingCaption();
    void boxesStandApartInsideThePage();
    void tabVisitsBoxesInCreationOrderSkippingStep();
    void paintedColours_data();
    void paintedColours();
    void loadFillsCaptionsAsRead();

    void nudgeButtonsMoveTickedBoxes_data();
    void nudgeButtonsMoveTickedBoxes();
    void stepOfTenMovesTheQuantityColumnTogether();
    void checkAllMovesEveryFieldAndTheMargin();
    void typedStepBeyondLimitsIsBroughtIn_data();
    void typedStepBeyondLimitsIsBroughtIn();

    void saveWritesEveryCaptionTickedOrNot();
    void saveFailureIsShownAndCaptionsStay();
    void toolbarKeepsFocusAndShowsHints();
    void sampleAndBackAreSignalled();
};

void TestLayoutPage::boxesCarryNameHintAndStartingCaption()
{
    // A bare page on an empty folder path that is never loaded, showing what the constructor alone
    // sets up.
    LayoutPage page(QString{});
    const QList<QCheckBox*> boxes = page.findChildren<QCheckBox*>();
    QStringList names;
    for (QCheckBox* b : boxes)
        names << b->objectName();
    // findChildren lists children in the order they were added, so this pins the creation order.
    QCOMPARE(names, creationOrderNames());

    // Each kLayoutTable entry maps checkBox(i) to a box with that object name and the entry's key
    // as hint. Before any load, each caption is "0 | 0" and no box is ticked.
    for (int i = 0; i < kLayoutEntries; ++i) {
        QCheckBox* b = page.checkBox(i);
        QCOMPARE(b->objectName(), QLatin1String(kLayoutTable[i].checkBox));
        QCOMPARE(b->toolTip(), QLatin1String(kLayoutTable[i].key));
        QCOMPARE(b->text(), QStringLiteral("0 | 0"));
        QVERIFY(!b->isChecked());
    }
    // Checked by name as well, since A5 and A6 are the two boxes created out of number order.
    QCOMPARE(page.findChild<QCheckBox*>("A5")->toolTip(), QStringLiteral("VERGIDAIRESI"));
    QCOMPARE(page.findChild<QCheckBox*>("A6")->toolTip(), QStringLiteral("VERGIHESAPNO"));
}

void TestLayoutPage::boxesStandApartInsideThePage()
{
    LayoutPage page(QString{});
    // The page has a fixed size of 466 x 472.
    QCOMPARE(page.size(), QSize(466, 472));
    const QRect area = page.rect();
    for (int i = 0; i < kLayoutEntries; ++i) {
        const QRect r = page.checkBox(i)->geometry();
        // Each box lies wholly inside the page, below its top 31 pixels, and is 15 high. The inner
        // loop checks each pair once, so 43 boxes make 903 overlap checks.
        QVERIFY2(area.contains(r) && r.top() > 31 && r.height() == 15, kLayoutTable[i].checkBox);
        for (int j = i + 1; j < kLayoutEntries; ++j)
            QVERIFY2(!r.intersects(page.checkBox(j)->geometry()),
                     qPrintable(
                         QStringLiteral("%1 overlaps %2").arg(kLayoutTable[i].checkBox, kLayoutTable[j].checkBox)));
    }
    // Item rows line up: row n of every column shares a top.
    for (int row = 0; row < 8; ++row) {
        // The item grid is four columns of eight rows, A7 to A38, with the box at A(7 + row +
        // 8·column). Row tops step by 17 from 174, so row 7 sits at 293; for example, row 2 of
        // column 3 is A33 at top 208.
        const int top = page.findChild<QCheckBox*>(QStringLiteral("A%1").arg(7 + row))->y();
        QCOMPARE(top, 174 + 17 * row);
        for (int column = 1; column < 4; ++column)
            QCOMPARE(page.findChild<QCheckBox*>(QStringLiteral("A%1").arg(7 + row + 8 * column))->y(), top);
    }
    // Exact rectangles for the two boxes created out of order and for the last box.
    QCOMPARE(page.findChild<QCheckBox*>("A5")->geometry(), QRect(104, 123, 140, 15));
    QCOMPARE(page.findChild<QCheckBox*>("A6")->geometry(), QRect(336, 123, 116, 15));
    QCOMPARE(page.findChild<QCheckBox*>("A43")->geometry(), QRect(107, 341, 86, 15));
}

void TestLayoutPage::paintedColours_data()
{
    QTest::addColumn<QString>("caption"); // label text or check box name; empty: the page itself
    QTest::addColumn<QColor>("colour");
    // Captions, column heads and check boxes each share one colour.
    const QColor caption(192, 172, 135), head(88, 184, 126), box(228, 224, 201);
    QTest::newRow("page") << QString() << QColor(220, 215, 186);
    QTest::newRow("caption FATURA TARİHİ") << "FATURA TARİHİ" << caption;
    QTest::newRow("caption MİKTARI") << "MİKTARI" << caption;
    // Labels are matched by exact text, so this row keeps the trailing space of "RAPOR SAYFASI ".
    QTest::newRow("caption RAPOR SAYFASI") << "RAPOR SAYFASI " << caption;
    QTest::newRow("head FİYATI") << "FİYATI" << head;
    QTest::newRow("head TUTARI") << "TUTARI" << head;
    QTest::newRow("note") << " NOT: Üst-Alt Kenar Boşluk | Sağ - Sol Kenar Boşluk " << QColor(0, 128, 0);
    for (const char* name : {"A1", "A2", "A6", "A7", "A30", "A41", "A42", "A43"})
        QTest::newRow(qPrintable(QStringLiteral("check box %1").arg(QLatin1String(name))))
            << QString::fromLatin1(name) << box;
}

void TestLayoutPage::paintedColours()
{
    QFETCH(QString, caption);
    QFETCH(QColor, colour);
    LayoutPage page(QString{});
    QWidget* widget = &page;
    // First looks up a check box by object name, then lets any label whose text equals caption
    // take its place. An empty caption keeps the page itself.
    if (!caption.isEmpty()) {
        widget = page.findChild<QCheckBox*>(caption);
        for (QLabel* label : page.findChildren<QLabel*>())
            if (label->text() == caption)
                widget = label;
    }
    // Fails with the caption in the message when neither a box nor a label was found.
    QVERIFY2(widget, qPrintable(caption));
    QCOMPARE(dominantColour(widget), colour);
}

void TestLayoutPage::tabVisitsBoxesInCreationOrderSkippingStep()
{
    Fixture f;
    // Key clicks go to the focus widget, which the test can rely on only once the window is
    // active.
    QVERIFY(QTest::qWaitForWindowActive(&f.page));
    f.box("A1")->setFocus();
    QStringList visited{QApplication::focusWidget()->objectName()};
    // 43 Tab presses from A1 must visit every box once and wrap back to A1. That gives 44 names,
    // so focus landing on the step field or any other widget breaks the match.
    for (int i = 0; i < kLayoutEntries; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, creationOrderNames() << "A1");
}

void TestLayoutPage::loadFillsCaptionsAsRead()
{
    QTemporaryDir dir;
    QFile file(dir.filePath("fatura_ayar.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Section FATURE_AYAR with CRLF line ends, a key with an empty value and a position written
    // without spaces. Every other key is absent.
    file.write("[FATURE_AYAR]\r\nKDV=\r\nTARIH=5|6\r\n");
    file.close();

    LayoutPage page(dir.path());
    page.LoadLayout(dir.path());
    // A40's caption takes the empty value as it stands rather than a default.
    QCOMPARE(page.findChild<QCheckBox*>("A40")->text(), QString());
    // Values are taken as written: "5|6" is not reformatted to "5 | 6".
    QCOMPARE(page.position(0), QStringLiteral("5|6"));
    // A key missing from the file gives "0 | 0", while the page-margin entry falls back to "10 |
    // 10".
    QCOMPARE(page.position(1), QStringLiteral("0 | 0"));
    QCOMPARE(page.position(kPageMarginsEntry), QStringLiteral("10 | 10"));
}

void TestLayoutPage::nudgeButtonsMoveTickedBoxes_data()
{
    QTest::addColumn<QByteArray>("button");
    QTest::addColumn<QString>("a1");
    // A1 starts at "16 | 400" in the default file, as the four rows show. UST and ALT change the
    // first number, the top, by the default step of 1; SOL and SAG change the second number, the
    // left.
    QTest::newRow("UST moves up") << QByteArray("UST") << "15 | 400";
    QTest::newRow("ALT moves down") << QByteArray("ALT") << "17 | 400";
    QTest::newRow("SOL moves left") << QByteArray("SOL") << "16 | 399";
    QTest::newRow("SAG moves right") << QByteArray("SAG") << "16 | 401";
}

void TestLayoutPage::nudgeButtonsMoveTickedBoxes()
{
    QFETCH(QByteArray, button);
    Fixture f;
    f.box("A1")->setChecked(true);
    // A2 stays unticked with its caption in the unspaced form. The nudge must leave it untouched,
    // not even reformatted.
    f.box("A2")->setText("40|32");
    f.click(button.constData());
    // A moved caption is rewritten in the spaced "top | left" form.
    QTEST(f.box("A1")->text(), "a1");
    QCOMPARE(f.box("A2")->text(), QStringLiteral("40|32"));
    QVERIFY(f.box("A1")->isChecked());
    // Nudging changes captions only; the settings file keeps its default contents until a save.
    QCOMPARE(readAll(f.dir.filePath("fatura_ayar.ini")), defaultLayoutFile());
}

void TestLayoutPage::stepOfTenMovesTheQuantityColumnTogether()
{
    Fixture f;
    const LayoutCaptions before = f.page.positions();
    // Captions before the move, compared entry by entry afterwards.
    for (int n = 7; n <= 14; ++n)
        f.page.findChild<QCheckBox*>(QStringLiteral("A%1").arg(n))->setChecked(true);
    // A step of 10 moves all eight ticked boxes, A7 to A14, down together.
    f.typeStep("10");
    f.click("ALT");
    for (int i = 0; i < kLayoutEntries; ++i) {
        // Entries 6 to 13 are the ticked column: their top is the table default plus 10 and their
        // left stays 32. Every other entry keeps its earlier caption.
        const bool quantity = i >= 6 && i < 14;
        const QString expected = quantity ? QStringLiteral("%1 | 32").arg(kLayoutTable[i].defaultTop + 10) : before[i];
        QCOMPARE(f.page.position(i), expected);
    }
}

void TestLayoutPage::checkAllMovesEveryFieldAndTheMargin()
{
    Fixture f;
    // TUMUNU_ONAYLA ticks every box, A43 included, so one ALT moves each entry down by 1 from its
    // table default.
    f.click("TUMUNU_ONAYLA");
    f.click("ALT");
    for (int i = 0; i < kLayoutEntries; ++i) {
        QVERIFY(f.page.checkBox(i)->isChecked());
        QCOMPARE(f.page.position(i),
                 QStringLiteral("%1 | %2").arg(kLayoutTable[i].defaultTop + 1).arg(kLayoutTable[i].defaultLeft));
    }
    // A43 ends at "11 | 10".
    QCOMPARE(f.box("A43")->text(), QStringLiteral("11 | 10"));

    // SECIMLERI_TEMIZLE unticks every box, after which ALT moves nothing and A43 keeps "11 | 10".
    f.click("SECIMLERI_TEMIZLE");
    f.click("ALT");
    for (int i = 0; i < kLayoutEntries; ++i)
        QVERIFY(!f.page.checkBox(i)->isChecked());
    QCOMPARE(f.box("A43")->text(), QStringLiteral("11 | 10"));
}

void TestLayoutPage::typedStepBeyondLimitsIsBroughtIn_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("a1");
    // The step is clamped to 0 ... 255 when used. 300, 256 and 255 all move A1's left from 400 to
    // 655; -7 and an empty field count as 0 and leave it at 400.
    QTest::newRow("above the upper limit uses 255") << "300"
                                                    << "16 | 655";
    QTest::newRow("just above uses 255") << "256"
                                         << "16 | 655";
    QTest::newRow("upper limit itself") << "255"
                                        << "16 | 655";
    QTest::newRow("negative uses 0") << "-7"
                                     << "16 | 400";
    QTest::newRow("empty counts as 0") << ""
                                       << "16 | 400";
}

void TestLayoutPage::typedStepBeyondLimitsIsBroughtIn()
{
    QFETCH(QString, typed);
    Fixture f;
    QVERIFY(QTest::qWaitForWindowActive(&f.page));
    f.box("A1")->setChecked(true);
    // The caption is set unspaced, so even a step of 0 shows as the rewrite to "16 | 400".
    f.box("A1")->setText("16|400");
    f.typeStep(typed);
    // The field keeps whatever was typed, in range or not; clamping happens only when a button
    // uses the step.
    QCOMPARE(f.page.stepField()->text(), typed);
    f.click("SAG");
    QTEST(f.box("A1")->text(), "a1");
    // The button took no focus, so the field was not left and still shows what was typed.
    QCOMPARE(QApplication::focusWidget(), f.page.stepField()->lineEdit());
    QCOMPARE(f.page.stepField()->text(), typed);
}

void TestLayoutPage::saveWritesEveryCaptionTickedOrNot()
{
    Fixture f;
    f.box("A6")->setChecked(true);
    f.click("SAG");
    // A42 stays unticked, and the save must still write its caption.
    f.box("A42")->setText(QString::fromUtf8("Ş | 1"));
    f.click("AYARLARI_KAYDET");

    QByteArray expected = defaultLayoutFile();
    // Only the ticked A6 moved, one to the right, under its key VERGIHESAPNO.
    expected.replace("VERGIHESAPNO=120 | 344", "VERGIHESAPNO=120 | 345");
    // Ş is written as the single byte 0xDE, so the file is stored in a one-byte encoding, not
    // UTF-8.
    expected.replace("YALNIZ=488 | 32", "YALNIZ=\xde | 1");
    QCOMPARE(readAll(f.dir.filePath("fatura_ayar.ini")), expected);
    // A successful save raises no message box.
    QVERIFY(f.fakes.boxes.shown.isEmpty());
}

void TestLayoutPage::saveFailureIsShownAndCaptionsStay()
{
    Fixture f;
    const QString path = f.dir.filePath("fatura_ayar.ini");
    // Read-only permissions make the save's write fail.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    f.box("A1")->setText("1 | 2");
    f.click("AYARLARI_KAYDET");

    QCOMPARE(f.fakes.boxes.shown.size(), 1);
    QCOMPARE(f.fakes.boxes.shown[0].kind, testing::ShownBox::Error);
    // One error box names the full path. The captions keep their unsaved values and the file its
    // default contents.
    QCOMPARE(f.fakes.boxes.shown[0].text, QStringLiteral("Unable to write to %1.").arg(path));
    QCOMPARE(f.box("A1")->text(), QStringLiteral("1 | 2"));
    QCOMPARE(readAll(path), defaultLayoutFile());
}

void TestLayoutPage::toolbarKeepsFocusAndShowsHints()
{
    Fixture f;
    // Each toolbar button's expected hint, as UTF-8 text.
    const QList<QPair<const char*, const char*>> hints{
        {"TUMUNU_ONAYLA", "Tümünü Onayla"},     {"SECIMLERI_TEMIZLE", "Seçimleri Temizle"},
        {"AYARLARI_KAYDET", "Ayarları Kaydet"}, {"ORNEK_RAPOR", "Ayarlara Dayanılarak Örnek Bir Rapor Hazırlar."},
        {"UST", "Üste Kaydır -  ( ? |  x )"},   {"ALT", "Aşağı Kaydır +  ( ? |  x )"},
        {"SOL", "Sola Kaydır -  ( x |  ? )"},   {"SAG", "Sağa Kaydır +  ( x |  ? )"},
    };
    for (const auto& [name, hint] : hints)
        QCOMPARE(f.button(name)->toolTip(), QString::fromUtf8(hint));
    QCOMPARE(f.button("ORNEK_RAPOR")->text(), QStringLiteral("Örnek Rapor Göster"));
    QCOMPARE(f.button("GERI_DON")->text(), QStringLiteral("Geri Dön"));

    QVERIFY(QTest::qWaitForWindowActive(&f.page));
    f.box("A3")->setFocus();
    // Clicks every tool button on the page in turn while A3 has focus; none may take the focus
    // away.
    for (QToolButton* b : f.page.findChildren<QToolButton*>()) {
        // The step field's own buttons belong to it and are left out.
        if (b->parent() == f.page.stepField())
            continue;
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), f.box("A3"));
    }
}

void TestLayoutPage::sampleAndBackAreSignalled()
{
    Fixture f;
    // Each button emits its own signal once and never the other's.
    QSignalSpy sample(&f.page, &LayoutPage::sampleRequested);
    QSignalSpy back(&f.page, &LayoutPage::backRequested);
    f.click("ORNEK_RAPOR");
    QCOMPARE(sample.count(), 1);
    QCOMPARE(back.count(), 0);
    f.click("GERI_DON");
    QCOMPARE(back.count(), 1);
    QCOMPARE(sample.count(), 1);
}

// QTEST_MAIN creates the QApplication that widgets need.
QTEST_MAIN(TestLayoutPage)
#include "tst_layoutpage.moc"
