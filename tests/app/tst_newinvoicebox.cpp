// "YENİ" with the desktop's own question box, not a scripted one: what each way of answering
// or dismissing the real box does to the invoice on the page.
#include "ActiveWindow.h"
#include "FakePlatform.h"
#include "InvoicePage.h"
#include "MainWindowFixture.h"
#include "NumericEdit.h"
#include "TextEdit.h"
#include "Tfatura_basimi.h"
#include "TurkishLocale.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtTest>
#include <functional>

using namespace fatura;

class TestNewInvoiceBox : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { testing::pinTurkishLocale(); }

    void answers_data();
    void answers();
};

// Builds four rows. Each row pairs one way of answering or dismissing the box with whether the
// invoice page should end up cleared. Yes and the close box clear the page; No and Escape keep it.
void TestNewInvoiceBox::answers_data()
{
    using Dismiss = std::function<void(QMessageBox*)>;
    QTest::addColumn<Dismiss>("dismiss");
    QTest::addColumn<bool>("cleared");

    // Finds the button by its full caption, including the '&' mnemonic marker. When no caption
    // matches, the returned lambda clicks nothing.
    const auto clickButton = [](const char* caption) {
        return Dismiss([caption](QMessageBox* box) {
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QLatin1String(caption))
                    b->click();
        });
    };
    QTest::newRow("Yes clears") << clickButton("&Yes") << true;
    QTest::newRow("No keeps") << clickButton("&No") << false;
    QTest::newRow("Escape answers No") << Dismiss([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); })
                                       << false;
    // The title bar's close box goes through the window system as a close request.
    QTest::newRow("close box goes on and clears")
        << Dismiss([](QMessageBox* box) { box->windowHandle()->close(); }) << true;
}

// Fills two fields, presses YENİ, and lets a timer answer the modal box the button opens. It then
// checks the box's exact wording and that both fields follow the row's cleared flag.
void TestNewInvoiceBox::answers()
{
    QFETCH(std::function<void(QMessageBox*)>, dismiss);
    QFETCH(bool, cleared);

    // The real message boxes; everything else scripted.
    testing::FakeBeeper beeper;
    testing::FakeClock clock;
    testing::FakeShell shell;
    ScopedPlatform scope(Platform{nullptr, &beeper, &clock, &shell});

    QTemporaryDir folder;
    Tfatura_basimi window(programFolder(folder));
    QVERIFY(testing::showActive(window));
    InvoicePage* page = window.invoicePage();
    page->text("SAYIN1")->setText(QStringLiteral("MÜŞTERİ"));
    page->number("F2")->setValue(12.5L);

    bool seen = false;
    QString question;
    // click() on YENİ runs the box's own modal loop, so the box can only be reached from inside
    // that loop. The 10 ms timer ticking there looks for the active modal widget.
    QTimer poll;
    poll.setInterval(10);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The seen flag makes only the first visible box get answered. Ticks that come while the
        // box is closing, or after it has closed, do nothing.
        if (!box || seen || !box->isVisible())
            return;
        seen = true;
        question = box->text();
        dismiss(box);
    });
    poll.start();
    window.toolButton(QStringLiteral("YENİ"))->click();
    // Stopped once click() has returned, which is after the box was dismissed and YENİ's handling
    // finished.
    poll.stop();

    QVERIFY(seen);
    QCOMPARE(question, QStringLiteral("\r\nYENİ KAYDA GEÇİLECEK.\r\n\r\nEKRANDAKİ BİLGİLER SİLİNECEK."));
    // Both fields go by the same flag. With cleared false, "MÜŞTERİ" and 12.5 must still be there;
    // with true, the text is empty and F2 stores zero.
    QCOMPARE(page->text("SAYIN1")->text().isEmpty(), cleared);
    QCOMPARE(page->number("F2")->storedValue() == 0, cleared);
}

QTEST_MAIN(TestNewInvoiceBox)
#include "tst_newinvoicebox.moc"
