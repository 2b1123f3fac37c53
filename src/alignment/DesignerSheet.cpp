/*
 * Draws the layout's page with a box for each field and for the field band, over an optional
 * scaled form picture, and turns mouse drags and arrow keys into new position captions. rebuild()
 * reads the captions, builds the page and measures each field's box in tenths of a millimetre.
 * entryRect() scales those boxes to widget pixels at the chosen zoom, for both painting and
 * hit-testing. A drag writes to the layout on every move and pushes one MoveCommand on release,
 * while each key press pushes one command per nudge. Every change, undo and redo included, ends in
 * changed(), which rebuilds, repaints and emits the status line.
 */
#include "DesignerSheet.h"

#include "LayoutSheet.h"
#include "LayoutTable.h"
#include "Position.h"

#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QUndoCommand>
#include <QUndoStack>

#include <cmath>

namespace fatura::alignment {
namespace {

// The band drawn for the page-margins entry is 189.97 × 275.96 mm; only its corner moves, and its
// size stays.
constexpr double kBandWidth = 1899.7; // tenths of a millimetre
constexpr double kBandHeight = 2759.6;
// Every field box is 4.5 mm tall and at least 2 mm wide, so an empty or narrow field can still be
// hit.
constexpr double kLabelHeight = 45.0;
constexpr double kMinBoxWidth = 20.0;

// One undoable move of one entry: both directions write a whole caption back through the layout
// and then run the callback, so the sheet re-reads the layout afterwards.
class MoveCommand final : public QUndoCommand {
public:
    MoveCommand(LayoutAccess& layout, int entry, QString before, QString after, std::function<void()> changed)
        : layout_(layout), entry_(entry), before_(std::move(before)), after_(std::move(after)),
          changed_(std::move(changed))
    {
        setText(QLatin1String(kLayoutTable[std::size_t(entry)].key));
    }
    void undo() override
    {
        layout_.setPosition(entry_, before_);
        changed_();
    }
    void redo() override
    {
        layout_.setPosition(entry_, after_);
        changed_();
    }

private:
    LayoutAccess& layout_;
    int entry_;
    QString before_;
    QString after_;
    std::function<void()> changed_;
};

// The position moved by whole units; the side not moved keeps its text.
QString moved(const QString& position, int right, int down)
{
    QString text = position;
    if (right != 0)
        text = NudgePosition(text, right > 0 ? NudgeDirection::Right : NudgeDirection::Left, std::abs(right));
    if (down != 0)
        text = NudgePosition(text, down > 0 ? NudgeDirection::Down : NudgeDirection::Up, std::abs(down));
    return text;
}

} // namespace

DesignerSheet::DesignerSheet(LayoutAccess& layout, double ppi, QUndoStack& undo, QWidget* parent)
    : QWidget(parent), layout_(layout), ppi_(ppi > 0 ? ppi : 96.0), undo_(undo)
{
    setObjectName(QStringLiteral("SAYFA_GORUNUMU"));
    setFocusPolicy(Qt::StrongFocus);
    // The opaque flag holds because paintEvent() fills the whole widget, dark first and then the
    // sheet white, before it draws anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // rebuild() has to come first, because setZoom() sizes the widget from page_.size.
    rebuild();
    setZoom(100);
}

// page_.size is in tenths of a millimetre, and an inch is 254 of them; a sheet 2100 wide at 96 ppi
// comes out at about 793.7 pixels.
QSizeF DesignerSheet::sheetSize() const { return page_.size * ppi_ / 254.0; }

double DesignerSheet::pixelsPerTenth() const { return zoom_ / 100.0 * ppi_ / 254.0; }

double DesignerSheet::pixelsPerUnit(int entryIndex) const
{
    // A field's caption counts report pixels, which equal screen pixels at 100 %, while the band's
    // caption counts millimetres. At 200 % a field moves 2 widget pixels per unit; the band at 96
    // ppi and 100 % moves about 3.78 pixels per millimetre.
    return entryIndex == kPageMarginsEntry ? pixelsPerTenth() * 10.0 : zoom_ / 100.0;
}

void DesignerSheet::setZoom(double percent)
{
    // The cached form picture was scaled for the old zoom, so it is dropped. The extra pixel keeps
    // the right and bottom outlines inside the widget.
    zoom_ = std::clamp(percent, 10.0, 400.0);
    backgroundShown_ = QImage();
    resize((page_.size * pixelsPerTenth()).toSize() + QSize(1, 1));
    update();
}

void DesignerSheet::refresh()
{
    rebuild();
    update();
    emit statusChanged(statusText());
}

void DesignerSheet::rebuild()
{
    // statusText(), bandCorner() and drags all compare against this copy of the captions, which is
    // current only after this call.
    captions_ = layout_.positions();
    page_ = layoutSheet(captions_, ppi_);
    // Box widths measured where a device pixel is a tenth of a millimetre.
    QImage probe(1, 1, QImage::Format_RGB32);
    // 10000 dots per metre is 254 dpi, so one device pixel of the probe is exactly a tenth of a
    // millimetre. placeLines() therefore returns widths in the same unit as the labels.
    probe.setDotsPerMeterX(10000);
    probe.setDotsPerMeterY(10000);
    const auto lines = report::placeLines(page_, {254, 254, 0, 0}, &probe);
    fieldRects_.assign(page_.labels.size(), QRectF());
    for (std::size_t i = 0; i < page_.labels.size(); ++i) {
        const report::PageLabel& l = page_.labels[i];
        // fieldRects_ is filled by label index, and entryRect() looks it up by entry index, so the
        // labels have to stand in entry order.
        fieldRects_[i] = QRectF(l.left, l.top, std::max(l.boxWidth, kMinBoxWidth), kLabelHeight);
    }
    // A left-aligned text that is wider than its box widens the box to the text, so the whole
    // printed text can be clicked; right-aligned boxes keep their own width.
    for (const report::PlacedLine& line : lines) {
        QRectF& r = fieldRects_[std::size_t(line.label)];
        if (!page_.labels[std::size_t(line.label)].rightAligned)
            r.setWidth(std::max(r.width(), line.width));
    }
}

QPointF DesignerSheet::bandCorner() const
{
    // As the report page places it: margins that do not fit the sheet with the fixed bottom and
    // right ones count as 0.
    const SplitPositionResult margins = SplitPosition(captions_[kPageMarginsEntry]);
    // The margins are in millimetres, hence the factor 10. For a sheet 2100 wide, a left margin of
    // 201 mm gives 2010 + 100 > 2100, so the band is placed at 0.
    const double left = margins.left * 10.0 + 100 > page_.size.width() ? 0 : margins.left * 10.0;
    const double top = margins.top * 10.0 + 100 > page_.size.height() ? 0 : margins.top * 10.0;
    return {left, top};
}

QRectF DesignerSheet::entryRect(int entryIndex) const
{
    const double s = pixelsPerTenth();
    if (entryIndex == kPageMarginsEntry)
        return QRectF(bandCorner() * s, QSizeF(kBandWidth, kBandHeight) * s);
    // An index outside the fields gives an empty rectangle, which contains no point.
    if (entryIndex < 0 || entryIndex >= int(fieldRects_.size()))
        return {};
    const QRectF& r = fieldRects_[std::size_t(entryIndex)];
    return QRectF(r.topLeft() * s, r.size() * s);
}

int DesignerSheet::entryAt(QPointF point) const
{
    // The selected one first, so that a field over another stays in hand; then the later one,
    // which is painted on top.
    if (selected_ != kNoEntry && selected_ != kPageMarginsEntry && entryRect(selected_).contains(point))
        return selected_;
    // Fields are searched from the last one down, which is the reverse of the order paintEvent()
    // draws them in; the band is hit only where no field is.
    for (int i = int(fieldRects_.size()) - 1; i >= 0; --i)
        if (entryRect(i).contains(point))
            return i;
    return entryRect(kPageMarginsEntry).contains(point) ? kPageMarginsEntry : kNoEntry;
}

void DesignerSheet::select(int entryIndex)
{
    // An out-of-range index clears the selection; the band entry is a valid selection.
    selected_ = (entryIndex >= 0 && entryIndex < kLayoutEntries) ? entryIndex : kNoEntry;
    update();
    emit statusChanged(statusText());
}

QString DesignerSheet::statusText() const
{
    if (selected_ == kNoEntry)
        return {};
    const QLocale locale;
    // The caption's own numbers come first, top before left, in the caption's unit. Then comes the
    // placed corner, converted from tenths to millimetres with two decimals in the system locale.
    const SplitPositionResult p = SplitPosition(captions_[std::size_t(selected_)]);
    QPointF at;
    QString unit;
    if (selected_ == kPageMarginsEntry) {
        at = bandCorner();
        unit = QStringLiteral("mm");
    } else {
        const report::PageLabel& l = page_.labels[std::size_t(selected_)];
        at = QPointF(l.left, l.top);
        unit = QStringLiteral("px");
    }
    return QStringLiteral("%1: %2 | %3 %4 — soldan %5 mm, üstten %6 mm")
        .arg(QLatin1String(kLayoutTable[std::size_t(selected_)].key))
        .arg(p.top)
        .arg(p.left)
        .arg(unit, locale.toString(at.x() / 10.0, 'f', 2), locale.toString(at.y() / 10.0, 'f', 2));
}

void DesignerSheet::setBackground(const report::FormBackground& form)
{
    background_ = form;
    backgroundShown_ = QImage();
    update();
}

void DesignerSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    const double s = pixelsPerTenth();
    const QRectF sheet(QPointF(0, 0), page_.size * s);
    painter.fillRect(sheet, Qt::white);
    // Painting at ppi × zoom makes one report pixel one widget pixel at 100 %, and scales it with
    // the zoom just as entryRect() does.
    const double dpi = ppi_ * zoom_ / 100.0;
    if (!background_.isNull()) {
        if (backgroundShown_.isNull()) {
            const QRectF place(background_.place.topLeft() * s, background_.place.size() * s);
            // The picture is rendered only over the part of it that lies on the sheet, once per
            // zoom and form. When that part is empty the cache stays null, and no picture is
            // drawn.
            backgroundShownAt_ = place.toAlignedRect().intersected(sheet.toAlignedRect());
            if (!backgroundShownAt_.isEmpty()) {
                backgroundShown_ = QImage(backgroundShownAt_.size(), QImage::Format_RGB32);
                backgroundShown_.fill(Qt::white);
                QPainter scaled(&backgroundShown_);
                // The offscreen painter is shifted so that report coordinates scaled by dpi land
                // at the cache's own origin.
                scaled.translate(-backgroundShownAt_.topLeft());
                report::paintFormBackground(background_, scaled, {dpi, dpi, 0, 0});
            }
        }
        if (!backgroundShown_.isNull())
            painter.drawImage(backgroundShownAt_.topLeft(), backgroundShown_);
    }

