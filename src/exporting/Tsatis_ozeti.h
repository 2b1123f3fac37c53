#pragma once
// "SATIŞ ÖZETİ": how the months went. A bar chart of the totals of the last twelve months, the
// VAT summary of a chosen year beneath it (per month and rate: invoices, subtotal, VAT, total)
// and a button that exports that year. The archive is read once, in slices on this thread with
// a progress bar and "İPTAL", when the window opens.

#include "SalesOverview.h"

#include <QDialog>

#include <memory>
#include <string>

class QBarSet;
class QChartView;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace fatura::exporting {

class Tsatis_ozeti : public QDialog {
    Q_OBJECT
public:
    // folder: the archive's folder as the engine takes it; outputFolder goes to the export window.
    Tsatis_ozeti(const std::string& folder, QWidget* parent = nullptr, const QString& outputFolder = QString());
    ~Tsatis_ozeti() override;

    // Starts reading the archive; done by showEvent the first time, callable for tests.
    void startReading();
    bool reading() const { return overview_ != nullptr; }
    void cancelReading();
    bool complete() const { return complete_; }

    // The bars shown, oldest month first, and the chosen year's table.
    QBarSet* bars() const { return bars_; }
    QStringList months() const;
    QTableWidget* table() const { return table_; }
    QComboBox* yearChoice() const { return year_; }
    QString status() const;
    // "BU YILI DIŞA AKTAR…": the export window, preset to the chosen year.
    void exportYear();

    static constexpr int kSliceMs = 20;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;

private:
    void slice();
    void showFigures();
    void showYear();

    std::string folder_;
    QString outputFolder_;
    std::unique_ptr<SalesOverview> overview_;
    SalesFigures figures_;
    bool started_ = false;
    bool complete_ = false;
    QChartView* chart_;
    QBarSet* bars_;
    QStringList monthNames_;
    QComboBox* year_;
    QTableWidget* table_;
    QProgressBar* progress_;
    QLabel* status_;
    QPushButton* cancel_;
    QPushButton* export_;
};

} // namespace fatura::exporting
