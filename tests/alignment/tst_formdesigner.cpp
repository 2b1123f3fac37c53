// The form designer on a real settings page: drags and arrow keys change exactly the caption of
// the field moved, in whole report pixels (millimetres for the band), undo and redo restore them,
// the status line shows the position both ways, and only the page's own save writes the file.
#include "ActiveWindow.h"
#include "DesignerSheet.h"
#include "FakePlatform.h"
#include "FormDesigner.h"
#include "Ink.h"
#include "LayoutPage.h"
#include "LayoutTable.h"
#include "SpinEdit.h"
#include "TurkishLocale.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

using namespace fatura;
using namespace fatura::alignment;

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Fixture {
    QTemporaryDir dir;
    testing::FakePlatform fakes;
    LayoutPage page{dir.path() + "/"};
    FormDesigner designer{page, 96, nullptr};
    LayoutCaptions loaded;

    Fixture()
    {
        EnsureLayoutFile(dir.path());
        page.LoadLayout(dir.path());
        loaded = page.positions();
        testing::showActive(designer);
        designer.sheet()->refresh();
    }
    DesignerSheet& sheet() const { return *designer.sheet(); }
    void drag(int entry, QPoint by) const
    {
        const QPoint from = sheet().entryRect(entry).topLeft().toPoint() + QPoint(4, 4);
        QTest::mousePress(&sheet(), Qt::LeftButton, {}, from);
        QTest::mouseMove(&sheet(), from + by / 2);
        QTest::mouseMove(&sheet(), from + by);
        QTest::mouseRelease(&sheet(), Qt::LeftButton, {}, from + by);
    }
    // Every caption but entry's is as loaded.
    bool othersUnchanged(int entry) const
    {
        const LayoutCaptions now = page.positions();
        for (int i = 0; i < kLayoutEntries; ++i)
            if (i != entry && now[std::size_t(i)] != loaded[std::size_t(i)])
                return false;
        return true;
    }
};

} // namespace

class TestFormDesigner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testing::pinTurkishLocale(); }
    void dragMovesOneCaptionInWholeUnits_data();
    void dragMovesOneCaptionInWholeUnits();
    void arrowKeysMoveByThePageStepAndUndoRestores();
    void onlyThePageSaveWritesTheFile();
    void sheetIsPaintedWithTheSampleTexts();
    void opensFittingThePageAndZoomsInSteps();
};

void TestFormDesigner::dragMovesOneCaptionInWholeUnits_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("entry");
    QTest::addColumn<QPoint>("by"); // widget pixels
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("status");
    // One report pixel is one pixel at 100 %, two at 200 %.
    QTest::newRow("date by +37, -12 at 100 %") << 100.0 << 0 << QPoint(37, -12) << "4 | 437"
                                               << "TARIH: 4 | 437 px — soldan 125,62 mm, üstten 11,06 mm";
    QTest::newRow("date by +37, -12 at 200 %") << 200.0 << 0 << QPoint(74, -24) << "4 | 437"
                                               << "TARIH: 4 | 437 px — soldan 125,62 mm, üstten 11,06 mm";
    QTest::newRow("subtotal at 50 %, half pixels round") << 50.0 << 38 << QPoint(-10, 5) << "402 | 378"
                                                         << "YEKUN: 402 | 378 px — soldan 110,01 mm, üstten 116,36 mm";
    // The band moves by whole millimetres: 96 / 25.4 pixels each at 100 %.
    QTest::newRow("band by 3 mm right, 2 mm up") << 100.0 << int(kPageMarginsEntry) << QPoint(11, -8) << "8 | 13"
                                                 << "RAPOR_SAYFASI: 8 | 13 mm — soldan 13,00 mm, üstten 8,00 mm";
}

void TestFormDesigner::dragMovesOneCaptionInWholeUnits()
{
    QFETCH(double, zoom);
    QFETCH(int, entry);
    QFETCH(QPoint, by);
    QFETCH(QString, caption);
    QFETCH(QString, status);
    Fixture f;
    f.sheet().setZoom(zoom);
    if (entry == kPageMarginsEntry) {
        // Grab the band where no field lies: inside its corner, above and left of the first fields.
        const QPoint from = f.sheet().entryRect(entry).topLeft().toPoint() + QPoint(10, 10);
        QCOMPARE(f.sheet().entryAt(from), entry);
        QTest::mousePress(&f.sheet(), Qt::LeftButton, {}, from);
        QTest::mouseMove(&f.sheet(), from + by);
        QTest::mouseRelease(&f.sheet(), Qt::LeftButton, {}, from + by);
    } else {
        f.drag(entry, by);
    }
    QCOMPARE(f.page.position(entry), caption);
    QVERIFY(f.othersUnchanged(entry));
    QCOMPARE(f.designer.statusLine()->text(), status);
    QCOMPARE(f.designer.undoStack().count(), 1);

    f.designer.undoStack().undo();
    QCOMPARE(f.page.positions(), f.loaded);
    f.designer.undoStack().redo();
    QCOMPARE(f.page.position(entry), caption);
}