    // Drawing runs background, band, page, then outlines, so the boxes end up on top of the
    // printed texts.
    painter.setPen(QPen(QColor(0, 128, 0), 1, Qt::DashLine));
    painter.drawRect(entryRect(kPageMarginsEntry));

    report::paintPage(page_, painter, {dpi, dpi, 0, 0});

    for (int i = 0; i < int(fieldRects_.size()); ++i) {
        // The selected box is skipped here and drawn last, in red, so no other outline crosses it.
        if (i == selected_)
            continue;
        painter.setPen(QPen(QColor(0, 90, 200, 140), 1, Qt::DotLine));
        painter.drawRect(entryRect(i));
    }
    if (selected_ != kNoEntry) {
        painter.setPen(QPen(Qt::red, 2));
        painter.drawRect(entryRect(selected_));
    }
}

void DesignerSheet::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    setFocus(Qt::MouseFocusReason);
    select(entryAt(event->position()));
    // Any hit, the band included, starts a drag; the caption at the press is the base of every
    // later move.
    dragging_ = selected_ != kNoEntry;
    pressedAt_ = event->position();
    if (dragging_)
        captionAtPress_ = captions_[std::size_t(selected_)];
}

void DesignerSheet::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragging_)
        return;
    const QPointF delta = event->position() - pressedAt_;
    const double unit = pixelsPerUnit(selected_);
    // Each move is computed from the press, not from the last move: at 200 % a field dragged 7
    // pixels right moves lround(3.5) = 4 units, whatever the steps in between were.
    const QString now = moved(captionAtPress_, int(std::lround(delta.x() / unit)), int(std::lround(delta.y() / unit)));
    if (now != captions_[std::size_t(selected_)]) {
        // This writes to the layout without going through the undo stack, so a whole drag leaves
        // one command, pushed on release.
        layout_.setPosition(selected_, now);
        changed();
    }
}

