// "ÖNİZLEME", "YAZDIR" and "Örnek Rapor Göster" from the main window: what reaches the preview
// or the printer, read from the invoice page and the settings page as they stand.
#include "ActiveWindow.h"
#include "DesignerSheet.h"
#include "FakePlatform.h"
#include "FormDesigner.h"
#include "InvoicePage.h"
#include "LayoutPage.h"
#include "MainWindowFixture.h"
#include "NumericEdit.h"
#include "PreviewWindow.h"
#include "ReportOutput.h"
#include "ReportPage.h"
#include "TextEdit.h"
#include "Tfatura_basimi.h"
#include "TurkishLocale.h"

#include <QAction>
#include <QCheckBox>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace fatura;

namespace {

// Collects each page in memory instead of showing or printing it. Previewed and printed pages are
// kept apart so a test can tell which path a menu entry took.
class RecordingOutput final : public report::ReportOutput {
public:
    QList<report::Page> previewed;
    QList<report::Page> printed;
    // The program's own answer: is its preview window open?
    bool raiseOpenPreview() override { return report::raiseOpenPreview(); }
    void preview(const report::Page& page) override { previewed << page; }
    void print(const report::Page& page) override { printed << page; }
};

// Label numbers are 1-based, so n = 7 reads labels[6]. at() throws std::out_of_range when the page
// has fewer labels.
QString labelText(const report::Page& page, int n) { return page.labels.at(std::size_t(n - 1)).text; }

} // namespace

// Each test gets a fresh fake platform, temporary program folder and main window from init(), and
// cleanup() drops them again.
class TestPrinting : public QObject {
    Q_OBJECT

    std::unique_ptr<testing::FakePlatform> fakes;
    std::unique_ptr<QTemporaryDir> folder;
    std::unique_ptr<Tfatura_basimi> window;
    RecordingOutput output;

    // Focuses the widget found by object name and waits until it really holds the focus. It then
    // types key by key, so the edit goes through the same path as a user's typing. A missing field
    // fails with its name.
    void type(const QString& field, const QString& text)
    {
        QWidget* w = window->findChild<QWidget*>(field);
        QVERIFY2(w, qPrintable(field));
        w->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), w);
        QTest::keyClicks(w, text);
    }

