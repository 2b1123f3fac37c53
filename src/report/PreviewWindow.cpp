/*
 * Shows report pages in a single top-level preview window with zoom, page navigation, printing,
 * copying, saving and an optional form picture behind the page. The window holds the pages, the
 * current index, a zoom percentage and a fit mode. setZoom sizes the PageView from the page's size
 * in tenths of a millimetre at the screen's resolution, and PageView repaints the page at that
 * size. applyFit recomputes the zoom when the fit mode is chosen, the page changes or the scroll
 * area resizes. While producing_ is set, the page tools are disabled, closing is refused and most
 * keys are ignored.
 */
#include "PreviewWindow.h"

#include "PageFile.h"
#include "PdfExport.h"
#include "Platform.h"
#include "PreviewDialogs.h"
#include "ReportPrinter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <cmath>

namespace fatura::report {

namespace {

// Zoom values are percentages of the sheet's true size at the screen's resolution. kProgressStep
// is the smallest rise, in percent, that updates the progress label.
constexpr double kZoomStep = 25;
constexpr double kZoomMin = 50;
constexpr double kZoomMax = 300;
constexpr int kProgressStep = 5;

const QString kPageFileFilter = QStringLiteral("Rapor sayfası (*.%1)").arg(QLatin1String(kPageFileSuffix));
const QString kPdfFilter = QStringLiteral("PDF dosyası (*.pdf)");
const QString kFormPdfFilter = QStringLiteral("formlu PDF (*.pdf)");

// Holds the one open preview. QPointer clears itself when the window is destroyed, and the
// destructor clears it as well.
QPointer<PreviewWindow>& openOne()
{
    static QPointer<PreviewWindow> window;
    return window;
}

// The tool glyphs are drawn rather than shipped: a few strokes each, crisp at any scale.
enum class Glyph { FitPage, FitWidth, Zoom100, ZoomOut, ZoomIn, First, Prior, Next, Last, GoTo, Setup, Print, Copy };

void drawSheet(QPainter& p, const QRectF& r)
{
    p.setBrush(Qt::white);
    p.drawRect(r);
}

// Fills a triangle 6 pixels wide starting at x, spanning rows 5 to 19 of the 24-pixel icon, with
// its tip on row 12.
void drawTriangle(QPainter& p, double x, bool pointsLeft)
{
    QPainterPath path;
    if (pointsLeft) {
        path.moveTo(x + 6, 5);
        path.lineTo(x, 12);
        path.lineTo(x + 6, 19);
    } else {
        path.moveTo(x, 5);
        path.lineTo(x + 6, 12);
        path.lineTo(x, 19);
    }
    path.closeSubpath();
    p.fillPath(path, QColor(40, 40, 40));
}

void drawPrinter(QPainter& p)
{
    drawSheet(p, QRectF(7, 3, 10, 7));
    p.setBrush(QColor(90, 90, 90));
    p.drawRoundedRect(QRectF(3, 9, 18, 8), 2, 2);
    drawSheet(p, QRectF(7, 14, 10, 7));
}

// Paints on a transparent 24 x 24 pixmap with a dark 1.2-pixel pen. The toolbar shows icons at 16
// x 16, so QIcon scales the pixmap down.
QIcon glyph(Glyph g)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor(40, 40, 40), 1.2);
    p.setPen(pen);
    switch (g) {
    case Glyph::FitPage:
        drawSheet(p, QRectF(6.5, 2.5, 11, 19));
        p.drawLine(QPointF(9, 8), QPointF(15, 8));
        p.drawLine(QPointF(9, 11), QPointF(15, 11));
        p.drawLine(QPointF(9, 14), QPointF(13, 14));
        break;
    case Glyph::FitWidth:
        drawSheet(p, QRectF(4.5, 2.5, 15, 19));
        p.drawLine(QPointF(1, 12), QPointF(23, 12));
        p.drawLine(QPointF(1, 12), QPointF(4, 9));
        p.drawLine(QPointF(1, 12), QPointF(4, 15));
        p.drawLine(QPointF(23, 12), QPointF(20, 9));
        p.drawLine(QPointF(23, 12), QPointF(20, 15));
        break;
    // The braces scope the font variable to this case, as C++ requires for a declaration that
    // later case labels would jump over.
    case Glyph::Zoom100: {
        QFont f = p.font();
        f.setPixelSize(10);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("1:1"));
        break;
    }
    case Glyph::ZoomOut:
    // Both glyphs share the lens, handle and horizontal bar; ZoomIn adds the vertical stroke that
    // makes a plus.
    case Glyph::ZoomIn:
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(3, 3, 13, 13));
        p.setPen(QPen(QColor(40, 40, 40), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(15, 15), QPointF(21, 21));
        p.setPen(QPen(QColor(40, 40, 40), 1.6));
        p.drawLine(QPointF(6, 9.5), QPointF(13, 9.5));
        if (g == Glyph::ZoomIn)
            p.drawLine(QPointF(9.5, 6), QPointF(9.5, 13));
        break;
    case Glyph::First:
        p.fillRect(QRectF(5, 5, 2, 14), QColor(40, 40, 40));
        drawTriangle(p, 9, true);
        break;
    case Glyph::Prior: drawTriangle(p, 9, true); break;
    case Glyph::Next: drawTriangle(p, 9, false); break;
    case Glyph::Last:
        drawTriangle(p, 9, false);
        p.fillRect(QRectF(17, 5, 2, 14), QColor(40, 40, 40));
        break;
    case Glyph::GoTo: {
        drawSheet(p, QRectF(5.5, 2.5, 13, 19));
        QFont f = p.font();
        f.setPixelSize(11);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(5, 3, 14, 19), Qt::AlignCenter, QStringLiteral("#"));
        break;
    }
    // The filled dot at the lower right sets printer setup apart from the plain printer glyph used
    // for Print.
    case Glyph::Setup:
        drawPrinter(p);
        p.setBrush(QColor(230, 180, 40));
        p.drawEllipse(QRectF(14, 13, 9, 9));
        break;
    case Glyph::Print: drawPrinter(p); break;
    case Glyph::Copy:
        drawSheet(p, QRectF(3.5, 2.5, 11, 14));
        drawSheet(p, QRectF(9.5, 7.5, 11, 14));
        break;
    }
    return QIcon(pixmap);
}

} // namespace

