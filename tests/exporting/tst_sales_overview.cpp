// "SATIŞ ÖZETİ": the figures of one pass over the archive against sums made here from the
// test's own invoices, the chart and the year's table showing them, cancelling, and the year's
// export.
#include "ExportArchive.h"
#include "FakePlatform.h"
#include "SalesOverview.h"
#include "Tdisa_aktar.h"
#include "Tsatis_ozeti.h"

#include <QApplication>
#include <QBarSet>
#include <QComboBox>
#include <QDir>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <map>

using namespace fatura::exporting;
using fatura::testing::FakePlatform;
using fatura::testing::SampleInvoice;

namespace {

// Running totals for one group of invoices, filled in initTestCase and compared with what the
// program computes.
struct Sums {
    int count = 0;
    double subtotal = 0, vat = 0, total = 0;
};

// Both sides pass through cents and the same Turkish two-decimal formatting, so they are compared
// as the text the table itself shows, as the TOPLAM row checks do.
QString money(double v)
{
    return QLocale(QLocale::Turkish, QLocale::Turkey).toString(fatura::testing::cents(v), 'f', 2);
}

} // namespace

class tst_sales_overview : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        archive_ = dir_.path() + QLatin1Char('/');
        invoices_ = fatura::testing::sampleInvoices();
        QVERIFY(fatura::testing::writeSampleArchive(archive_, invoices_));
        // Invoices with unreadable dates are only counted; they join no month, year or rate group.
        for (const SampleInvoice& v : invoices_) {
            if (!v.date.isValid()) {
                ++unreadable_;
                continue;
            }
            // The key is year and month, so an invoice dated 15 March 2025 adds its toplam to
            // {2025, 3}.
            months_[{v.date.year(), v.date.month()}] += v.toplam;
            Sums& s = years_[v.date.year()];
            ++s.count;
            s.subtotal += v.yekun;
            s.vat += v.kdv;
            s.total += v.toplam;
            // The rate key is -1 when yekun is zero whatever wholeRate says, the invoice's own
            // rate when wholeRate is set, and 17 otherwise.
            const int rate = v.yekun == 0 ? -1 : v.wholeRate ? v.rate : 17;
            Sums& r = vat_[{v.date.year(), v.date.month(), rate}];
            ++r.count;
            r.subtotal += v.yekun;
            r.vat += v.kdv;
            r.total += v.toplam;
        }
    }

    void onePassGathersEveryMonthAndRate()
    {
        SalesOverview overview(archive_.toStdString(), QStringLiteral("dd.MM.yyyy"));
        int steps = 0;
        // step returns true once the pass is done; each false return counts one more step.
        while (!overview.step(100))
            ++steps;
        QVERIFY(steps >= 19); // 2,000 invoices, a hundred a step: the pass is made in steps
        const SalesFigures& f = overview.figures();
        QCOMPARE(f.unreadable, unreadable_);
        QCOMPARE(f.invoices, int(invoices_.size()) - unreadable_);
        QCOMPARE(f.monthTotals.size(), months_.size());
        for (const auto& [month, total] : months_)
            QCOMPARE(money(f.monthTotals.at(month)), money(total));
        QCOMPARE(f.vat.size(), vat_.size());
        for (const auto& [key, sums] : vat_) {
            // The array key is turned into the three-part key the figures are indexed by.
            const VatSummaryRow& row = f.vat.at({key[0], key[1], key[2]});
            QCOMPARE(row.invoices, sums.count);
            QCOMPARE(money(row.subtotal), money(sums.subtotal));
            QCOMPARE(money(row.vat), money(sums.vat));
            QCOMPARE(money(row.total), money(sums.total));
        }
    }

    void windowShowsTheLastTwelveMonthsAndTheChosenYear()
    {
        FakePlatform fakes;
        // With today fixed at 15 February 2026, the twelve months run from March 2025 to February
        // 2026.
        fakes.clock.date = QDate(2026, 2, 15);
        Tsatis_ozeti window(archive_.toStdString());
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.complete(), 60000);
        QCOMPARE(window.months().size(), 12);
        QCOMPARE(window.months().first(), QStringLiteral("Mar 25"));
        QCOMPARE(window.months().last(), QStringLiteral("Şub 26"));
        const auto twelve = lastTwelveMonths(fakes.clock.date);
        // Each bar must equal the month total summed here; a month without invoices reads as 0
        // through months_[].
        for (int i = 0; i < 12; ++i)
            QCOMPARE(money(window.bars()->at(i)), money(months_[twelve[std::size_t(i)]]));
        QVERIFY2(window.status().contains(QStringLiteral("Tarihi okunamayan %1 fatura").arg(unreadable_)),
                 qPrintable(window.status()));

        // Both years are chosen in turn to show that the table follows the year picked; each combo
        // item carries its year as data.
        for (int year : {2026, 2025}) {
            window.yearChoice()->setCurrentIndex(window.yearChoice()->findData(year));
            QTableWidget* table = window.table();
            int rows = 0;
            for (const auto& [key, sums] : vat_)
                rows += key[0] == year;
            // One row for each month-and-rate group of the year, plus the final TOPLAM row.
            QCOMPARE(table->rowCount(), rows + 1);
            const int last = table->rowCount() - 1;
            QCOMPARE(table->item(last, 0)->text(), QStringLiteral("TOPLAM"));
            QCOMPARE(table->item(last, 2)->text(), QString::number(years_[year].count));
            QCOMPARE(table->item(last, 3)->text(), money(years_[year].subtotal));
            QCOMPARE(table->item(last, 4)->text(), money(years_[year].vat));
            QCOMPARE(table->item(last, 5)->text(), money(years_[year].total));
        }
    }

    void cancelShowsNothingHalfRead()
    {
        FakePlatform fakes;
        Tsatis_ozeti window(archive_.toStdString());
        window.startReading();
        QVERIFY(window.reading());
        window.cancelReading();
        QVERIFY(!window.reading());
        // The short wait lets any work already queued reach the window before the empty state is
        // checked.
        QTest::qWait(50);
        QVERIFY(!window.complete());
        for (int i = 0; i < 12; ++i)
            QCOMPARE(window.bars()->at(i), 0.0);
        QCOMPARE(window.table()->rowCount(), 0);
        QCOMPARE(window.status(), QStringLiteral("Okuma iptal edildi; özet gösterilmiyor."));
    }

    void exportButtonOffersTheChosenYear()
    {
        FakePlatform fakes;
        fakes.clock.date = QDate(2026, 2, 15);
        QTemporaryDir out;
        Tsatis_ozeti window(archive_.toStdString(), nullptr, out.path());
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(window.complete(), 60000);
        window.yearChoice()->setCurrentIndex(window.yearChoice()->findData(2025));
        ExportRange offered;
        QString target;
        // exportYear shows the dialog modally and returns only once it closes, so the check is
        // queued first; the zero timer fires inside the modal loop, reads what the dialog offers
        // and rejects it.
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<Tdisa_aktar*>(QApplication::activeModalWidget());
            // Without an active modal dialog offered and target stay empty, and the comparisons
            // below fail.
            if (!dialog)
                return;
            offered = dialog->range();
            target = dialog->target();
            dialog->reject();
        });
        window.exportYear();
        QCOMPARE(offered.from, QDate(2025, 1, 1));
        QCOMPARE(offered.to, QDate(2025, 12, 31));
        QCOMPARE(target, QDir(out.path()).filePath(QStringLiteral("faturalar_2025.xlsx")));
    }

private:
    QTemporaryDir dir_;
    QString archive_;
    std::vector<SampleInvoice> invoices_;
    // Filled in initTestCase together with the three maps below, and read by the test functions.
    int unreadable_ = 0;
    std::map<std::pair<int, int>, double> months_;
    std::map<int, Sums> years_;
    std::map<std::array<int, 3>, Sums> vat_;
};

QTEST_MAIN(tst_sales_overview)
#include "tst_sales_overview.moc"
