#pragma once
// Page "AYAR": one check box per layout entry, captioned with its position text, a step field
// and a toolbar that ticks, nudges and saves. The captions are the program's only copy of the
// current print layout: the print composition reads them through position().

#include "LayoutAccess.h"
#include "LayoutFile.h"
#include "Position.h"

#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QLabel;
class QToolButton;

namespace fatura {

class SpinEdit;

class LayoutPage : public QWidget, public LayoutAccess {
    Q_OBJECT
public:
    // programFolder is where the save button writes the settings file.
    explicit LayoutPage(const QString& programFolder, QWidget* parent = nullptr);

    // The folder the save button writes to, after the user moved the program to another folder.
    void setProgramFolder(const QString& programFolder) { programFolder_ = programFolder; }
    // Start-up step: the captions from the settings file (fallbacks for what it lacks).
    void LoadLayout(const QString& programFolder);
    // Writes every caption, ticked or not. Throws FileError; the captions stay as they are.
    void SaveLayout(const QString& programFolder) const;

    // "Farklı Kaydet…": the current captions into another layout file, by the same rules as the
    // settings file (a new file starts from the built-in default). Throws FileError.
    void SaveLayoutAs(const QString& path) const;
    // "Yükle…": the captions from a layout file (fallbacks for keys it lacks), saved only by the
    // save button. Throws FileError, changing nothing, for a file that is missing, unreadable,
    // too large or holds no layout.
    void LoadLayoutFrom(const QString& path);
    // Where "Farklı Kaydet…" and "Yükle…" ask for a file; empty for none. Without one they do
    // nothing (the main window gives them the file dialog).
    using FileChooser = std::function<QString(bool forSaving)>;
    void setFileChooser(FileChooser chooser) { chooser_ = std::move(chooser); }

    // Moves every ticked entry by the step in AAO, brought into its limits.
    void NudgeSelected(NudgeDirection direction);
    void setAllTicked(bool ticked);

    // entryIndex as in kLayoutTable (0 ... 42; kPageMarginsEntry for the page margins).
    QString position(int entryIndex) const;
    void setPosition(int entryIndex, const QString& text) override;
    LayoutCaptions positions() const override;
    int nudgeStep() const override { return step(); }
    QCheckBox* checkBox(int entryIndex) const { return boxes_.at(entryIndex); }
    SpinEdit* stepField() const { return step_; }

signals:
    void sampleRequested();
    void backRequested();
    void designerRequested();
    // Every caption was replaced at once ("Yükle…").
    void layoutReplaced();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void buildToolbar();
    void buildEntries();
    int step() const;
    void fitAutosizedLabels();

    QString programFolder_;
    std::array<QCheckBox*, kLayoutEntries> boxes_{}; // by table index
    SpinEdit* step_ = nullptr;
    QWidget* toolbar_ = nullptr;
    QList<QLabel*> autosized_; // as wide as their text in the page's current font
    FileChooser chooser_;
};

} // namespace fatura
