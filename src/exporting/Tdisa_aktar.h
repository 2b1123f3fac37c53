#pragma once
// "DIŞA AKTAR": the window of the export. The user picks a range (this month, last month, a
// year or two dates), a format and a file; the export runs in slices with a progress bar and can
// be cancelled, and the window says what went into the file, how many dates could not be read
// and which invoices those are.

#include "InvoiceExport.h"

#include <QDialog>

#include <string>

class QDateEdit;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace fatura::exporting {

class ExportRunner;

enum class RangeChoice { ThisMonth, LastMonth, Year, TwoDates };

// The days a choice stands for, today being today; year and the two dates serve the last two.
ExportRange rangeFor(RangeChoice choice, const QDate& today, int year, const QDate& from, const QDate& to);

class Tdisa_aktar : public QDialog {
    Q_OBJECT
public:
    // folder: the archive's folder as the engine takes it. The initial file goes into
    // outputFolder (the user's documents when empty).
    Tdisa_aktar(const std::string& folder, QWidget* parent = nullptr, const QString& outputFolder = QString());
    ~Tdisa_aktar() override;

    // Picks a range and a format before the window is shown (the overview's year button).
    void preset(RangeChoice choice, int year, ExportFormat format);
    ExportRange range() const;
    ExportFormat format() const;
    QString target() const;
    bool running() const;
    // "DIŞA AKTAR" and "İPTAL"; the buttons call these.
    void startExport();
    void cancelExport();
    // The last export's outcome, as the window shows it.
    QString status() const;

    // Closing the window (KAPAT, Escape, its close box) cancels a running export first.
    void reject() override;

private:
    void choiceChanged();
    void suggestName();
    void browse();
    void setRunning(bool running);
    void exportFinished();

    std::string folder_;
    QRadioButton* thisMonth_;
    QRadioButton* lastMonth_;
    QRadioButton* year_;
    QRadioButton* twoDates_;
    QSpinBox* yearBox_;
    QDateEdit* from_;
    QDateEdit* to_;
    QRadioButton* xlsx_;
    QRadioButton* csv_;
    QLineEdit* file_;
    QProgressBar* progress_;
    QLabel* status_;
    QPushButton* start_;
    QPushButton* cancel_;
    QPushButton* close_;
    ExportRunner* runner_;
    bool nameTyped_ = false;
    bool closeWhenDone_ = false;
    ExportFormat runningFormat_ = ExportFormat::Xlsx;
    QString runningTarget_;
};

} // namespace fatura::exporting
