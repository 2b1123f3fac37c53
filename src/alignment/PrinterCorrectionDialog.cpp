/*
 * Edits one printer's correction. A printer combo sits above two axis groups, each with a shift
 * box, a scale box and two calibration mark/landing pairs with a "Hesapla" button. Choosing a
 * printer reloads its stored correction from the printer file and warns about ignored values.
 * "Hesapla" feeds the marks and the shown correction to correctionFromMarks and writes the result
 * back into the boxes. "Kaydet" writes the four shown values for the shown printer. The boxes hold
 * scale in per cent; report::PrinterCorrection holds it as a factor, and
 * correction()/setCorrection convert between the two.
 */
#include "PrinterCorrectionDialog.h"

#include "Platform.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace fatura::alignment {
namespace {

// Range and decimals are set before the value, so setValue clamps and rounds the start value to
// them; the object name is the box's identifier.
QDoubleSpinBox* spin(const QString& name, double low, double high, int decimals, double step, double value,
                     const QString& suffix, QWidget* parent)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(name);
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    box->setValue(value);
    box->setSuffix(suffix);
    box->setKeyboardTracking(false);
    return box;
}

} // namespace

PrinterCorrectionDialog::PrinterCorrectionDialog(const QString& programFolder, const QStringList& printers,
                                                 const QString& current, QWidget* parent)
    : QDialog(parent), programFolder_(programFolder)
{
    setObjectName(QStringLiteral("YAZICI_DUZELTMESI"));
    setWindowTitle(QStringLiteral("Yazıcı Düzeltmesi"));

    printer_ = new QComboBox(this);
    printer_->setObjectName(QStringLiteral("YAZICI"));
    printer_->addItems(printers);
    // A preselected name the print system did not list is appended, so setCurrentText can select
    // it; an empty current adds nothing.
    if (!current.isEmpty() && !printers.contains(current))
        printer_->addItem(current);
    printer_->setCurrentText(current);

    auto* explain = new QLabel(
        QStringLiteral("Bu yazıcıdaki her çıktı, sayfanın sol üst köşesine göre kaydırılır ve ölçeklenir:\n"
                       "kağıttaki yer = kayma + düzendeki yer × ölçek. Önizleme ve kaydedilen sayfalar değişmez.\n"
                       "Kalibrasyon sayfasında iki cetvel işaretinin kağıtta nereye düştüğünü yazıp "
                       "\"Hesapla\" ile doldurabilirsiniz."),
        this);
    explain->setWordWrap(true);

    auto* axes = new QHBoxLayout;
    // Default marks lie inside an A4 sheet: 20 and 190 mm across, 20 and 280 mm down. Each landing
    // starts equal to its mark.
    axes->addWidget(buildAxis(x_, QStringLiteral("X"), 20, 190));
    axes->addWidget(buildAxis(y_, QStringLiteral("Y"), 20, 280));

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(QStringLiteral("Kaydet"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("KAYDET"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Vazgeç"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("VAZGEC"));
    // Saving runs inside guarded; the write comes before accept(), so a throwing write leaves the
    // dialog open.
    connect(save, &QPushButton::clicked, this, [this] { guarded(this, [this] { this->save(); }); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* top = new QFormLayout;
    top->addRow(QStringLiteral("Yazıcı:"), printer_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(explain);
    layout->addLayout(axes);
    layout->addWidget(buttons);

    // Connected only after the combo is filled and preselected, so building the dialog triggers no
    // load or warning. The constructor's own load below reports nothing; reportProblems is left to
    // the caller.
    connect(printer_, &QComboBox::currentTextChanged, this, [this] {
        loadPrinter();
        reportProblems();
    });
    loadPrinter();
}

QWidget* PrinterCorrectionDialog::buildAxis(Axis& axis, const QString& letter, double mark1, double mark2)
{
    // Any letter other than "X" is labelled as the vertical axis.
    const QString along = letter == QLatin1String("X") ? QStringLiteral("yatay, soldan")
                                                       : QStringLiteral("dikey, üstten");
    auto* group = new QGroupBox(QStringLiteral("%1 ekseni (%2)").arg(letter, along), this);
    const QString mm = QStringLiteral(" mm");
    // Shift uses one decimal and scale two, the same precision writePrinterCorrection stores.
    // Marks run 0 to 297 mm, and landings run from -50 to 350 mm.
    axis.shift = spin(QStringLiteral("KAYMA_") + letter, -kMaxShiftMm, kMaxShiftMm, 1, 0.1, 0, mm, group);
    axis.scale = spin(QStringLiteral("OLCEK_") + letter, kMinScalePercent, kMaxScalePercent, 2, 0.01, 100,
                      QStringLiteral(" %"), group);
    axis.mark1 = spin(QStringLiteral("ISARET1_") + letter, 0, 297, 1, 1, mark1, mm, group);
    axis.landed1 = spin(QStringLiteral("YER1_") + letter, -50, 350, 1, 0.1, mark1, mm, group);
    axis.mark2 = spin(QStringLiteral("ISARET2_") + letter, 0, 297, 1, 1, mark2, mm, group);
    axis.landed2 = spin(QStringLiteral("YER2_") + letter, -50, 350, 1, 0.1, mark2, mm, group);
    auto* compute = new QPushButton(QStringLiteral("Hesapla"), group);
    compute->setObjectName(QStringLiteral("HESAPLA_") + letter);
    const Qt::Orientation orientation = letter == QLatin1String("X") ? Qt::Horizontal : Qt::Vertical;
    // The lambda captures the orientation rather than the Axis, and computeFromMarks picks x_ or
    // y_ from it.
    connect(compute, &QPushButton::clicked, this, [this, orientation] { computeFromMarks(orientation); });

    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("Kayma:"), axis.shift);
    form->addRow(QStringLiteral("Ölçek:"), axis.scale);
    form->addRow(new QLabel(QStringLiteral("Kalibrasyon sayfasından:"), group));
    form->addRow(QStringLiteral("1. işaret:"), axis.mark1);
    form->addRow(QStringLiteral("kağıtta:"), axis.landed1);
    form->addRow(QStringLiteral("2. işaret:"), axis.mark2);
    form->addRow(QStringLiteral("kağıtta:"), axis.landed2);
    form->addRow(compute);
    return group;
}

void PrinterCorrectionDialog::loadPrinter()
{
    // An unstorable printer name comes back as the default correction with no problems, so the
    // boxes are reset rather than left at the previous printer's values.
    const CorrectionRead read = readPrinterCorrection(programFolder_, printerName());
    // Replaced on every load, so reportProblems only ever lists the shown printer's ignored
    // values.
    problems_ = read.problems;
    setCorrection(read.correction);
}

void PrinterCorrectionDialog::reportProblems()
{
    if (problems_.isEmpty())
        return;
    platform().boxes->warn(this,
                           QStringLiteral("\n%1 DOSYASINDA \"%2\" YAZICISI İÇİN OKUNAMAYAN DEĞERLER YOK SAYILDI:\n%3")
                               .arg(QLatin1String(kPrinterFileName), printerName(), problems_.join(u'\n')));
}

QString PrinterCorrectionDialog::printerName() const { return printer_->currentText(); }

report::PrinterCorrection PrinterCorrectionDialog::correction() const
{
    // Per cent to factor: a scale box showing 99.50 gives 0.995.
    return {x_.shift->value(), y_.shift->value(), x_.scale->value() / 100.0, y_.scale->value() / 100.0};
}

void PrinterCorrectionDialog::setCorrection(const report::PrinterCorrection& correction)
{
    x_.shift->setValue(correction.shiftXmm);
    y_.shift->setValue(correction.shiftYmm);
    x_.scale->setValue(correction.scaleX * 100.0);
    y_.scale->setValue(correction.scaleY * 100.0);
}

bool PrinterCorrectionDialog::computeFromMarks(Qt::Orientation orientation)
{
    Axis& axis = orientation == Qt::Horizontal ? x_ : y_;
    // The correction in use is taken from the boxes, not the file, so the marks must come from a
    // sheet printed with the values currently shown.
    const AxisCorrection inUse{axis.shift->value(), axis.scale->value() / 100.0};
    const std::optional<AxisCorrection> result = correctionFromMarks(axis.mark1->value(), axis.landed1->value(),
                                                                     axis.mark2->value(), axis.landed2->value(), inUse);
    if (!result) {
        platform().boxes->warn(
            this, QStringLiteral("\nBU İŞARETLERDEN DÜZELTME HESAPLANAMADI.\n"
                                 "İKİ FARKLI İŞARET GİRİN; KAYMA EN ÇOK ±50 mm, ÖLÇEK %90 İLE %110 ARASI OLABİLİR."));
        return false;
    }
    // Written back rounded by correctionFromMarks, e.g. 0.9901 shows as 99.01 %.
    axis.shift->setValue(result->shiftMm);
    axis.scale->setValue(result->scale * 100.0);
    // The marks now describe a sheet printed with the old correction; typed again they would
    // compound, so they go back to where they belong.
    axis.landed1->setValue(axis.mark1->value());
    axis.landed2->setValue(axis.mark2->value());
    return true;
}

void PrinterCorrectionDialog::save()
{
    writePrinterCorrection(programFolder_, printerName(), correction());
    accept();
}

} // namespace fatura::alignment
