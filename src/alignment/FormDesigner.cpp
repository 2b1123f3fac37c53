/*
 * Hosts the designer sheet in a scroll area under a toolbar of zoom, undo, redo, calibration and
 * correction actions. When a form store is given, it also adds a row that chooses, removes and
 * places the form picture. Moves on the sheet go onto the undo stack created here, whose actions
 * the toolbar and the window's shortcuts share. The chosen fit, page or width, is kept and applied
 * again on every resize until a fixed zoom is picked. Form edits go to the store, and the store's
 * changed signal refills the row and the sheet's background.
 */
#include "FormDesigner.h"

#include "DesignerSheet.h"
#include "FormPicture.h"
#include "Platform.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace fatura::alignment {
namespace {

// zoomBy() stays within 25 % and 300 % and moves in steps of 25. The fits may land outside that
// range, within the sheet's own 10 to 400 %.
constexpr int kZoomStep = 25;
constexpr int kMinZoom = 25;
constexpr int kMaxZoom = 300;

} // namespace

FormDesigner::FormDesigner(LayoutAccess& layout, double ppi, FormStore* form, QWidget* parent)
    : QWidget(parent, Qt::Window), form_(form), undo_(new QUndoStack(this))
{
    setObjectName(QStringLiteral("FORM_TASARIMI"));
    setWindowTitle(QStringLiteral("Form Tasarımı"));
    resize(760, 820);

    sheet_ = new DesignerSheet(layout, ppi, *undo_);
    scroll_ = new QScrollArea(this);
    // The scroll area takes the sheet as its child. The sheet sizes itself from the zoom, so the
    // scroll area only scrolls it.
    scroll_->setWidget(sheet_);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("DURUM"));
    status_->setText(
        QStringLiteral("Bir alanı seçip sürükleyin ya da ok tuşlarıyla (AYAR sayfasının adımıyla) taşıyın."));
    // An empty text, sent when nothing is selected, leaves the last line in place, so the hint or
    // the last position stays shown.
    connect(sheet_, &DesignerSheet::statusChanged, status_, [this](const QString& text) {
        if (!text.isEmpty())
            status_->setText(text);
    });

    auto* tools = new QToolBar(this);
    const auto add = [&](const QString& text, const QString& name, auto slot) {
        QAction* action = tools->addAction(text);
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    add(QStringLiteral("Sayfaya sığdır"), QStringLiteral("SAYFAYA_SIGDIR"), [this] { fitPage(); });
    add(QStringLiteral("Sayfa genişliği"), QStringLiteral("SAYFA_GENISLIGI"), [this] { fitWidth(); });
    add(QStringLiteral("%100"), QStringLiteral("YUZDE_YUZ"), [this] {
        // Picking 100 % ends the fit, so a later resize leaves the zoom alone.
        fit_ = Fit::None;
        sheet_->setZoom(100);
    });
    add(QStringLiteral("Uzaklaştır"), QStringLiteral("UZAKLASTIR"), [this] { zoomBy(-kZoomStep); });
    add(QStringLiteral("Yakınlaştır"), QStringLiteral("YAKINLASTIR"), [this] { zoomBy(kZoomStep); });
    tools->addSeparator();
    QAction* undo = undo_->createUndoAction(this, QStringLiteral("Geri Al"));
    undo->setObjectName(QStringLiteral("GERI_AL"));
    undo->setShortcut(QKeySequence::Undo);
    // With the window context, the shortcuts work wherever focus is in this window, the sheet
    // included.
    undo->setShortcutContext(Qt::WindowShortcut);
    QAction* redo = undo_->createRedoAction(this, QStringLiteral("Yinele"));
    redo->setObjectName(QStringLiteral("YINELE"));
    // Ctrl+Y as well: the shortcut most of the shop's other programs use.
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    // The check keeps Ctrl+Y from being listed twice where the platform's redo keys already
    // include it.
    if (!redoKeys.contains(QKeySequence(Qt::CTRL | Qt::Key_Y)))
        redoKeys << QKeySequence(Qt::CTRL | Qt::Key_Y);
    redo->setShortcuts(redoKeys);
    redo->setShortcutContext(Qt::WindowShortcut);
    tools->addAction(undo);
    tools->addAction(redo);
    addAction(undo);
    addAction(redo);
    tools->addSeparator();
    add(QStringLiteral("Kalibrasyon Sayfası Yazdır"), QStringLiteral("KALIBRASYON"),
        [this] { emit calibrationRequested(); });
    add(QStringLiteral("Yazıcı Düzeltmesi…"), QStringLiteral("YAZICI_DUZELTMESI"),
        [this] { emit correctionRequested(); });

    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->setContentsMargins(0, 0, 0, 0);
    layoutBox->addWidget(tools);
    // Without a store there is no form row, and showForm() never runs; every form control and form
    // call needs the store.
    if (form_) {
        layoutBox->addWidget(buildFormTools());
        connect(form_, &FormStore::changed, this, [this] { showForm(); });
        showForm();
    }
    layoutBox->addWidget(scroll_, 1);
    layoutBox->addWidget(status_);
}

