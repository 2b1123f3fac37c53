/*
 * Builds the export dialog and runs one export at a time through an ExportRunner that the dialog
 * owns. Every change to the range radios, the year box, the date edits or the format radios goes
 * through choiceChanged. choiceChanged enables only the controls the chosen range uses and
 * rewrites the file name from range(). startExport checks the range, the name and any existing
 * file, builds an InvoiceExport and hands it to the runner. The runner's progress, finished,
 * cancelled and failed signals then update the bar and the status label. runningFormat_ and
 * runningTarget_ keep what was started for the report, and closeWhenDone_ lets reject wait for a
 * job that cannot stop at once.
 */
#include "Tdisa_aktar.h"

#include "ExportRunner.h"
#include "InvoiceDate.h"
#include "Platform.h"

#include <QButtonGroup>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace fatura::exporting {

// Works from the first of today's month: for any day in March, ThisMonth gives 1 to 31 March, and
// LastMonth gives 1 February to monthStart.addDays(-1), the last day of February. Year ignores
// today and covers 1 January to 31 December of year. TwoDates returns from and to unchanged,
// without putting them in order.
ExportRange rangeFor(RangeChoice choice, const QDate& today, int year, const QDate& from, const QDate& to)
{
    const QDate monthStart(today.year(), today.month(), 1);
    switch (choice) {
    case RangeChoice::ThisMonth: return {monthStart, monthStart.addMonths(1).addDays(-1)};
    case RangeChoice::LastMonth: return {monthStart.addMonths(-1), monthStart.addDays(-1)};
    case RangeChoice::Year: return {QDate(year, 1, 1), QDate(year, 12, 31)};
    // TwoDates leaves the switch so that the single return below serves it.
    case RangeChoice::TwoDates: break;
    }
    return {from, to};
}

namespace {

// Puts the count, written with Turkish digit grouping, in front of the noun and leaves the noun
// unchanged: 1234 and "fatura" give "1.234 fatura".
QString plural(int count, const QString& what)
{
    return QLocale(QLocale::Turkish).toString(count) + QLatin1Char(' ') + what;
}

} // namespace