void TestFormDesigner::arrowKeysMoveByThePageStepAndUndoRestores()
{
    Fixture f;
    f.page.stepField()->setValue(5);
    f.sheet().select(1); // SAYIN1, 40 | 32
    f.sheet().setFocus();
    QTest::keyClick(&f.sheet(), Qt::Key_Right);
    QCOMPARE(f.page.position(1), QStringLiteral("40 | 37"));
    QTest::keyClick(&f.sheet(), Qt::Key_Down);
    QTest::keyClick(&f.sheet(), Qt::Key_Down);
    QCOMPARE(f.page.position(1), QStringLiteral("50 | 37"));
    QTest::keyClick(&f.sheet(), Qt::Key_Left);
    QTest::keyClick(&f.sheet(), Qt::Key_Up);
    QCOMPARE(f.page.position(1), QStringLiteral("45 | 32"));
    QVERIFY(f.othersUnchanged(1));
    QVERIFY(f.designer.statusLine()->text().startsWith(QStringLiteral("SAYIN1: 45 | 32 px")));

    // Ticking on page AYAR and stepping there shows the same position the designer left.
    f.page.checkBox(1)->setChecked(true);
    f.page.NudgeSelected(NudgeDirection::Right);
    QCOMPARE(f.page.position(1), QStringLiteral("45 | 37"));
    f.page.NudgeSelected(NudgeDirection::Left);

    // Ctrl+Z in the window undoes one move at a time, Ctrl+Y redoes it.
    QTest::keyClick(&f.sheet(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.page.position(1), QStringLiteral("50 | 32"));
    QTest::keyClick(&f.sheet(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(f.page.position(1), QStringLiteral("45 | 32"));
    QTest::keyClick(&f.sheet(), Qt::Key_Z, Qt::ControlModifier);
    while (f.designer.undoStack().canUndo())
        f.designer.undoStack().undo();
    QCOMPARE(f.page.position(1), QStringLiteral("40 | 32"));
    QVERIFY(f.othersUnchanged(1));

    // With step 0 an arrow moves nothing and leaves nothing to undo.
    f.page.stepField()->setValue(0);
    const int before = f.designer.undoStack().count();
    QTest::keyClick(&f.sheet(), Qt::Key_Right);
    QCOMPARE(f.designer.undoStack().count(), before);
}

void TestFormDesigner::onlyThePageSaveWritesTheFile()
{
    Fixture f;
    const QString path = layoutFilePath(f.dir.path());
    const QByteArray original = readAll(path);
    f.sheet().setZoom(100);
    f.drag(0, QPoint(37, -12));
    QCOMPARE(readAll(path), original);
    f.page.SaveLayout(f.dir.path());
    QByteArray expected = original;
    expected.replace("TARIH=16 | 400\r\n", "TARIH=4 | 437\r\n");
    QCOMPARE(readAll(path), expected);
}

void TestFormDesigner::sheetIsPaintedWithTheSampleTexts()
{
    Fixture f;
    f.sheet().setZoom(100);
    const QImage image = f.sheet().grab().toImage();
    // The sample date "01.01.2002" inside its box, and nothing in the empty middle of the band
    // below the last field but the band's own frame.
    const QRect date = f.sheet().entryRect(0).toAlignedRect().adjusted(2, 2, -2, -2);
    QVERIFY(!testing::inkBounds(image, date).isNull());
    QVERIFY(testing::inkBounds(image, QRect(200, 700, 300, 200)).isNull());
}

void TestFormDesigner::opensFittingThePageAndZoomsInSteps()
{
    Fixture f;
    auto* scroll = f.designer.findChild<QScrollArea*>();
    QVERIFY(scroll);
    // Open at the page's fit, and kept at it while the window changes size.
    const auto fits = [&] {
        const QSize room = scroll->maximumViewportSize();
        return f.sheet().width() <= room.width() && f.sheet().height() <= room.height()
               && (f.sheet().width() > room.width() - 30 || f.sheet().height() > room.height() - 30);
    };
    QTRY_VERIFY(fits());
    f.designer.resize(f.designer.width() - 100, f.designer.height() - 150);
    QTRY_VERIFY(fits());

    auto* zoomIn = f.designer.findChild<QAction*>(QStringLiteral("YAKINLASTIR"));
    f.designer.findChild<QAction*>(QStringLiteral("YUZDE_YUZ"))->trigger();
    QCOMPARE(f.sheet().zoom(), 100.0);
    f.designer.resize(f.designer.width() + 50, f.designer.height());
    QCOMPARE(f.sheet().zoom(), 100.0);
    for (int i = 0; i < 10; ++i)
        zoomIn->trigger();
    QCOMPARE(f.sheet().zoom(), 300.0);
    f.designer.findChild<QAction*>(QStringLiteral("UZAKLASTIR"))->trigger();
    QCOMPARE(f.sheet().zoom(), 275.0);
}

QTEST_MAIN(TestFormDesigner)
#include "tst_formdesigner.moc"