// The sheet at the window's zoom, painted afresh each time: one page of short texts paints in
// well under a frame, and painting at the zoomed resolution keeps the letters sharp.
class PageView final : public QWidget {
public:
    explicit PageView(QWidget* parent) : QWidget(parent) {}

    // Points into the window's pages_. showPage repoints it, and it runs after any reload of
    // pages_.
    const Page* page = nullptr;
    const FormBackground* form = nullptr; // shown behind the page when set
    // The screen resolution that setZoom last used. paintEvent scales it by the ratio of the
    // widget's size to the sheet's size at that resolution.
    double dpiX = 96;
    double dpiY = 96;

    void setPixelSize(QSize size)
    {
        setFixedSize(size);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (!page)
            return;
        painter.setRenderHint(QPainter::TextAntialiasing);
        // The device resolution is the screen's resolution multiplied by the zoom. A
        // 2100-tenth-wide sheet at 96 dpi is about 793.7 pixels, so a widget 1587 pixels wide
        // paints at 96 × 1587 / 793.7 ≈ 192 dpi, twice the true size.
        const PageDevice device{dpiX * width() / sheetPixels(page->size.width(), dpiX),
                                dpiY * height() / sheetPixels(page->size.height(), dpiY), 0, 0};
        if (form)
            paintFormBackground(*form, painter, device);
        paintPage(*page, painter, device);
    }

public:
    // Converts tenths of a millimetre to pixels; 254 tenths make an inch.
    static double sheetPixels(double tenths, double dpi) { return tenths * dpi / 254.0; }
};

// Returns null when no preview is open.
PreviewWindow* openPreview() { return openOne().data(); }

bool raiseOpenPreview()
{
    PreviewWindow* window = openPreview();
    if (!window)
        return false;
    if (window->isMinimized())
        window->showNormal();
    window->raise();
    window->activateWindow();
    return true;
}