Tdisa_aktar::Tdisa_aktar(const std::string& folder, QWidget* parent, const QString& outputFolder)
    : QDialog(parent), folder_(folder)
{
    setObjectName(QStringLiteral("DISA_AKTAR"));
    setWindowTitle(QStringLiteral("DIŞA AKTAR"));
    // The platform clock, which ScopedPlatform can replace, sets the default year and the two
    // dates. range() reads the clock again later, so the month choices follow the clock at that
    // moment.
    const QDate today = platform().clock->today();

    auto* rangeBox = new QGroupBox(QStringLiteral("Tarih aralığı"), this);
    auto* rangeGrid = new QGridLayout(rangeBox);
    const auto radio = [&](const char* name, const QString& caption) {
        auto* r = new QRadioButton(caption, rangeBox);
        r->setObjectName(QString::fromLatin1(name));
        return r;
    };
    thisMonth_ = radio("BU_AY", QStringLiteral("Bu ay"));
    lastMonth_ = radio("GECEN_AY", QStringLiteral("Geçen ay"));
    year_ = radio("YIL", QStringLiteral("Yıl:"));
    twoDates_ = radio("IKI_TARIH", QStringLiteral("İki tarih arası:"));
    yearBox_ = new QSpinBox(rangeBox);
    yearBox_->setObjectName(QStringLiteral("YIL_SECIMI"));
    // QSpinBox clamps any value outside 1990–2100, so preset with a year beyond these bounds gets
    // the nearest bound.
    yearBox_->setRange(1990, 2100);
    yearBox_->setValue(today.year());
    // Without this, a year could be shown with a group separator, as in "2.024".
    yearBox_->setGroupSeparatorShown(false);
    const auto dateEdit = [&](const char* name, const QDate& date) {
        auto* e = new QDateEdit(date, rangeBox);
        e->setObjectName(QString::fromLatin1(name));
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
        return e;
    };
    // The two dates start as the first of this month through today, so choosing TwoDates first
    // offers the month so far.
    from_ = dateEdit("BASLANGIC", QDate(today.year(), today.month(), 1));
    to_ = dateEdit("BITIS", today);
    rangeGrid->addWidget(thisMonth_, 0, 0);
    rangeGrid->addWidget(lastMonth_, 1, 0);
    rangeGrid->addWidget(year_, 2, 0);
    rangeGrid->addWidget(yearBox_, 2, 1);
    rangeGrid->addWidget(twoDates_, 3, 0);
    rangeGrid->addWidget(from_, 3, 1);
    rangeGrid->addWidget(new QLabel(QStringLiteral("–"), rangeBox), 3, 2);
    rangeGrid->addWidget(to_, 3, 3);
    // The toggled connections are made further down, so checking this radio here does not call
    // choiceChanged; the constructor calls it once at its end.
    thisMonth_->setChecked(true);

    auto* formatBox = new QGroupBox(QStringLiteral("Biçim"), this);
    auto* formatRow = new QHBoxLayout(formatBox);
    xlsx_ = new QRadioButton(QStringLiteral("Excel (XLSX)"), formatBox);
    xlsx_->setObjectName(QStringLiteral("XLSX"));
    csv_ = new QRadioButton(QStringLiteral("CSV (noktalı virgülle ayrılmış)"), formatBox);
    csv_->setObjectName(QStringLiteral("CSV"));
    formatRow->addWidget(xlsx_);
    formatRow->addWidget(csv_);
    xlsx_->setChecked(true);

    auto* fileRow = new QHBoxLayout;
    file_ = new QLineEdit(this);
    file_->setObjectName(QStringLiteral("DOSYA"));
    auto* browse = new QPushButton(QStringLiteral("Gözat…"), this);
    // With autoDefault off, Enter in the file field presses start_, the default button, rather
    // than this one.
    browse->setAutoDefault(false);
    fileRow->addWidget(new QLabel(QStringLiteral("Dosya:"), this));
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(browse);

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("ILERLEME"));
    progress_->setRange(0, 100);
    progress_->setValue(0);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("DURUM"));
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    start_ = new QPushButton(QStringLiteral("DIŞA AKTAR"), this);
    cancel_ = new QPushButton(QStringLiteral("İPTAL"), this);
    close_ = new QPushButton(QStringLiteral("KAPAT"), this);
    start_->setDefault(true);
    cancel_->setEnabled(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start_);
    buttons->addWidget(cancel_);
    buttons->addStretch(1);
    buttons->addWidget(close_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rangeBox);
    layout->addWidget(formatBox);
    layout->addLayout(fileRow);
    layout->addWidget(progress_);
    layout->addWidget(status_);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    // An outputFolder that is given but is not a directory goes straight to the home folder and
    // skips documents. An empty outputFolder tries documents first.
    QString documents = outputFolder;
    if (documents.isEmpty())
        documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty() || !QFileInfo(documents).isDir())
        documents = QDir::homePath();
    // Only the folder of this name lasts: the choiceChanged call at the end replaces the file name
    // with one derived from the range and keeps the folder.
    file_->setText(QDir(documents).filePath(QStringLiteral("faturalar.xlsx")));

    runner_ = new ExportRunner(this);
    // Values go straight to the bar, whose range is 0–100. exportFinished sets 100 itself.
    connect(runner_, &ExportRunner::progress, progress_, &QProgressBar::setValue);
    connect(runner_, &ExportRunner::finished, this, &Tdisa_aktar::exportFinished);
    connect(runner_, &ExportRunner::cancelled, this, [this] {
        setRunning(false);
        progress_->setValue(0);
        status_->setText(QStringLiteral("Dışa aktarma iptal edildi; dosya yazılmadı."));
    });
    // userMessage chooses between a plain warning with the runner's text and showStandardError,
    // which uses the application title and may add a full stop.
    connect(runner_, &ExportRunner::failed, this, [this](const QString& message, bool userMessage) {
        setRunning(false);
        // QDialog::reject is called directly so that this class's reject does not try to cancel
        // again.
        if (closeWhenDone_) {
            closeWhenDone_ = false;
            QDialog::reject();
        }
        progress_->setValue(0);
        status_->setText(QStringLiteral("Dosya yazılamadı."));
        if (userMessage)
            platform().boxes->warn(this, message);
        else
            showStandardError(this, message);
    });

    // choiceChanged may run more than once for a single switch. Each run reads only the current
    // state, so the last run decides.
    for (QRadioButton* r : {thisMonth_, lastMonth_, year_, twoDates_, xlsx_, csv_})
        connect(r, &QRadioButton::toggled, this, &Tdisa_aktar::choiceChanged);
    connect(yearBox_, &QSpinBox::valueChanged, this, &Tdisa_aktar::choiceChanged);
    connect(from_, &QDateEdit::dateChanged, this, &Tdisa_aktar::choiceChanged);
    connect(to_, &QDateEdit::dateChanged, this, &Tdisa_aktar::choiceChanged);
    // textEdited fires only for typing, not for setText, so the names that suggestName writes
    // leave nameTyped_ false.
    connect(file_, &QLineEdit::textEdited, this, [this] { nameTyped_ = true; });
    connectGuarded(browse, &QPushButton::clicked, this, [this] { this->browse(); });
    connectGuarded(start_, &QPushButton::clicked, this, [this] { startExport(); });
    connect(cancel_, &QPushButton::clicked, this, &Tdisa_aktar::cancelExport);
    // This goes to the overridden reject, so KAPAT cancels a running export before closing.
    connect(close_, &QPushButton::clicked, this, &Tdisa_aktar::reject);
    // Disables the year box and the dates for ThisMonth and replaces the placeholder name with one
    // for the current month.
    choiceChanged();
}

