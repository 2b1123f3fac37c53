#pragma once
// "Yazıcı Düzeltmesi": the correction of one printer, typed in or computed from a calibration
// sheet, kept in fatura_yazici.ini. Values the file held that were ignored are reported when the
// dialog opens for that printer.

#include "PrinterCorrectionFile.h"

#include <QDialog>

class QComboBox;
class QDoubleSpinBox;
class QLabel;

namespace fatura::alignment {

class PrinterCorrectionDialog : public QDialog {
    Q_OBJECT
public:
    // printers: the names the print system knows; current is preselected (added when missing).
    PrinterCorrectionDialog(const QString& programFolder, const QStringList& printers, const QString& current,
                            QWidget* parent = nullptr);

    // Shows the ignored values of the printer shown, if any, in a warning box.
    void reportProblems();

    QString printerName() const;
    report::PrinterCorrection correction() const;
    void setCorrection(const report::PrinterCorrection& correction);

    // Fills shift and scale of one axis from the two marks typed for it; false (and a message)
    // when they give no usable correction.
    bool computeFromMarks(Qt::Orientation axis);

    // Writes the correction of the printer shown; the dialog closes when it was written.
    void save();

private:
    struct Axis {
        QDoubleSpinBox* shift = nullptr;
        QDoubleSpinBox* scale = nullptr;
        QDoubleSpinBox* mark1 = nullptr;
        QDoubleSpinBox* landed1 = nullptr;
        QDoubleSpinBox* mark2 = nullptr;
        QDoubleSpinBox* landed2 = nullptr;
    };
    void loadPrinter();
    QWidget* buildAxis(Axis& axis, const QString& letter, double mark1, double mark2);

    QString programFolder_;
    QComboBox* printer_ = nullptr;
    Axis x_;
    Axis y_;
    QStringList problems_;
};

} // namespace fatura::alignment