// When a preview is already open, this raises it and returns false without showing the page.
// Otherwise it blocks until the new window is gone and returns true.
bool showPreview(const Page& page, ReportPrinter& printer, QWidget* parent, const FormBackground& form)
{
    if (raiseOpenPreview())
        return false;
    // A QPointer, so that once WA_DeleteOnClose has deleted the window, window.data() is null and
    // the later delete does nothing.
    QPointer<PreviewWindow> window = new PreviewWindow({page}, printer);
    window->setFormBackground(form);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->placeOn(parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen());
    window->showNormal();
    window->activateWindow();

    // The local loop keeps the caller waiting while the program still handles events; it quits on
    // the window's destroyed signal.
    QEventLoop loop;
    QObject::connect(window.data(), &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop also ends when the program quits with the preview still open.
    delete window.data();
    return true;
}

PreviewWindow::PreviewWindow(std::vector<Page> pages, ReportPrinter& printer)
    : QMainWindow(nullptr), pages_(std::move(pages)), printer_(printer)
{
    // An empty list gets one blank page, so that pages_[0] exists for the view below.
    if (pages_.empty())
        pages_.emplace_back();
    // Registers this window as the open preview, replacing any earlier registration.
    openOne() = this;
    setWindowTitle(QStringLiteral("Önizleme : "));
    resize(500, 500);

    strip_ = addToolBar(QString());
    QToolBar* strip = strip_;
    strip->setObjectName(QStringLiteral("tools"));
    strip->setMovable(false);
    strip->setFloatable(false);
    strip->setContextMenuPolicy(Qt::PreventContextMenu);
    strip->setIconSize(QSize(16, 16));
    // Hides the toolbar's entry from the main window's context menu, so it cannot be switched off.
    strip->toggleViewAction()->setVisible(false);

    QStyle* s = style();
    fitPage_ = addTool("fitPage", QStringLiteral("sayfaya sığdır"), glyph(Glyph::FitPage), &PreviewWindow::fitPage);
    fitWidth_ = addTool("fitWidth", QStringLiteral("sayfa genişliğine göre ayarla"), glyph(Glyph::FitWidth),
                        &PreviewWindow::fitWidth);
    // The two fit tools are checkable so that they show which fit is active; updateTools keeps
    // their checks in step with fit_.
    fitPage_->setCheckable(true);
    fitWidth_->setCheckable(true);
    zoom100_ = addTool("zoom100", QStringLiteral("%100 rapor görünümü"), glyph(Glyph::Zoom100),
                       &PreviewWindow::zoom100);
    zoomOut_ = addTool("zoomOut", QStringLiteral("Uzaklaştır"), glyph(Glyph::ZoomOut), &PreviewWindow::zoomOut);
    zoomIn_ = addTool("zoomIn", QStringLiteral("Yakınlaştır"), glyph(Glyph::ZoomIn), &PreviewWindow::zoomIn);
    strip->addSeparator();
    // pageTools_ collects the actions disabled while producing. The zoom, copy, form, stop and
    // close tools are left out of it and stay usable.
    pageTools_ << addTool("firstPage", QStringLiteral("ilk sayfa"), glyph(Glyph::First), &PreviewWindow::firstPage)
               << addTool("priorPage", QStringLiteral("önceki sayfa"), glyph(Glyph::Prior), &PreviewWindow::priorPage)
               << addTool("nextPage", QStringLiteral("sonraki sayfa"), glyph(Glyph::Next), &PreviewWindow::nextPage)
               << addTool("lastPage", QStringLiteral("son sayfa"), glyph(Glyph::Last), &PreviewWindow::lastPage)
               << addTool("goToPage", QStringLiteral("Sayfa seçiniz"), glyph(Glyph::GoTo), &PreviewWindow::goToPage);
    strip->addSeparator();
    pageTools_ << addTool("printerSetup", QStringLiteral("yazıcı ayarları"), glyph(Glyph::Setup),
                          &PreviewWindow::setUpPrinter)
               << addTool("print", QStringLiteral("Yazdır"), glyph(Glyph::Print), &PreviewWindow::print);
    addTool("copyPage", QStringLiteral("Aktif Sayfayı Kopyala"), glyph(Glyph::Copy), &PreviewWindow::copyPage);
    form_ = addTool("formResmi", QStringLiteral("formu arkada göster"),
                    s->standardIcon(QStyle::SP_FileDialogContentsView), &PreviewWindow::toggleForm);
    form_->setCheckable(true);
    // The form tool stays hidden until setFormBackground receives a non-null form.
    form_->setVisible(false);
    strip->addSeparator();
    pageTools_ << addTool("open", QStringLiteral("rapor aç"), s->standardIcon(QStyle::SP_DialogOpenButton),
                          &PreviewWindow::openFile);
    save_ = addTool("save", QStringLiteral("rapor kaydet"), s->standardIcon(QStyle::SP_DialogSaveButton),
                    &PreviewWindow::saveFile);
    pageTools_ << save_;
    stop_ = addTool("stop", QStringLiteral("işlemi durdur"), s->standardIcon(QStyle::SP_BrowserStop),
                    &PreviewWindow::stop);
    strip->addSeparator();
    QAction* closing = addTool("close", QStringLiteral("Önizleme kapat"), QIcon(), &PreviewWindow::closePreview);
    closing->setText(QStringLiteral("Kapat"));
    // The close tool has no icon, so its button shows the text instead.
    if (auto* button = qobject_cast<QToolButton*>(strip->widgetForAction(closing)))
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("pageView"));
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);
    // The scroll area keeps the view at the size setZoom gives it instead of stretching it to the
    // viewport.
    scroll_->setWidgetResizable(false);
    pageView_ = new PageView(scroll_);
    pageView_->page = &pages_[0];
    scroll_->setWidget(pageView_);
    // The filter lets a resize of the scroll area re-run the fit.
    scroll_->installEventFilter(this);
    setCentralWidget(scroll_);

    progress_ = new QLabel(this);
    pageField_ = new QLabel(this);
    fileField_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("progress"));
    pageField_->setObjectName(QStringLiteral("pageField"));
    fileField_->setObjectName(QStringLiteral("fileField"));
    progress_->setMinimumWidth(48);
    statusBar()->addWidget(progress_);
    statusBar()->addWidget(pageField_);
    // A stretch of 1 gives the file name all the remaining width.
    statusBar()->addWidget(fileField_, 1);
    statusBar()->setSizeGripEnabled(true);

    addKey(QKeySequence(Qt::Key_Escape), &PreviewWindow::closePreview);
    addKey(QKeySequence(Qt::Key_F12), &PreviewWindow::closePreview);
    addKey(QKeySequence(Qt::Key_PageUp), &PreviewWindow::priorPage);
    addKey(QKeySequence(Qt::CTRL | Qt::Key_PageUp), &PreviewWindow::firstPage);
    addKey(QKeySequence(Qt::Key_PageDown), &PreviewWindow::nextPage);
    addKey(QKeySequence(Qt::CTRL | Qt::Key_PageDown), &PreviewWindow::lastPage);
    addKey(QKeySequence(Qt::Key_Home), &PreviewWindow::firstPage);
    addKey(QKeySequence(Qt::Key_End), &PreviewWindow::lastPage);
    addKey(QKeySequence(Qt::Key_Up), &PreviewWindow::lineUp);
    addKey(QKeySequence(Qt::Key_Down), &PreviewWindow::lineDown);

    // Starts fitted to the page. A fit made before the window is shown measures the scroll area's
    // initial size, so showEvent fits again once the window is on screen.
    progress_->setText(QStringLiteral("0%"));
    fitPage_->setChecked(true);
    applyFit();
    updateTools();
    updateStatus();
}

