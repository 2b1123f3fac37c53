#pragma once
// The sheet of the form designer: the A4 page at the zoom the user chose, drawn by the page
// painter with the sample texts at the layout's current positions, each of the 42 fields a box
// that can be selected, dragged (in whole report pixels) and moved with the arrow keys (by
// page AYAR's step), and the field band, whose corner is the page entry RAPOR_SAYFASI (whole
// millimetres). Every move goes through the layout's captions and the undo stack.

#include "FormBackground.h"
#include "LayoutAccess.h"
#include "Page.h"

#include <QImage>
#include <QWidget>

class QUndoStack;

namespace fatura::alignment {

class DesignerSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kNoEntry = -1;

    DesignerSheet(LayoutAccess& layout, double ppi, QUndoStack& undo, QWidget* parent = nullptr);

    // Per cent; at 100 one report pixel is one pixel of the screen, as in the preview.
    double zoom() const { return zoom_; }
    void setZoom(double percent);
    // The sheet's size at 100 %.
    QSizeF sheetSize() const;

    // Reads the layout again (it may have been nudged on page AYAR meanwhile).
    void refresh();

    int selectedEntry() const { return selected_; }
    void select(int entryIndex);
    // Where an entry's box lies in this widget's pixels (the band for kPageMarginsEntry).
    QRectF entryRect(int entryIndex) const;
    // The entry at a point of this widget, fields before the band; kNoEntry for none.
    int entryAt(QPointF point) const;

    // "TARIH: 16 | 400 px — soldan 115,83 mm, üstten 14,23 mm"; empty without a selection.
    QString statusText() const;

    // The picture of the form drawn under the page; a null one for none.
    void setBackground(const report::FormBackground& form);
    const report::FormBackground& background() const { return background_; }

signals:
    void statusChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    double pixelsPerTenth() const;
    // Widget pixels per unit of the entry's position: a report pixel, or a millimetre for the band.
    double pixelsPerUnit(int entryIndex) const;
    QPointF bandCorner() const; // tenths of a millimetre from the sheet's corner
    void rebuild();
    void commit(int entryIndex, const QString& before, const QString& after);
    void changed();

    LayoutAccess& layout_;
    double ppi_;
    QUndoStack& undo_;
    double zoom_ = 100;
    report::Page page_;
    LayoutCaptions captions_;
    std::vector<QRectF> fieldRects_; // by entry 0 ... 41, in tenths of a millimetre
    int selected_ = kNoEntry;

    bool dragging_ = false;
    QPointF pressedAt_;
    QString captionAtPress_;

    report::FormBackground background_;
    // The form at the current zoom, made once per zoom and form, so that a drag repaints
    // without scaling the scan again.
    QImage backgroundShown_;
    QRect backgroundShownAt_;
};

} // namespace fatura::alignment
