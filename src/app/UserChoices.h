#pragma once
// What one user chose for this program, kept in the user's own settings (QSettings,
// ~/.config/Fatura/Fatura.conf), never in the program folder's fatura_ayar.ini, which holds
// the print layout and nothing else.

#include <QString>

#include <memory>

class QSettings;

namespace fatura {

class UserChoices {
public:
    // file: an INI file of the caller's (tests); empty for the user's own settings.
    explicit UserChoices(const QString& file = {});
    ~UserChoices();

    // The program folder the user pointed the program at; empty when none was chosen.
    QString programFolder() const;
    void setProgramFolder(const QString& folder);
    // The folder daily backups go to; empty for yedek/ in the program folder.
    QString backupFolder() const;
    void setBackupFolder(const QString& folder);

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace fatura