PreviewWindow::~PreviewWindow()
{
    // The registration is cleared only if it still names this window, so a newer window's entry is
    // left alone.
    if (openOne() == this)
        openOne() = nullptr;
}

QAction* PreviewWindow::addTool(const char* name, const QString& hint, const QIcon& icon, void (PreviewWindow::*slot)())
{
    QAction* action = strip_->addAction(icon, hint);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(hint);
    // The member is called through the stored pointer. The connection's context is this window, so
    // it ends when the window is destroyed.
    connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
    return action;
}

void PreviewWindow::addKey(const QKeySequence& key, void (PreviewWindow::*slot)())
{
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    // Held keys repeat, so holding Down keeps scrolling and then moves on through the pages.
    shortcut->setAutoRepeat(true);
    connect(shortcut, &QShortcut::activated, this, [this, slot] {
        // Keys act on the page as the buttons do, so they wait for production as the buttons do.
        if (producing_ && slot != &PreviewWindow::closePreview && slot != &PreviewWindow::lineUp
            && slot != &PreviewWindow::lineDown)
            return;
        (this->*slot)();
    });
}

// Centres a 500 x 500 window in the screen's available area; a null screen leaves the geometry as
// it is.
void PreviewWindow::placeOn(QScreen* screen)
{
    if (!screen)
        return;
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(500, 500), screen->availableGeometry()));
}

void PreviewWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Production waits for the first turn of the event loop so that the window, with "0%" and
    // its stop button, is on screen while it runs.
    if (producing_ && !produceScheduled_) {
        produceScheduled_ = true;
        QTimer::singleShot(0, this, [this] {
            // This is checked again because stop may have cleared producing_ before the timer
            // fires.
            if (producing_)
                finishProducing();
        });
    }
    // Fits again now that the scroll area has its shown size.
    applyFit();
}