FormDesigner::~FormDesigner() = default;

QWidget* FormDesigner::buildFormTools()
{
    formTools_ = new QWidget(this);
    formTools_->setObjectName(QStringLiteral("FORM_ARACLARI"));
    auto* row = new QHBoxLayout(formTools_);
    row->setContentsMargins(6, 0, 6, 0);
    auto* choose = new QToolButton(formTools_);
    choose->setObjectName(QStringLiteral("FORM_RESMI"));
    choose->setText(QStringLiteral("Form Resmi…"));
    connect(choose, &QToolButton::clicked, this, [this] {
        // PDF is offered only where loadFormPicture() can read it. A PDF is recognised by its
        // content, so one picked under "all files" is still read as a PDF.
        const QString filter = canReadPdf() ? QStringLiteral("Form resmi (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.pdf)")
                                            : QStringLiteral("Form resmi (*.png *.jpg *.jpeg *.tif *.tiff *.bmp)");
        const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Form Resmi"), QString(),
                                                          filter + QStringLiteral(";;Tüm dosyalar (*)"));
        // A cancelled dialog gives an empty path and changes nothing.
        if (!path.isEmpty())
            chooseFormPicture(path);
    });
    auto* remove = new QToolButton(formTools_);
    remove->setObjectName(QStringLiteral("FORM_KALDIR"));
    remove->setText(QStringLiteral("Kaldır"));
    connect(remove, &QToolButton::clicked, this, [this] { guarded(this, [this] { form_->remove(); }); });

    const auto spin = [this](const char* name, double low, double high, double step, int decimals,
                             const QString& suffix) {
        auto* box = new QDoubleSpinBox(formTools_);
        box->setObjectName(QLatin1String(name));
        box->setRange(low, high);
        box->setSingleStep(step);
        box->setDecimals(decimals);
        box->setSuffix(suffix);
        // Without keyboard tracking, a typed value is taken when editing ends rather than on each
        // digit, so the profile is not written for every keystroke.
        box->setKeyboardTracking(false);
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { placementEdited(); });
        return box;
    };
    // These ranges match the ones FormStore accepts when reading the profile: −100 to 100 mm for
    // the shifts, 50 to 200 % for the scale and 0 to 95 % for the lightness.
    formX_ = spin("FORM_KAYMA_X", -100, 100, 0.1, 1, QStringLiteral(" mm"));
    formY_ = spin("FORM_KAYMA_Y", -100, 100, 0.1, 1, QStringLiteral(" mm"));
    formScale_ = spin("FORM_OLCEK", 50, 200, 0.1, 1, QStringLiteral(" %"));
    formLight_ = new QSpinBox(formTools_);
    formLight_->setObjectName(QStringLiteral("FORM_ACIKLIK"));
    formLight_->setRange(0, 95);
    formLight_->setSingleStep(5);
    formLight_->setSuffix(QStringLiteral(" %"));
    formLight_->setKeyboardTracking(false);
    connect(formLight_, &QSpinBox::valueChanged, this, [this] { placementEdited(); });

    row->addWidget(choose);
    row->addWidget(remove);
    row->addWidget(new QLabel(QStringLiteral("Kayma X:"), formTools_));
    row->addWidget(formX_);
    row->addWidget(new QLabel(QStringLiteral("Y:"), formTools_));
    row->addWidget(formY_);
    row->addWidget(new QLabel(QStringLiteral("Ölçek:"), formTools_));
    row->addWidget(formScale_);
    row->addWidget(new QLabel(QStringLiteral("Açıklık:"), formTools_));
    row->addWidget(formLight_);
    row->addStretch(1);
    return formTools_;
}

