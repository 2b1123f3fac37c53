#pragma once
// "Klasör ve Yedek…": shows the program folder and the backup folder and lets the user move
// either. The window does the moving (and refuses what cannot serve); the dialog only shows
// what is in use and asks for the change.

#include <QDialog>

#include <functional>

class QLineEdit;

namespace fatura {

class FolderDialog : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<QString()> programFolder;
        std::function<QString()> backupFolder;
        std::function<void()> changeProgramFolder;
        std::function<void()> changeBackupFolder;
    };
    FolderDialog(Actions actions, QWidget* parent);

    // Shows the folders in use again, after a change.
    void refresh();

private:
    Actions actions_;
    QLineEdit* program_;
    QLineEdit* backup_;
};

} // namespace fatura
