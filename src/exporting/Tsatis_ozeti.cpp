/*
 * Shows a sales summary dialog that reads the archive through a SalesOverview after the dialog is
 * first shown. The reading runs on the GUI thread in timer-driven slices of about kSliceMs each.
 * showEvent queues startReading, which creates the reader and queues slice. slice queues itself
 * again until step reports done, then copies the figures, drops the reader and calls showFigures.
 * showFigures fills the twelve bars and the year list, and showYear rebuilds the table for the
 * chosen year from the same figures_. Cancelling or closing drops the reader, so a slice still
 * queued returns at once.
 */
#include "Tsatis_ozeti.h"

#include "Platform.h"
#include "Tdisa_aktar.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QValueAxis>

#include <set>

namespace fatura::exporting {

namespace {

// The count passed to each step call. A slice keeps calling step until it reports done or kSliceMs
// has passed, so a slice can run past kSliceMs by up to one batch.
constexpr int kBatch = 64;

// Two decimals with Turkish separators: 1234.5 gives "1.234,50".
QString money(double value) { return QLocale(QLocale::Turkish, QLocale::Turkey).toString(value, 'f', 2); }

QString monthName(int year, int month)
{
    return QLocale(QLocale::Turkish, QLocale::Turkey).monthName(month, QLocale::ShortFormat) + QLatin1Char(' ')
           + QString::number(year);
}

// Under a bar there is room for "Oca 26" and no more; the table beneath gives the full year.
QString barLabel(int year, int month)
{
    // rightJustified keeps two digits, so a year such as 2005 gives "05".
    return QLocale(QLocale::Turkish, QLocale::Turkey).monthName(month, QLocale::ShortFormat) + QLatin1Char(' ')
           + QString::number(year % 100).rightJustified(2, QLatin1Char('0'));
}

} // namespace

Tsatis_ozeti::Tsatis_ozeti(const std::string& folder, QWidget* parent, const QString& outputFolder)
    : QDialog(parent), folder_(folder), outputFolder_(outputFolder)
{
    setObjectName(QStringLiteral("SATIS_OZETI"));
    setWindowTitle(QStringLiteral("SATIŞ ÖZETİ"));

    bars_ = new QBarSet(QStringLiteral("Toplam (TL)"));
    auto* series = new QBarSeries;
    series->append(bars_);
    auto* chart = new QChart;
    chart->addSeries(series);
    chart->setTitle(QStringLiteral("Son 12 ayın satışları"));
    chart->legend()->hide();
    auto* months = new QBarCategoryAxis;
    // Every bar starts at zero. showFigures later replaces the bars by index, in the order
    // lastTwelveMonths gives.
    for (const auto& [year, month] : lastTwelveMonths(platform().clock->today())) {
        monthNames_ << barLabel(year, month);
        bars_->append(0);
    }
    months->append(monthNames_);
    chart->addAxis(months, Qt::AlignBottom);
    series->attachAxis(months);
    auto* amounts = new QValueAxis;
    // Axis labels show whole amounts without decimals.
    amounts->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(amounts, Qt::AlignLeft);
    series->attachAxis(amounts);
    chart_ = new QChartView(chart, this);
    chart_->setObjectName(QStringLiteral("GRAFIK"));
    chart_->setRenderHint(QPainter::Antialiasing);
    chart_->setMinimumSize(860, 300);

    auto* yearRow = new QHBoxLayout;
    year_ = new QComboBox(this);
    year_->setObjectName(QStringLiteral("YIL"));
    export_ = new QPushButton(QStringLiteral("BU YILI DIŞA AKTAR…"), this);
    // Stays disabled until showFigures has filled the year list.
    export_->setEnabled(false);
    export_->setAutoDefault(false);
    yearRow->addWidget(new QLabel(QStringLiteral("KDV özeti, yıl:"), this));
    yearRow->addWidget(year_);
    yearRow->addStretch(1);
    yearRow->addWidget(export_);

    table_ = new QTableWidget(0, 6, this);
    table_->setObjectName(QStringLiteral("KDV_OZETI"));
    table_->setHorizontalHeaderLabels({QStringLiteral("Ay"), QStringLiteral("KDV Oranı (%)"),
                                       QStringLiteral("Fatura Sayısı"), QStringLiteral("Ara Toplam"),
                                       QStringLiteral("KDV"), QStringLiteral("Toplam")});
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ILERLEME"));
    progress_->setRange(0, 100);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("DURUM"));
    cancel_ = new QPushButton(QStringLiteral("İPTAL"), this);
    cancel_->setEnabled(false);
    cancel_->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("KAPAT"), this);
    close->setAutoDefault(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(progress_, 1);
    bottom->addWidget(cancel_);
    bottom->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(chart_, 3);
    layout->addLayout(yearRow);
    layout->addWidget(table_, 2);
    layout->addWidget(status_);
    layout->addLayout(bottom);

    // showFigures blocks the combo's signals while it refills the list, so this fires only for the
    // user's choices after that.
    connect(year_, &QComboBox::currentIndexChanged, this, &Tsatis_ozeti::showYear);
    connect(cancel_, &QPushButton::clicked, this, &Tsatis_ozeti::cancelReading);
    connect(close, &QPushButton::clicked, this, &Tsatis_ozeti::reject);
    connectGuarded(export_, &QPushButton::clicked, this, [this] { exportYear(); });
}

Tsatis_ozeti::~Tsatis_ozeti() = default;

QStringList Tsatis_ozeti::months() const { return monthNames_; }

QString Tsatis_ozeti::status() const { return status_->text(); }

