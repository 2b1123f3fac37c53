#include "FormDesigner.h"

#include "DesignerSheet.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

namespace fatura::alignment {
namespace {

constexpr int kZoomStep = 25;
constexpr int kMinZoom = 25;
constexpr int kMaxZoom = 300;

} // namespace

FormDesigner::FormDesigner(LayoutAccess& layout, double ppi, QWidget* parent)
    : QWidget(parent, Qt::Window), undo_(new QUndoStack(this))
{
    setObjectName(QStringLiteral("FORM_TASARIMI"));
    setWindowTitle(QStringLiteral("Form Tasarımı"));
    resize(760, 820);

    sheet_ = new DesignerSheet(layout, ppi, *undo_);
    scroll_ = new QScrollArea(this);
    scroll_->setWidget(sheet_);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->setBackgroundRole(QPalette::Dark);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("DURUM"));
    status_->setText(QStringLiteral("Bir alanı seçip sürükleyin ya da ok tuşlarıyla (AYAR sayfasının adımıyla) taşıyın."));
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
    add(QStringLiteral("%100"), QStringLiteral("YUZDE_YUZ"), [this] { sheet_->setZoom(100); });
    add(QStringLiteral("Uzaklaştır"), QStringLiteral("UZAKLASTIR"), [this] { zoomBy(-kZoomStep); });
    add(QStringLiteral("Yakınlaştır"), QStringLiteral("YAKINLASTIR"), [this] { zoomBy(kZoomStep); });
    tools->addSeparator();
    QAction* undo = undo_->createUndoAction(this, QStringLiteral("Geri Al"));
    undo->setObjectName(QStringLiteral("GERI_AL"));
    undo->setShortcut(QKeySequence::Undo);
    undo->setShortcutContext(Qt::WindowShortcut);
    QAction* redo = undo_->createRedoAction(this, QStringLiteral("Yinele"));
    redo->setObjectName(QStringLiteral("YINELE"));
    redo->setShortcut(QKeySequence::Redo);
    redo->setShortcutContext(Qt::WindowShortcut);
    tools->addAction(undo);
    tools->addAction(redo);
    addAction(undo);
    addAction(redo);
    tools->addSeparator();
    add(QStringLiteral("Kalibrasyon Sayfası Yazdır"), QStringLiteral("KALIBRASYON"), [this] { emit calibrationRequested(); });
    add(QStringLiteral("Yazıcı Düzeltmesi…"), QStringLiteral("YAZICI_DUZELTMESI"), [this] { emit correctionRequested(); });

    auto* layoutBox = new QVBoxLayout(this);
    layoutBox->setContentsMargins(0, 0, 0, 0);
    layoutBox->addWidget(tools);
    layoutBox->addWidget(scroll_, 1);
    layoutBox->addWidget(status_);
}

FormDesigner::~FormDesigner() = default;

void FormDesigner::fitPage()
{
    const QSizeF page = sheet_->sheetSize();
    const QSize room = scroll_->maximumViewportSize() - QSize(4, 4);
    sheet_->setZoom(std::min(room.width() / page.width(), room.height() / page.height()) * 100.0);
}

void FormDesigner::fitWidth()
{
    const QSizeF page = sheet_->sheetSize();
    const int room = scroll_->maximumViewportSize().width() - scroll_->verticalScrollBar()->sizeHint().width() - 4;
    sheet_->setZoom(room / page.width() * 100.0);
}

void FormDesigner::zoomBy(int step)
{
    const double next = sheet_->zoom() + step;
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
