/*
 * Reads and writes the user's program-folder and backup-folder choices through one QSettings
 * store. Each setter writes its value to storage at once.
 */
#include "UserChoices.h"

#include <QSettings>

namespace fatura {
namespace {
const QString kProgramFolderKey = QStringLiteral("klasor");
const QString kBackupFolderKey = QStringLiteral("yedek");
} // namespace

// An empty file name picks the native per-user settings under organisation and application
// "Fatura"; any other name opens that INI file.
UserChoices::UserChoices(const QString& file)
    : settings_(file.isEmpty() ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                             QStringLiteral("Fatura"), QStringLiteral("Fatura"))
                               : std::make_unique<QSettings>(file, QSettings::IniFormat))
{
}

UserChoices::~UserChoices() = default;

QString UserChoices::programFolder() const { return settings_->value(kProgramFolderKey).toString(); }

void UserChoices::setProgramFolder(const QString& folder)
{
    settings_->setValue(kProgramFolderKey, folder);
    // sync() writes the choice out now rather than when the QSettings is destroyed.
    settings_->sync();
}

QString UserChoices::backupFolder() const { return settings_->value(kBackupFolderKey).toString(); }

void UserChoices::setBackupFolder(const QString& folder)
{
    settings_->setValue(kBackupFolderKey, folder);
    settings_->sync();
}

} // namespace fatura