void PreviewWindow::reportProgress(int percent)
{
    // The label only ever rises: it changes on a rise of at least 5 points or on reaching 100.
    // From 0%, a report of 3 is skipped and a report of 5 shows.
    percent = std::clamp(percent, 0, 100);
    if (percent < 100 && percent - shownProgress_ < kProgressStep)
        return;
    shownProgress_ = percent;
    progress_->setText(QStringLiteral("%1%").arg(percent));
}

void PreviewWindow::finishProducing()
{
    // The pages reach the window laid out already; what is left is to lay them out for the
    // screen, which the view does as it paints.
    reportProgress(100);
    producing_ = false;
    updateTools();
}

void PreviewWindow::stop()
{
    // Production ends without reporting 100%, so the label keeps the last value shown.
    if (!producing_)
        return;
    producing_ = false;
    updateTools();
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    // Closing is refused while production runs; stop or finishProducing must end it first.
    if (producing_) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Only the fitted modes follow the viewport; a fixed zoom keeps its size when the window
    // resizes.
    if (watched == scroll_ && event->type() == QEvent::Resize && fit_ != Fit::None)
        applyFit();
    return QMainWindow::eventFilter(watched, event);
}

double PreviewWindow::screenDpiX() const { return logicalDpiX(); }
double PreviewWindow::screenDpiY() const { return logicalDpiY(); }

void PreviewWindow::setZoom(double percent)
{
    QScrollBar* h = scroll_->horizontalScrollBar();
    QScrollBar* v = scroll_->verticalScrollBar();
    // Keep the spot in the middle of the view where it was. From a whole page in view the user
    // has not scrolled yet and reads from the top left, where the invoice's header is. The half
    // page is in whole pixels, the same when added here as when taken away after the zoom.
    const auto halfPage = [](const QScrollBar* bar) { return bar->pageStep() / 2; };
    // fx is the fraction of the content width at the middle of the view. With a value of 200, a
    // page step of 400 and a maximum of 600, it is (200 + 200) / (600 + 400) = 0.4. With no scroll
    // range it is 0, and the restore below then lands on the minimum, at the left or top.
    const double fx = h->maximum() > 0 ? double(h->value() + halfPage(h)) / (h->maximum() + h->pageStep()) : 0;
    const double fy = v->maximum() > 0 ? double(v->value() + halfPage(v)) / (v->maximum() + v->pageStep()) : 0;

    zoom_ = percent;
    const Page& page = pages_[current_];
    // The size is floored so that it never exceeds the exact sheet size at this zoom, and it is at
    // least 1 pixel each way.
    const QSize size(std::max(1, int(std::floor(PageView::sheetPixels(page.size.width(), screenDpiX()) * zoom_ / 100))),
                     std::max(1,
                              int(std::floor(PageView::sheetPixels(page.size.height(), screenDpiY()) * zoom_ / 100))));
    pageView_->dpiX = screenDpiX();
    pageView_->dpiY = screenDpiY();
    pageView_->setPixelSize(size);

    // Puts the same fraction back at the new range, less half the new page step. The scroll bar
    // clamps any value outside its range.
    h->setValue(int(fx * (h->maximum() + h->pageStep()) - halfPage(h)));
    v->setValue(int(fy * (v->maximum() + v->pageStep()) - halfPage(v)));
    updateTools();
}

void PreviewWindow::applyFit()
{
    const Page& page = pages_[current_];
    const double w100 = PageView::sheetPixels(page.size.width(), screenDpiX());
    const double h100 = PageView::sheetPixels(page.size.height(), screenDpiY());
    // The room the view offers without scroll bars: the page must fit without needing any.
    const QSize room = scroll_->maximumViewportSize();
    if (fit_ == Fit::Page) {
        // A page fit takes the tighter of the two ratios. For a 793.7 x 1122.5 sheet in a 600 x
        // 700 room, min(0.756, 0.624) gives a zoom of 62.4.
        setZoom(100 * std::min(room.width() / w100, room.height() / h100));
    } else if (fit_ == Fit::Width) {
        double z = 100 * room.width() / w100;
        // If the page at full width runs taller than the room, a vertical scroll bar will appear,
        // so the width is first reduced by that bar's thickness.
        if (h100 * z / 100 > room.height())
            z = 100
                * (room.width()
                   - style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll_->verticalScrollBar()))
                / w100;
        // Fitted zooms are not held to the 50 to 300 range that the zoom steps keep.
        setZoom(z);
    }
}