void Tsatis_ozeti::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The zero-delay timer lets the window appear before the reading starts. started_ stops a
    // later show from starting again.
    if (!started_)
        QTimer::singleShot(0, this, [this] { guarded(this, [this] { startReading(); }); });
}

void Tsatis_ozeti::startReading()
{
    // Guards against a second call, for example two shows queued before the first timer fires.
    if (started_)
        return;
    started_ = true;
    status_->setText(QStringLiteral("Faturalar okunuyor…"));
    overview_ = std::make_unique<SalesOverview>(folder_, regionalShortDateFormat());
    cancel_->setEnabled(true);
    QTimer::singleShot(0, this, &Tsatis_ozeti::slice);
}

void Tsatis_ozeti::slice()
{
    // A slice still queued after cancelReading or reject finds no reader and stops here.
    if (!overview_)
        return;
    QElapsedTimer clock;
    clock.start();
    bool done = false;
    // Steps until done or until the time for this slice has run out. A false result from guarded
    // ends the reading and shows the failure in the status label.
    const bool ok = guarded(this, [&] {
        while (!done && clock.elapsed() < kSliceMs)
            done = overview_->step(kBatch);
    });
    if (!ok) {
        overview_.reset();
        cancel_->setEnabled(false);
        status_->setText(QStringLiteral("Arşiv okunamadı."));
        return;
    }
    // The reader's progress is scaled and truncated: 0.375 gives 37.
    progress_->setValue(int(overview_->progress() * 100));
    if (!done) {
        // Going back to the event loop between slices keeps the window painting and İPTAL working.
        QTimer::singleShot(0, this, &Tsatis_ozeti::slice);
        return;
    }
    // The figures are copied before the reader is dropped.
    figures_ = overview_->figures();
    overview_.reset();
    complete_ = true;
    cancel_->setEnabled(false);
    showFigures();
}

void Tsatis_ozeti::cancelReading()
{
    // Does nothing once the reading has finished or failed, because the reader is already gone by
    // then.
    if (!overview_)
        return;
    overview_.reset();
    cancel_->setEnabled(false);
    progress_->setValue(0);
    status_->setText(QStringLiteral("Okuma iptal edildi; özet gösterilmiyor."));
}

void Tsatis_ozeti::showFigures()
{
    const auto months = lastTwelveMonths(platform().clock->today());
    double highest = 0;
    for (int i = 0; i < int(months.size()); ++i) {
        const auto it = figures_.monthTotals.find(months[std::size_t(i)]);
        // A month with no entry in monthTotals shows as zero.
        const double total = it == figures_.monthTotals.end() ? 0.0 : it->second;
        bars_->replace(i, total);
        highest = std::max(highest, total);
    }
    for (QAbstractAxis* axis : chart_->chart()->axes(Qt::Vertical))
        if (auto* values = qobject_cast<QValueAxis*>(axis))
            values->setRange(0, highest > 0 ? highest * 1.1 : 1);

    std::set<int> years;
    for (const auto& [key, row] : figures_.vat)
        years.insert(key.year);
    const int thisYear = platform().clock->today().year();
    // The current year is always listed, even without VAT rows. The list runs newest first, and
    // the current year is selected.
    years.insert(thisYear);
    // Signals stay blocked while the combo is refilled, so showYear runs once, at the end.
    year_->blockSignals(true);
    year_->clear();
    for (auto it = years.rbegin(); it != years.rend(); ++it)
        year_->addItem(QString::number(*it), *it);
    year_->setCurrentIndex(year_->findData(thisYear));
    year_->blockSignals(false);
    export_->setEnabled(true);
    QString text = QStringLiteral("%1 fatura okundu.").arg(figures_.invoices);
    if (figures_.unreadable > 0)
        text += QStringLiteral(" Tarihi okunamayan %1 fatura özete alınmadı.").arg(figures_.unreadable);
    status_->setText(text);
    showYear();
}

void Tsatis_ozeti::showYear()
{
    // With an empty combo, the year is 0 and the table holds only a zero TOPLAM row.
    const int year = year_->currentData().toInt();
    table_->setRowCount(0);
    VatSummaryRow sum;
    const auto add = [this](const QStringList& cells, bool bold) {
        const int row = table_->rowCount();
        table_->insertRow(row);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(c == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignRight | Qt::AlignVCenter);
            if (bold) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            table_->setItem(row, c, item);
        }
    };
    // Rows follow the iteration order of figures_.vat. A negative rate leaves the rate cell empty.
    for (const auto& [key, row] : figures_.vat) {
        if (key.year != year)
            continue;
        add({monthName(key.year, key.month), key.rate < 0 ? QString() : QString::number(key.rate),
             QString::number(row.invoices), money(row.subtotal), money(row.vat), money(row.total)},
            false);
        // The sums use the unrounded amounts, and only the totals row is passed through
        // roundCents.
        sum.invoices += row.invoices;
        sum.subtotal += row.subtotal;
        sum.vat += row.vat;
        sum.total += row.total;
    }
    add({QStringLiteral("TOPLAM"), QString(), QString::number(sum.invoices), money(roundCents(sum.subtotal)),
         money(roundCents(sum.vat)), money(roundCents(sum.total))},
        true);
}

void Tsatis_ozeti::exportYear()
{
    // Runs modally, preset to the chosen year as XLSX, and is destroyed when exec returns.
    Tdisa_aktar dialog(folder_, this, outputFolder_);
    dialog.preset(RangeChoice::Year, year_->currentData().toInt(), ExportFormat::Xlsx);
    dialog.exec();
}

void Tsatis_ozeti::reject()
{
    // Drops the reader first, so a slice still queued finds nothing to do.
    cancelReading();
    QDialog::reject();
}

} // namespace fatura::exporting
