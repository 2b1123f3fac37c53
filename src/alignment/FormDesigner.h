#pragma once
// "Form Tasarımı": a window with the sheet of the current layout, zoom tools as in the preview,
// undo and redo of moves, the calibration sheet and the printer correction at hand, and a status
// line naming the selected field and its position in report pixels and millimetres. The layout
// stays in the captions of page AYAR; the designer only moves them.

#include "LayoutAccess.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QUndoStack;

namespace fatura::alignment {

class DesignerSheet;

class FormDesigner : public QWidget {
    Q_OBJECT
public:
    FormDesigner(LayoutAccess& layout, double ppi, QWidget* parent = nullptr);
    ~FormDesigner() override;

    DesignerSheet* sheet() const { return sheet_; }
    QUndoStack& undoStack() const { return *undo_; }
    QLabel* statusLine() const { return status_; }

    void fitPage();
    void fitWidth();
    void zoomBy(int step);

signals:
    void calibrationRequested();
    void correctionRequested();

protected:
    bool event(QEvent* event) override;

private:
    QUndoStack* undo_;
    DesignerSheet* sheet_;
    QScrollArea* scroll_;
    QLabel* status_;
};

} // namespace fatura::alignment