void PreviewWindow::fitPage()
{
    fit_ = Fit::Page;
    applyFit();
}

void PreviewWindow::fitWidth()
{
    fit_ = Fit::Width;
    applyFit();
}

void PreviewWindow::zoom100()
{
    fit_ = Fit::None;
    setZoom(100);
}

// The steps never leave 50 ... 300: from a fitted zoom such as 290 one step in stops at 300.
void PreviewWindow::zoomOut()
{
    // At or below the minimum nothing changes, which also leaves a fit below 50 as it is.
    if (zoom_ <= kZoomMin)
        return;
    fit_ = Fit::None;
    setZoom(std::max(kZoomMin, zoom_ - kZoomStep));
}

void PreviewWindow::zoomIn()
{
    if (zoom_ >= kZoomMax)
        return;
    fit_ = Fit::None;
    setZoom(std::min(kZoomMax, zoom_ + kZoomStep));
}

void PreviewWindow::showPage(int number)
{
    // Page numbers are 1-based. Out-of-range numbers are ignored, so prior on the first page and
    // next on the last page do nothing.
    if (number < 1 || number > pageCount())
        return;
    current_ = number - 1;
    pageView_->page = &pages_[current_];
    // Without a fit, the current zoom is re-applied so that the view takes the new page's size.
    if (fit_ != Fit::None)
        applyFit();
    else
        setZoom(zoom_);
    pageView_->update();
    updateStatus();
}

void PreviewWindow::firstPage() { showPage(1); }
void PreviewWindow::priorPage() { showPage(currentPage() - 1); }
void PreviewWindow::nextPage() { showPage(currentPage() + 1); }
void PreviewWindow::lastPage() { showPage(pageCount()); }

void PreviewWindow::lineUp()
{
    QScrollBar* v = scroll_->verticalScrollBar();
    // At the top of a page, Up moves to the bottom of the previous page, except while production
    // runs.
    if (v->value() > v->minimum()) {
        v->triggerAction(QAbstractSlider::SliderSingleStepSub);
    } else if (!producing_ && currentPage() > 1) {
        priorPage();
        v->setValue(v->maximum());
    }
}

void PreviewWindow::lineDown()
{
    QScrollBar* v = scroll_->verticalScrollBar();
    // At the bottom of a page, Down moves to the top of the next page, except while production
    // runs.
    if (v->value() < v->maximum()) {
        v->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    } else if (!producing_ && currentPage() < pageCount()) {
        nextPage();
        v->setValue(v->minimum());
    }
}

void PreviewWindow::goToPage()
{
    const std::optional<QString> answer = previewDialogs().askText(
        this, QStringLiteral("Gidilebilecek sayfa aralığı : 1 - %1").arg(pageCount()),
        QStringLiteral("Sayfa numarası giriniz"), QString::number(currentPage()));
    if (!answer)
        return;
    bool ok = false;
    const int number = answer->trimmed().toInt(&ok);
    // An entry that is not a number, or is out of range, goes to page 1; cancelling stays on the
    // current page.
    showPage(ok && number >= 1 && number <= pageCount() ? number : 1);
}

void PreviewWindow::setUpPrinter()
{
    // The printer dialog offers a page range limited to 1 through pageCount.
    guarded(this, [this] { previewDialogs().setUpPrinter(this, printer_.printer(), 1, pageCount()); });
}

void PreviewWindow::print()
{
    guarded(this, [this] {
        // Prints the pages in order and stops at the first page for which the printer returns
        // false.
        for (const Page& page : pages_)
            if (!printer_.print(page, this))
                break;
    });
}

// Renders the current page at the screen's resolution and 100% zoom, without the form, into an
// opaque white image.
QImage PreviewWindow::pagePicture() const
{
    const Page& page = pages_[current_];
    const double dpiX = screenDpiX();
    const double dpiY = screenDpiY();
    QImage picture(int(std::lround(PageView::sheetPixels(page.size.width(), dpiX))),
                   int(std::lround(PageView::sheetPixels(page.size.height(), dpiY))), QImage::Format_RGB32);
    // The picture carries the screen's resolution, so that a program it is pasted into sizes
    // it as the sheet it shows.
    picture.setDotsPerMeterX(int(std::lround(dpiX / 0.0254)));
    picture.setDotsPerMeterY(int(std::lround(dpiY / 0.0254)));
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintPage(page, painter, PageDevice{dpiX, dpiY, 0, 0});
    return picture;
}