private slots:
    void initTestCase() { testing::pinTurkishLocale(); }

    void init()
    {
        fakes = std::make_unique<testing::FakePlatform>();
        folder = std::make_unique<QTemporaryDir>();
        window = std::make_unique<Tfatura_basimi>(programFolder(*folder));
        // output is a member that lives across tests, so it is reset here; otherwise pages
        // recorded by an earlier test would still be counted.
        output = RecordingOutput();
        window->setReportOutput(&output);
        QVERIFY(testing::showActive(*window));
    }

    void cleanup()
    {
        // Torn down in the reverse order of init(): the window goes first, because it was built on
        // the folder and runs under the fakes.
        window.reset();
        folder.reset();
        fakes.reset();
    }

    // Prints while the cursor is still in a price field. The printed labels must show the totals
    // recomputed from the typed values, not the stale zero still stored in T1.
    void printWhileTheFocusIsInAPricePrintsTheRecomputedTotals()
    {
        type(QStringLiteral("M1"), QStringLiteral("2"));
        type(QStringLiteral("B1"), QStringLiteral("Adet"));
        type(QStringLiteral("F1"), QStringLiteral("10"));
        // Still in F1: nothing has recomputed the row amount yet.
        QCOMPARE(window->invoicePage()->number(QStringLiteral("T1"))->storedValue(), 0.0L);

        menuEntry(*window, QStringLiteral("YAZDIR"))->trigger();
        QCOMPARE(output.printed.size(), 1);
        QVERIFY(output.previewed.isEmpty());
        const report::Page& page = output.printed.first();
        // Label 7 joins quantity and unit, 23 is the price, 31 the row amount (2 × 10,00 = 20,00),
        // 39 the sum of rows, and 41 the total, 20,00 + 3,60 = 23,60.
        QCOMPARE(labelText(page, 7), QStringLiteral("2 Adet"));
        QCOMPARE(labelText(page, 23), QStringLiteral("10,00"));
        QCOMPARE(labelText(page, 31), QStringLiteral("20,00"));
        QCOMPARE(labelText(page, 39), QStringLiteral("20,00"));
        QCOMPARE(labelText(page, 40), QStringLiteral("3,60")); // 18 %
        QCOMPARE(labelText(page, 41), QStringLiteral("23,60"));
        QVERIFY2(!labelText(page, 42).isEmpty(), "the amount in words");
        QCOMPARE(labelText(page, 42), window->invoicePage()->text(QStringLiteral("YALNIZ"))->text());
        QCOMPARE(labelText(page, 1), window->invoicePage()->text(QStringLiteral("TARIH"))->text());
        // Printing is expected to leave the focus on the date field.
        QCOMPARE(QApplication::focusWidget(), window->invoicePage()->text(QStringLiteral("TARIH")));
        // Rows without a quantity print nothing, not even their unit.
        for (int n = 8; n <= 14; ++n)
            QCOMPARE(labelText(page, n), QString());
    }

    // Same as the test above, but through the mouse: 3 × 5,00 gives 15,00 for the row, and adding
    // 18 % (2,70) gives 17,70.
    void printChosenFromTheDroppedMenuPrintsTheRecomputedTotals()
    {
        // As the user does it: the menu drops from "RAPOR" while F1 is still being edited.
        type(QStringLiteral("M1"), QStringLiteral("3"));
        type(QStringLiteral("F1"), QStringLiteral("5"));
        QToolButton* rapor = window->toolButton(QStringLiteral("RAPOR"));
        QTest::mouseClick(rapor, Qt::LeftButton);
        QMenu* menu = window->reportMenu();
        QTRY_VERIFY(menu->isVisible());
        QAction* yazdir = menuEntry(*window, QStringLiteral("YAZDIR"));
        // Clicks at the centre of the YAZDIR entry's rectangle in the open menu, so the action is
        // reached the way a click reaches it, not through trigger().
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(yazdir).center());
        // QTRY waits, since the print may only happen after the menu's own event handling has run.
        QTRY_COMPARE(output.printed.size(), 1);
        QCOMPARE(labelText(output.printed.first(), 31), QStringLiteral("15,00"));
        QCOMPARE(labelText(output.printed.first(), 41), QStringLiteral("17,70"));
    }

    // Nudging the first, selected caption down turns "16 | 400" into "17 | 400". The first number
    // is the top and the second the left, in screen pixels.
    void previewUsesNudgedPositionsWithoutSaving()
    {
        LayoutPage* layout = window->layoutPage();
        layout->checkBox(0)->setChecked(true);
        layout->NudgeSelected(NudgeDirection::Down);
        QCOMPARE(layout->position(0), QStringLiteral("17 | 400"));
        menuEntry(*window, QStringLiteral("ÖNİZLEME"))->trigger();
        QCOMPARE(output.previewed.size(), 1);
        const report::PageLabel& date = output.previewed.first().labels[0];
        // Page units per screen pixel at the report page's ppi, with 254 units to an inch. At 96
        // ppi one pixel is about 2,646 units, so top 17 lands near 100 + 44,98.
        const double pixel = 254.0 / window->reportPage().ppi();
        QVERIFY(std::abs(date.top - (100 + 17 * pixel)) < 0.01);
        QVERIFY(std::abs(date.left - (100 + 400 * pixel)) < 0.01);
    }

    // The sample button previews fixed sample texts, not what is on the invoice page.
    void sampleButtonPreviewsTheSampleTexts()
    {
        auto* sample = window->layoutPage()->findChild<QToolButton*>(QStringLiteral("ORNEK_RAPOR"));
        QVERIFY(sample);
        sample->click();
        QCOMPARE(output.previewed.size(), 1);
        QCOMPARE(labelText(output.previewed.first(), 1), QStringLiteral("01.01.2002"));
        QCOMPARE(labelText(output.previewed.first(), 42), QStringLiteral("#Yalnız#"));
    }

    // Nudging right moves the date from "16 | 400" to "16 | 401". The sheet must mark that unsaved
    // position, and must do so without showing a box or a preview.
    void calibrationSheetIsPrintedAtTheCurrentPositions()
    {
        // A nudged, unsaved date: the sheet marks the layout as it stands, like a printout.
        LayoutPage* layout = window->layoutPage();
        layout->checkBox(0)->setChecked(true);
        layout->NudgeSelected(NudgeDirection::Right);
        menuEntry(*window, QStringLiteral("Kalibrasyon Sayfası Yazdır"))->trigger();
        QVERIFY(fakes->boxes.shown.isEmpty());
        QVERIFY(output.previewed.isEmpty());
        QCOMPARE(output.printed.size(), 1);
        const report::Page& sheet = output.printed.first();
        // More than 800 lines, which is more than four per each of 200 items.
        QVERIFY(sheet.lines.size() > std::size_t{4} * 200);
        const double pixel = 254.0 / window->reportPage().ppi();
        const auto name = std::find_if(sheet.labels.begin(), sheet.labels.end(),
                                       [](const report::PageLabel& l) { return l.text == QLatin1String("TARIH"); });
        QVERIFY(name != sheet.labels.end());
        // The name stands just right of and below the crosshair at the date's corner.
        QVERIFY(std::abs(name->left - (100 + 401 * pixel + 6)) < 0.01);
        QVERIFY(std::abs(name->top - (100 + 16 * pixel + 4)) < 0.01);
        // The program's report page and its texts are not touched.
        QCOMPARE(labelText(window->reportPage().produce(), 1), QString());
    }

    // Checks that the designer button overlaps no other visible control. It then opens the
    // designer from the button and from the menu, which must give one and the same window. Finally
    // it checks that its moves edit page AYAR's positions and that loading a layout empties its
    // undo stack.
    void designerOpensFromTheMenuAndFromPageAyar()
    {
        // The button sits in the toolbar's free gap: it covers none of the page's controls.
        auto* button = window->layoutPage()->findChild<QToolButton*>(QStringLiteral("FORM_TASARIMI"));
        QVERIFY(button);
        // Rectangles are compared in the layout page's coordinates. The loop skips the button
        // itself, its ancestors (which always contain it) and widgets hidden on the page.
        const QRect at(button->mapTo(window->layoutPage(), QPoint(0, 0)), button->size());
        for (QWidget* other : window->layoutPage()->findChildren<QWidget*>()) {
            if (other == button || other->isAncestorOf(button) || !other->isVisibleTo(window->layoutPage()))
                continue;
            const QRect there(other->mapTo(window->layoutPage(), QPoint(0, 0)), other->size());
            QVERIFY2(!at.intersects(there), qPrintable(other->objectName()));
        }
        window->showPage(QStringLiteral("AYAR"));
        button->click();
        auto* designer = window->findChild<alignment::FormDesigner*>();
        QVERIFY(designer);
        QTRY_VERIFY(designer->isVisible());
        QVERIFY(designer->isWindow());
        designer->close();
        menuEntry(*window, QStringLiteral("Form Tasarımı…"))->trigger();
        QTRY_VERIFY(designer->isVisible());
        // Opening from the menu again reuses the designer made earlier; only one may exist.
        QCOMPARE(window->findChildren<alignment::FormDesigner*>().size(), 1);
        // A drag there is a nudge here: the caption on page AYAR, used by the next preview.
        window->layoutPage()->setPosition(0, QStringLiteral("20 | 300"));
        // The position was changed behind the sheet's back, so refresh() is needed before
        // selecting. Down then moves the top from 20 to 21, giving exactly one undo entry.
        designer->sheet()->refresh();
        designer->sheet()->select(0);
        designer->sheet()->setFocus();
        QTest::keyClick(designer->sheet(), Qt::Key_Down);
        QCOMPARE(window->layoutPage()->position(0), QStringLiteral("21 | 300"));
        QCOMPARE(designer->undoStack().count(), 1);
        // A layout loaded on page AYAR replaces what those moves were made on.
        const QString other = folder->filePath(QStringLiteral("baska_form.ini"));
        // Saving and loading the same file still counts as a new layout, and the designer's undo
        // history must be emptied.
        window->layoutPage()->SaveLayoutAs(other);
        window->layoutPage()->LoadLayoutFrom(other);
        QCOMPARE(designer->undoStack().count(), 0);
        QVERIFY(fakes->boxes.shown.isEmpty());
    }

    // Uses the program's real preview window. A request to print or preview while it is open must
    // only bring that window forward, and must neither reach the output nor open a second window.
    void secondOutputWhileThePreviewIsOpenRaisesIt()
    {
        // The program's own preview window this time; no printer is needed for it.
        window->setReportOutput(nullptr);
        type(QStringLiteral("SAYIN1"), QStringLiteral("AHMET"));
        bool wasOpen = false;
        bool stillOneWindow = false;
        // Reschedules itself every 20 ms while the preview is still producing, so the checks run
        // only once it has finished.
        std::function<void()> whileOpen = [&] {
            report::PreviewWindow* open = report::openPreview();
            if (open && open->producing()) {
                QTimer::singleShot(20, this, whileOpen);
                return;
            }
            wasOpen = open && open->isVisible();
            // The main window still works; a second request only brings the open one forward.
            window->setReportOutput(&output);
            menuEntry(*window, QStringLiteral("YAZDIR"))->trigger();
            window->setReportOutput(nullptr);
            menuEntry(*window, QStringLiteral("ÖNİZLEME"))->trigger();
            stillOneWindow = report::openPreview() == open;
            if (open)
                open->close();
        };
        // The checks after the ÖNİZLEME trigger expect whileOpen to have run before the trigger
        // returns.
        QTimer::singleShot(0, this, whileOpen);
        menuEntry(*window, QStringLiteral("ÖNİZLEME"))->trigger();
        QVERIFY(wasOpen);
        QVERIFY(stillOneWindow);
        QVERIFY(output.printed.isEmpty());
        // QTRY waits, since close() may take effect only after further event processing.
        QTRY_VERIFY(!report::openPreview());
    }
};

QTEST_MAIN(TestPrinting)
#include "tst_printing.moc"