void FormDesigner::showForm()
{
    // With no picture, the boxes still show the stored placement but cannot be edited.
    const bool has = form_->hasPicture();
    const FormPlacement placement = form_->placement();
    for (QWidget* w : std::initializer_list<QWidget*>{formX_, formY_, formScale_, formLight_}) {
        // Signals are blocked while the values are set; otherwise each setValue() would write the
        // placement straight back to the store.
        w->blockSignals(true);
        w->setEnabled(has);
    }
    formX_->setValue(placement.shiftXmm);
    formY_->setValue(placement.shiftYmm);
    formScale_->setValue(placement.scalePercent);
    formLight_->setValue(int(std::lround(placement.lightnessPercent)));
    for (QWidget* w : std::initializer_list<QWidget*>{formX_, formY_, formScale_, formLight_})
        w->blockSignals(false);
    // 2100 × 2970 tenths of a millimetre is the A4 sheet.
    sheet_->setBackground(form_->background(QSizeF(2100, 2970)));
}

void FormDesigner::placementEdited()
{
    // All four boxes are read together, so one edited value is stored along with the other three
    // as they are shown.
    FormPlacement placement;
    placement.shiftXmm = formX_->value();
    placement.shiftYmm = formY_->value();
    placement.scalePercent = formScale_->value();
    placement.lightnessPercent = formLight_->value();
    // When guarded() reports a failure, the store has kept its old placement, and the boxes are
    // refilled from it. On success, the store's changed signal refreshes the background instead.
    if (!guarded(this, [&] { form_->setPlacement(placement); }))
        showForm();
}

void FormDesigner::chooseFormPicture(const QString& path)
{
    guarded(this, [&] { form_->choose(path); });
}

void FormDesigner::reportFormProblem()
{
    // This warns at most once per window, and only when there is a store whose kept picture failed
    // to load.
    if (!form_ || formProblemShown_ || form_->loadProblem().isEmpty())
        return;
    formProblemShown_ = true;
    platform().boxes->warn(this, form_->loadProblem());
}

void FormDesigner::applyFit()
{
    // With no fit chosen, a resize keeps the current zoom.
    if (fit_ == Fit::Page)
        fitPage();
    else if (fit_ == Fit::Width)
        fitWidth();
}

void FormDesigner::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyFit();
}

void FormDesigner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Placement happens on the first show only; later shows keep the window where the user put it.
    if (placed_)
        return;
    placed_ = true;
    // A sheet in full needs a tall window; on a small screen it takes what there is.
    if (const QScreen* screen = this->screen()) {
        const QRect room = screen->availableGeometry();
        // The window is cut to the screen's free area less 20 pixels across and 60 down, then
        // centred across and put at the top.
        resize(size().boundedTo(room.size() - QSize(20, 60)));
        move(room.topLeft() + QPoint((room.width() - width()) / 2, 0));
    }
    // The scroll area knows its room only once the layout has run.
    QTimer::singleShot(0, this, [this] { applyFit(); });
}

void FormDesigner::fitPage()
{
    fit_ = Fit::Page;
    const QSizeF page = sheet_->sheetSize();
    const QSize room = scroll_->maximumViewportSize() - QSize(4, 4);
    // The smaller ratio wins, so the whole sheet fits. For example, a room of 700 × 900 with a
    // sheet of 794 × 1123 gives min(0.882, 0.801), about 80 %. The 4 pixels are slack.
    sheet_->setZoom(std::min(room.width() / page.width(), room.height() / page.height()) * 100.0);
}

void FormDesigner::fitWidth()
{
    fit_ = Fit::Width;
    const QSizeF page = sheet_->sheetSize();
    // The vertical scroll bar's width is kept free, so the sheet still fits across once that bar
    // appears.
    const int room = scroll_->maximumViewportSize().width() - scroll_->verticalScrollBar()->sizeHint().width() - 4;
    sheet_->setZoom(room / page.width() * 100.0);
}

void FormDesigner::zoomBy(int step)
{
    fit_ = Fit::None;
    const double next = sheet_->zoom() + step;
    // A step that would leave 25 to 300 % is dropped rather than clamped: from 290 %, zooming in
    // does nothing.
    if (next >= kMinZoom && next <= kMaxZoom)
        sheet_->setZoom(next);
}

bool FormDesigner::event(QEvent* event)
{
    // The layout may have been nudged or loaded on page AYAR while this window stood aside.
    if (event->type() == QEvent::WindowActivate)
        sheet_->refresh();
    return QWidget::event(event);
}

} // namespace fatura::alignment