void PreviewWindow::copyPage()
{
    guarded(this, [this] { QGuiApplication::clipboard()->setImage(pagePicture()); });
}

void PreviewWindow::openFile()
{
    const QString path = previewDialogs().openFileName(this, QStringLiteral("rapor aç"), {kPageFileFilter});
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    if (!QFileInfo::exists(path)) {
        previewDialogs().message(this, QStringLiteral("File does not exist"));
        return;
    }
    guarded(this, [&] {
        // The file is loaded before pages_ is touched, so if loadPageFile throws, the old pages
        // stay.
        std::vector<Page> loaded = loadPageFile(path);
        pages_ = std::move(loaded);
        // A non-empty loadedFile_ disables saving and is shown in the status bar.
        loadedFile_ = QFileInfo(path).fileName();
        current_ = 0;
        showPage(1);
        updateTools();
    });
}

void PreviewWindow::setFormBackground(const FormBackground& form)
{
    formBackground_ = form;
    // Unchecks the tool and re-applies it, so a newly set form starts hidden behind the page.
    form_->setChecked(false);
    form_->setVisible(!form.isNull());
    toggleForm();
}

bool PreviewWindow::showsForm() const { return pageView_->form != nullptr; }

void PreviewWindow::toggleForm()
{
    // The view gets a pointer to the window's own copy of the form.
    pageView_->form = form_->isChecked() && !formBackground_.isNull() ? &formBackground_ : nullptr;
    pageView_->update();
}

void PreviewWindow::saveFile()
{
    // The order of this list fixes the indices that saveFile reads back: 0 is the page file, 1 is
    // PDF and 2 is PDF with the form.
    QStringList filters{kPageFileFilter, kPdfFilter};
    if (!formBackground_.isNull())
        filters << kFormPdfFilter;
    int filter = 0;
    QString path = previewDialogs().saveFileName(this, QStringLiteral("rapor kaydet"), filters, &filter);
    if (path.isEmpty())
        return;
    const bool pdf = filter == 1 || filter == 2;
    // A name with no extension gets one for the chosen type. "report" becomes "report.pdf", and
    // "report." also becomes "report.pdf", without a second dot.
    if (QFileInfo(path).suffix().isEmpty()) {
        if (!path.endsWith(QLatin1Char('.')))
            path += QLatin1Char('.');
        path += pdf ? QStringLiteral("pdf") : QLatin1String(kPageFileSuffix);
    }
    guarded(this, [&] {
        // Only the form PDF filter passes the form to savePdf; the plain PDF gets an empty one.
        if (pdf)
            savePdf(path, pages_, filter == 2 ? formBackground_ : FormBackground{});
        else
            savePageFile(path, pages_);
    });
}

void PreviewWindow::updateTools()
{
    // Runs after changes to production, zoom, fit or the loaded file, so that the buttons match
    // the window's state.
    for (QAction* action : pageTools_)
        action->setEnabled(!producing_);
    // Pages opened from a file are not saved again: the file they came from already holds them.
    save_->setEnabled(!producing_ && loadedFile_.isEmpty());
    stop_->setEnabled(producing_);
    // Mirrors the early returns in zoomOut and zoomIn: out is off at 50 or below, and in is off at
    // 300 or above.
    zoomOut_->setEnabled(zoom_ > kZoomMin);
    zoomIn_->setEnabled(zoom_ < kZoomMax);
    fitPage_->setChecked(fit_ == Fit::Page);
    fitWidth_->setChecked(fit_ == Fit::Width);
}

void PreviewWindow::updateStatus()
{
    // Shows the 1-based page number and the page count, for example "Page 2 of 5".
    pageField_->setText(QStringLiteral("Page %1 of %2").arg(currentPage()).arg(pageCount()));
    fileField_->setText(loadedFile_);
}

// These return the status bar's texts, so the window's state can be read from outside.
QString PreviewWindow::progressText() const { return progress_->text(); }
QString PreviewWindow::pageText() const { return pageField_->text(); }
QString PreviewWindow::fileText() const { return fileField_->text(); }

} // namespace fatura::report