void DesignerSheet::mouseReleaseEvent(QMouseEvent* event)
{
    if (!dragging_ || event->button() != Qt::LeftButton)
        return;
    // The release position is applied as a last move before the drag ends.
    mouseMoveEvent(event);
    dragging_ = false;
    const QString after = captions_[std::size_t(selected_)];
    // A drag that ends where it began pushes nothing.
    if (after != captionAtPress_)
        commit(selected_, captionAtPress_, after);
}

void DesignerSheet::keyPressEvent(QKeyEvent* event)
{
    // Arrow keys are ignored during a drag, since the next move, computed from the press caption,
    // would overwrite the nudge.
    if (selected_ == kNoEntry || dragging_) {
        QWidget::keyPressEvent(event);
        return;
    }
    NudgeDirection direction;
    switch (event->key()) {
    case Qt::Key_Left: direction = NudgeDirection::Left; break;
    case Qt::Key_Right: direction = NudgeDirection::Right; break;
    case Qt::Key_Up: direction = NudgeDirection::Up; break;
    case Qt::Key_Down: direction = NudgeDirection::Down; break;
    default: QWidget::keyPressEvent(event); return;
    }
    const QString before = captions_[std::size_t(selected_)];
    // The step comes from the layout. A nudge that leaves the caption unchanged pushes nothing.
    const QString after = NudgePosition(before, direction, layout_.nudgeStep());
    if (after != before)
        commit(selected_, before, after);
}

void DesignerSheet::commit(int entryIndex, const QString& before, const QString& after)
{
    // The stack runs redo() as it takes the command: for a drag that sets what is already set.
    undo_.push(new MoveCommand(layout_, entryIndex, before, after, [this] { changed(); }));
}

void DesignerSheet::changed()
{
    rebuild();
    update();
    emit statusChanged(statusText());
}

} // namespace fatura::alignment