Tdisa_aktar::~Tdisa_aktar() = default;

void Tdisa_aktar::preset(RangeChoice choice, int year, ExportFormat format)
{
    // The year is set before the radio is checked, so a switch to Year already suggests a name
    // with the new year. The final choiceChanged covers the case where nothing toggled.
    yearBox_->setValue(year);
    (choice == RangeChoice::ThisMonth   ? thisMonth_
     : choice == RangeChoice::LastMonth ? lastMonth_
     : choice == RangeChoice::Year      ? year_
                                        : twoDates_)
        ->setChecked(true);
    (format == ExportFormat::Xlsx ? xlsx_ : csv_)->setChecked(true);
    choiceChanged();
}

ExportRange Tdisa_aktar::range() const
{
    // The radios are checked in this order; with none checked, the choice counts as TwoDates.
    const RangeChoice choice = thisMonth_->isChecked()   ? RangeChoice::ThisMonth
                               : lastMonth_->isChecked() ? RangeChoice::LastMonth
                               : year_->isChecked()      ? RangeChoice::Year
                                                         : RangeChoice::TwoDates;
    return rangeFor(choice, platform().clock->today(), yearBox_->value(), from_->date(), to_->date());
}

ExportFormat Tdisa_aktar::format() const { return csv_->isChecked() ? ExportFormat::Csv : ExportFormat::Xlsx; }

// Trimming makes a name of only spaces count as empty in startExport.
QString Tdisa_aktar::target() const { return file_->text().trimmed(); }

bool Tdisa_aktar::running() const { return runner_->running(); }

QString Tdisa_aktar::status() const { return status_->text(); }

void Tdisa_aktar::choiceChanged()
{
    yearBox_->setEnabled(year_->isChecked());
    from_->setEnabled(twoDates_->isChecked());
    to_->setEnabled(twoDates_->isChecked());
    suggestName();
}

void Tdisa_aktar::suggestName()
{
    // The name is derived from the range the controls describe now, and its folder is taken from
    // the current text.
    const ExportRange r = range();
    const QString extension = format() == ExportFormat::Csv ? QStringLiteral("csv") : QStringLiteral("xlsx");
    QFileInfo current(target());
    // With nameTyped_ set, only the last suffix changes: "a.b.xlsx" becomes "a.b.csv" through
    // completeBaseName.
    if (nameTyped_) {
        // The user's own name keeps its stem; only the ending follows the format.
        file_->setText(QDir(current.path()).filePath(current.completeBaseName() + QLatin1Char('.') + extension));
        return;
    }
    QString name;
    // A range from the 1st to the day before the next month's 1st is one calendar month and is
    // named "yyyy-MM". This also holds for two dates that happen to cover a whole month.
    if (r.from.day() == 1 && r.to == r.from.addMonths(1).addDays(-1))
        name = r.from.toString(QStringLiteral("yyyy-MM"));
    else if (r.from == QDate(r.from.year(), 1, 1) && r.to == QDate(r.from.year(), 12, 31))
        name = QString::number(r.from.year());
    else
        name = r.from.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char('-')
               + r.to.toString(QStringLiteral("dd.MM.yyyy"));
    file_->setText(QDir(current.path()).filePath(QStringLiteral("faturalar_") + name + QLatin1Char('.') + extension));
}

