// The invoice page as printing and the archive read it: fields reached by name, and a name the
// page does not have ending the action in the standard error box instead of a crash.
#include "FakePlatform.h"
#include "InvoicePage.h"
#include "InvoicePageAdapter.h"
#include "NumericEdit.h"
#include "TextEdit.h"
#include "TurkishLocale.h"

#include <QtTest>
#include <functional>

using namespace fatura;

// Each test reaches one InvoicePageAdapter through both of its interfaces, InvoiceSource as
// printing holds it and archive::InvoiceFields as the archive holds it, so a name is checked on
// the path each caller really takes.
class TestInvoicePageAdapters : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this once before any test function, so every test reads and writes numbers under
    // the pinned Turkish locale.
    void initTestCase() { testing::pinTurkishLocale(); }

    void readsAndWritesTheNamedControls();
    void unknownNameShowsTheErrorBox_data();
    void unknownNameShowsTheErrorBox();
};

void TestInvoicePageAdapters::readsAndWritesTheNamedControls()
{
    // FakePlatform must exist before the page so that any message box the adapter raises is
    // recorded in boxes.shown instead of being shown.
    testing::FakePlatform fake;
    InvoicePage page;
    InvoicePageAdapter adapter(page);
    InvoiceSource& source = adapter;
    archive::InvoiceFields& fields = adapter;

    // Values go in through the page's own controls and come out through the adapter, so the
    // adapter must see what the controls currently hold.
    page.text(QStringLiteral("SAYIN1"))->setText(QStringLiteral("Şükrü Çağlar"));
    // 1234.5 and 7.25 are exact in binary, so the long double values can be compared for equality
    // without a tolerance.
    page.number(QStringLiteral("TOPLAM"))->setValue(1234.5L);
    QCOMPARE(source.text(QStringLiteral("SAYIN1")), QStringLiteral("Şükrü Çağlar"));
    QCOMPARE(source.value(QStringLiteral("TOPLAM")), 1234.5L);

    fields.setText(QStringLiteral("SAYIN1"), QStringLiteral("Ömer"));
    fields.setNumber(QStringLiteral("TOPLAM"), 7.25L);
    QCOMPARE(source.text(QStringLiteral("SAYIN1")), QStringLiteral("Ömer"));
    QCOMPARE(fields.number(QStringLiteral("TOPLAM")), 7.25L);
    // On the success path no box may appear; an error box here would mean a right name was
    // rejected.
    QVERIFY(fake.boxes.shown.isEmpty());
}

using PageAction = std::function<void(InvoiceSource&, archive::InvoiceFields&)>;
// QTest::addColumn needs a registered metatype, so the std::function type must be declared before
// it can be a data column.
Q_DECLARE_METATYPE(PageAction)

void TestInvoicePageAdapters::unknownNameShowsTheErrorBox_data()
{
    QTest::addColumn<PageAction>("action");
    QTest::addColumn<QString>("name");
    // A misspelled name, and a right name asked of the wrong kind of control.
    QTest::newRow("printing reads a misspelled text field")
        << PageAction([](InvoiceSource& s, archive::InvoiceFields&) { s.text(QStringLiteral("SAYN1")); })
        << QStringLiteral("SAYN1");
    // This row and the next use names the page does have, but ask them of the other kind of
    // control: SAYIN1 is a text field and TOPLAM a number field.
    QTest::newRow("printing reads a text field as a number")
        << PageAction([](InvoiceSource& s, archive::InvoiceFields&) { s.value(QStringLiteral("SAYIN1")); })
        << QStringLiteral("SAYIN1");
    QTest::newRow("printing reads a number field as text")
        << PageAction([](InvoiceSource& s, archive::InvoiceFields&) { s.text(QStringLiteral("TOPLAM")); })
        << QStringLiteral("TOPLAM");
    QTest::newRow("archive reads a misspelled number field")
        << PageAction([](InvoiceSource&, archive::InvoiceFields& f) { f.number(QStringLiteral("TOPLM")); })
        << QStringLiteral("TOPLM");
    // The empty text value is incidental; the misspelled name alone must make the write fail.
    QTest::newRow("archive writes a misspelled text field")
        << PageAction([](InvoiceSource&, archive::InvoiceFields& f) { f.setText(QStringLiteral("TARH"), {}); })
        << QStringLiteral("TARH");
    QTest::newRow("archive writes a misspelled number field")
        << PageAction([](InvoiceSource&, archive::InvoiceFields& f) { f.setNumber(QStringLiteral("M0"), 1); })
        << QStringLiteral("M0");
}

void TestInvoicePageAdapters::unknownNameShowsTheErrorBox()
{
    QFETCH(PageAction, action);
    QFETCH(QString, name);
    testing::FakePlatform fake;
    InvoicePage page;
    InvoicePageAdapter adapter(page);
    InvoiceSource& source = adapter;
    archive::InvoiceFields& fields = adapter;

    // guarded must report failure (false) rather than let the bad name escape, and the one box it
    // leaves must be an error that names the field, so a maintainer can tell which name was wrong.
    QVERIFY(!guarded(&page, [&] { action(source, fields); }));
    QCOMPARE(fake.boxes.shown.size(), 1);
    QCOMPARE(fake.boxes.shown.front().kind, testing::ShownBox::Error);
    // QVERIFY2 prints the box text when the name is missing from it, showing what the message
    // actually said.
    QVERIFY2(fake.boxes.shown.front().text.contains(name), qPrintable(fake.boxes.shown.front().text));
}

// QTEST_MAIN supplies main(), and the moc include is needed because the Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(TestInvoicePageAdapters)
#include "tst_invoicepageadapters.moc"
