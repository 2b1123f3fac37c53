#pragma once
// "Form Tasarımı": a window with the sheet of the current layout, zoom tools as in the preview,
// undo and redo of moves, the calibration sheet and the printer correction at hand, and a status
// line naming the selected field and its position in report pixels and millimetres. The layout
// stays in the captions of page AYAR; the designer only moves them.

#include "LayoutAccess.h"

#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QScrollArea;
class QUndoStack;

namespace fatura::alignment {

class DesignerSheet;
class FormStore;

class FormDesigner : public QWidget {
    Q_OBJECT
public:
    // form: the form picture of the program folder, shared with the preview; may be null.
    FormDesigner(LayoutAccess& layout, double ppi, FormStore* form, QWidget* parent = nullptr);
    ~FormDesigner() override;

    DesignerSheet* sheet() const { return sheet_; }
    QUndoStack& undoStack() const { return *undo_; }
    QLabel* statusLine() const { return status_; }

    void fitPage();
    void fitWidth();
    void zoomBy(int step);

    // "Form Resmi…" once the file is chosen: reads and keeps the picture, or says why not.
    void chooseFormPicture(const QString& path);
    // Says once why the kept picture could not be read, if it could not.
    void reportFormProblem();

signals:
    void calibrationRequested();
    void correctionRequested();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    enum class Fit { None, Page, Width };
    void applyFit();
    QWidget* buildFormTools();
    void showForm();
    void placementEdited();

    FormStore* form_;
    Fit fit_ = Fit::Page; // kept while the window is resized, until a zoom is chosen
    bool placed_ = false;
    bool formProblemShown_ = false;
    QDoubleSpinBox* formX_ = nullptr;
    QDoubleSpinBox* formY_ = nullptr;
    QDoubleSpinBox* formScale_ = nullptr;
    QSpinBox* formLight_ = nullptr;
    QWidget* formTools_ = nullptr;
    QUndoStack* undo_;
    DesignerSheet* sheet_;
    QScrollArea* scroll_;
    QLabel* status_;
};

} // namespace fatura::alignment
