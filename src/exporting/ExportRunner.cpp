#include "ExportRunner.h"

#include <QElapsedTimer>
#include <QTimer>

#include <chrono>
#include <exception>

namespace fatura::exporting {

namespace {
// Records read between looks at the clock: small enough that one batch stays far under a slice.
constexpr int kBatch = 64;
} // namespace

ExportRunner::ExportRunner(QObject* parent) : QObject(parent) {}

ExportRunner::~ExportRunner()
{
    if (finishing_.valid())
        finishing_.wait();
    job_.reset();
}

void ExportRunner::start(std::unique_ptr<InvoiceExport> job)
{
    job_ = std::move(job);
    percent_ = -1;
    summary_ = {};
    QTimer::singleShot(0, this, &ExportRunner::slice);
}

void ExportRunner::cancel()
{
    if (!job_)
        return;
    // Once the rows are read the file is being put together on another thread; it is then too
    // late to take back what may already stand under the target's name (an older file with it
    // is gone), so the export ends as it would have.
    if (finishing_.valid())
        return;
    job_.reset();
    emit cancelled();
}

void ExportRunner::fail(const QString& message, bool userMessage)
{
    job_.reset();
    emit failed(message, userMessage);
}

void ExportRunner::slice()
{
    if (!job_ || finishing_.valid())
        return;
    QElapsedTimer clock;
    clock.start();
    try {
        bool done = false;
        while (!done && clock.elapsed() < kSliceMs)
            done = job_->step(kBatch);
        const int percent = int(job_->progress() * 100);
        if (percent != percent_)
            emit progress(percent_ = percent);
        if (!done) {
            QTimer::singleShot(0, this, &ExportRunner::slice);
            return;
        }
        job_->releaseTable();
    } catch (const ExportError& e) {
        fail(e.message(), true);
        return;
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()), false);
        return;
    }
    InvoiceExport* job = job_.get();
    finishing_ = std::async(std::launch::async, [job] { job->finish(); });
    QTimer::singleShot(kSliceMs, this, &ExportRunner::pollFinish);
}

void ExportRunner::pollFinish()
{
    if (finishing_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        QTimer::singleShot(kSliceMs, this, &ExportRunner::pollFinish);
        return;
    }
    try {
        finishing_.get();
    } catch (const ExportError& e) {
        fail(e.message(), true);
        return;
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()), false);
        return;
    }
    summary_ = job_->summary();
    job_.reset();
    emit finished();
}

} // namespace fatura::exporting
