#pragma once
// Runs an export on the event loop of the thread it lives in, in slices of about kSliceMs, so
// that a window stays responsive over a hundred thousand invoices and can be cancelled. The
// table is read on this thread only, as the engine's cursors of one table require; the last
// part, which touches no table (the XLSX file assembled and zipped, the file synced), runs on a
// thread of its own while the loop goes on.

#include "InvoiceExport.h"

#include <QObject>
#include <QString>

#include <future>
#include <memory>

namespace fatura::exporting {

class ExportRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int kSliceMs = 20;

    explicit ExportRunner(QObject* parent = nullptr);
    ~ExportRunner() override; // cancels a running export

    // Takes the job over and starts it at the next turn of the event loop.
    void start(std::unique_ptr<InvoiceExport> job);
    // Stops the export and removes what it wrote; cancelled() follows. Once every row is read
    // and the file is being put together, it is too late: the export ends with finished().
    void cancel();
    bool finishing() const { return finishing_.valid(); }
    bool running() const { return job_ != nullptr; }
    // What went into the file; valid after finished().
    const ExportSummary& summary() const { return summary_; }

signals:
    void progress(int percent);
    void finished();
    void cancelled();
    // userMessage: an ExportError's Turkish text; otherwise an error of the engine or another
    // failure, for the standard error box.
    void failed(const QString& message, bool userMessage);

private:
    void slice();
    void pollFinish();
    void fail(const QString& message, bool userMessage);

    std::unique_ptr<InvoiceExport> job_;
    std::future<void> finishing_;
    ExportSummary summary_;
    int percent_ = -1;
};

} // namespace fatura::exporting
