// The program's main window on a fresh archive, and the timing of a user action up to the moment
// its window is painted. Shared by the print and designer benchmarks.
#pragma once

#include "Engine.h"
#include "InvoiceSchema.h"
#include "PreviewWindow.h"
#include "Tfatura_basimi.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>

#include <functional>
#include <memory>

namespace fatura::bench {

// The main window over `folder` (ending in '/'), shown, with an empty archive made there first:
// without one the window's start would stop at an error box.
inline std::unique_ptr<Tfatura_basimi> showProgramWindow(const QString& folder)
{
    engine::createTable(folder.toStdString(), archive::kInvoiceTableName, archive::invoiceTableDefinition());
    auto window = std::make_unique<Tfatura_basimi>(folder);
    window->show();
    QApplication::setActiveWindow(window.get());
    QApplication::processEvents();
    return window;
}

// The "RAPOR" menu's entry with this caption, or null.
inline QAction* reportEntry(const Tfatura_basimi& window, const QString& caption)
{
    for (QAction* a : window.reportMenu()->actions())
        if (a->text() == caption)
            return a;
    return nullptr;
}

// Notes paint events of the widgets it filters; `counts` says whether a paint now is the one
// awaited (the default: any paint).
class PaintWatch : public QObject {
public:
    bool painted = false;
    std::function<bool()> counts = [] { return true; };
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && counts())
            painted = true;
        return false;
    }
};

// Seconds from triggering `preview` ("ÖNİZLEME") to the preview's page painted. The action
// returns only once the preview is closed, so the watching runs from the event loop it spins:
// once the page is produced, a paint is asked for and awaited, then the preview is closed.
// A preview window kept from an earlier call is watched afresh.
inline double previewToPageShown(QAction* preview)
{
    QElapsedTimer clock;
    double seconds = 0;
    PaintWatch watch;
    QPointer<QWidget> watched;
    std::function<void()> poll = [&] {
        report::PreviewWindow* open = report::openPreview();
        if (open && !open->producing()) {
            QWidget* page = open->view()->widget();
            if (watched != page) {
                watched = page;
                page->installEventFilter(&watch);
                page->update();
            }
            if (watch.painted) {
                // This turn of the loop comes after the paint event was handled.
                seconds = clock.nsecsElapsed() / 1e9;
                page->removeEventFilter(&watch);
                open->close();
                return;
            }
        }
        QTimer::singleShot(0, poll);
    };
    QTimer::singleShot(0, poll);
    clock.start();
    preview->trigger();
    return seconds;
}

} // namespace fatura::bench
