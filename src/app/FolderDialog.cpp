/*
 * Builds a two-row dialog, one row for the program folder and one for the backup folder. Each row
 * has a read-only edit showing the folder and a button that runs the matching change action from
 * Actions, then calls refresh. The dialog never moves a folder itself. It only calls the actions
 * it was given and then shows what programFolder and backupFolder answer.
 */
#include "FolderDialog.h"

#include "Platform.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace fatura {

FolderDialog::FolderDialog(Actions actions, QWidget* parent) : QDialog(parent), actions_(std::move(actions))
{
    setObjectName(QStringLiteral("KLASOR_YEDEK"));
    setWindowTitle(QStringLiteral("Klasör ve Yedek"));
    auto* grid = new QGridLayout(this);

    // Each row puts the caption in column 0, the edit in column 1 and the button in column 2. The
    // button's object name is the edit's name plus "_DEGISTIR", for example "KLASOR_DEGISTIR".
    const auto row = [this, grid](int r, const QString& caption, const QString& name,
                                  const std::function<void()>& change) {
        grid->addWidget(new QLabel(caption, this), r, 0);
        auto* edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setReadOnly(true);
        edit->setMinimumWidth(320);
        grid->addWidget(edit, r, 1);
        auto* button = new QPushButton(QStringLiteral("Değiştir…"), this);
        button->setObjectName(name + QStringLiteral("_DEGISTIR"));
        // Not auto-default, so pressing Return in the dialog never presses a change button.
        button->setAutoDefault(false);
        connectGuarded(button, &QPushButton::clicked, this, [this, change] {
            // refresh follows once change returns, whether or not a folder was moved, so a refused
            // choice just shows the folder still in use.
            change();
            refresh();
        });
        grid->addWidget(button, r, 2);
        return edit;
    };
    program_ = row(0, QStringLiteral("Program klasörü:"), QStringLiteral("KLASOR"), actions_.changeProgramFolder);
    backup_ = row(1, QStringLiteral("Yedek klasörü:"), QStringLiteral("YEDEK"), actions_.changeBackupFolder);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Kapat"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The close button spans all three columns of row 2, and its reject role closes the dialog.
    grid->addWidget(buttons, 2, 0, 1, 3);
    // Runs only after both rows exist, because refresh writes through program_ and backup_.
    refresh();
}

void FolderDialog::refresh()
{
    program_->setText(actions_.programFolder());
    backup_->setText(actions_.backupFolder());
}

} // namespace fatura