void Tdisa_aktar::browse()
{
    const bool csv = format() == ExportFormat::Csv;
    const QString chosen = QFileDialog::getSaveFileName(this, QStringLiteral("Dosya seçin"), target(),
                                                        csv ? QStringLiteral("CSV dosyası (*.csv)")
                                                            : QStringLiteral("Excel dosyası (*.xlsx)"),
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
    // An empty result means the file dialog was cancelled, so the field keeps its text.
    if (chosen.isEmpty())
        return;
    file_->setText(chosen);
    // A picked name counts as typed, so later range changes keep its stem and change only its
    // extension.
    nameTyped_ = true;
}

void Tdisa_aktar::setRunning(bool running)
{
    // Locks the inputs and buttons, leaving the progress bar, the status label and cancel_ alone.
    // Group boxes are skipped: a disabled group box would also disable the radios and fields
    // inside it.
    for (QWidget* w : findChildren<QWidget*>())
        if (w != progress_ && w != status_ && w != cancel_ && !qobject_cast<QGroupBox*>(w)
            && w->parentWidget() != nullptr
            && (qobject_cast<QRadioButton*>(w) || qobject_cast<QSpinBox*>(w) || qobject_cast<QDateEdit*>(w)
                || qobject_cast<QLineEdit*>(w) || qobject_cast<QPushButton*>(w)))
            w->setEnabled(!running);
    cancel_->setEnabled(running);
    // The loop turns the year box and the dates back on, so choiceChanged narrows them to the
    // chosen range again and suggests the name anew.
    if (!running)
        choiceChanged();
}

void Tdisa_aktar::startExport()
{
    // A second start while a job runs is ignored.
    if (runner_->running())
        return;
    const ExportRange r = range();
    // A non-empty text from checkRange is shown as a warning and stops the start.
    if (const QString problem = checkRange(r); !problem.isEmpty()) {
        platform().boxes->warn(this, problem);
        return;
    }
    const QString out = target();
    if (out.isEmpty()) {
        platform().boxes->warn(this, QStringLiteral("\r\nDOSYA ADI GİRİLMEDİ."));
        file_->setFocus();
        return;
    }
    // Asks only about an existing regular file. Any answer other than Yes, including closing the
    // box, stops the start.
    if (QFileInfo(out).isFile()
        && platform().boxes->askWarning(this, QStringLiteral("\r\nBU ADDA BİR DOSYA VAR.\r\n\r\nÜZERİNE YAZILSIN MI?"))
               != MessageBoxes::Answer::Yes)
        return;
    std::unique_ptr<InvoiceExport> job;
    try {
        // The job is built before any state changes, so an ExportError here only shows a warning
        // and leaves the dialog as it was.
        job = std::make_unique<InvoiceExport>(folder_, r, format(), out, regionalShortDateFormat());
    } catch (const ExportError& e) {
        platform().boxes->warn(this, e.message());
        return;
    }
    // These are kept for exportFinished's report, so the report does not depend on the controls.
    runningFormat_ = format();
    runningTarget_ = out;
    status_->setText(QStringLiteral("Faturalar okunuyor…"));
    progress_->setValue(0);
    // The controls are locked before the runner starts, so no further choice can change while it
    // emits signals.
    setRunning(true);
    runner_->start(std::move(job));
}

void Tdisa_aktar::cancelExport() { runner_->cancel(); }

void Tdisa_aktar::exportFinished()
{
    setRunning(false);
    // A close that reject put off is carried out first; the status below is still set on the
    // hidden dialog.
    if (closeWhenDone_) {
        closeWhenDone_ = false;
        QDialog::reject();
    }
    progress_->setValue(100);
    const ExportSummary& s = runner_->summary();
    QString text = QStringLiteral("%1 dışa aktarıldı: %2")
                       .arg(plural(s.exported, QStringLiteral("fatura")), QDir::toNativeSeparators(runningTarget_));
    if (!s.unreadable.empty()) {
        // The window names the first ones; the workbook's sheet and tablo list them all.
        constexpr std::size_t kNamed = 20;
        QStringList ids;
        // Names at most kNamed REC_IDs: with 25 unreadable invoices it lists 20 and adds "… (5
        // tane daha)".
        for (std::size_t i = 0; i < std::min(kNamed, s.unreadable.size()); ++i)
            ids << QString::number(s.unreadable[i].recId);
        if (s.unreadable.size() > kNamed)
            ids << QStringLiteral("… (%1 tane daha)").arg(s.unreadable.size() - kNamed);
        // XLSX keeps these invoices on a separate sheet, while CSV leaves them out, and both texts
        // say so.
        const QString where = runningFormat_ == ExportFormat::Xlsx
                                  ? QStringLiteral("\"Okunamayan Tarihler\" sayfasında listelendi")
                                  : QStringLiteral("dosyaya alınmadı");
        text += QStringLiteral("\nTarihi okunamayan %1 (%2): REC_ID %3")
                    .arg(plural(int(s.unreadable.size()), QStringLiteral("fatura")), where,
                         ids.join(QStringLiteral(", ")));
        status_->setText(text);
        platform().boxes->warn(this, QStringLiteral("\r\nTARİHİ OKUNAMAYAN %1 FATURA VAR.\r\n\r\n%2")
                                         .arg(s.unreadable.size())
                                         .arg(runningFormat_ == ExportFormat::Xlsx
                                                  ? QStringLiteral("\"OKUNAMAYAN TARİHLER\" SAYFASINDA LİSTELENDİ.")
                                                  : QStringLiteral("BU FATURALAR DOSYAYA ALINMADI.")));
        // The status was already set above, so the line below is skipped.
        return;
    }
    // With no unreadable dates, the status gives only the count and the file.
    status_->setText(text);
}

void Tdisa_aktar::reject()
{
    // Closing while the export runs stops it first; nothing is left under the file's name.
    if (runner_->running()) {
        runner_->cancel();
        // If cancel stopped the job at once, running() is now false and the window closes below.
        if (runner_->running()) {
            closeWhenDone_ = true; // the file is being put together; the window closes once it is done
            return;
        }
    }
    QDialog::reject();
}

} // namespace fatura::exporting
