#pragma once
// Which folder is the program folder: the one holding the settings file fatura_ayar.ini and the
// archive fatura.dat / fatura.idx, found there by bare name.
//
// A copy of the program in a folder of its own keeps its files beside the executable. An
// installed program, whose executable sits in a folder nobody may write, keeps them in the
// user's data folder instead (~/.local/share/Fatura/), made at the first start with the
// default settings and an empty archive. The user may point the program at another folder
// that holds an archive, such as a folder on the shop's network shared by several tills; that
// choice lives in the user's own settings (QSettings), never in fatura_ayar.ini.

#include <QString>

namespace fatura {

struct ProgramFolder {
    QString path; // ends with '/'
    // The user's data folder of an installed program: the start-up makes the folder and an
    // empty archive in it when they are missing. A folder beside the executable or one the
    // user chose is never filled in this way: there, a missing archive is an error to show.
    bool makeWhenMissing = false;
};

// The folder rule without a choice of the user's: the executable's folder when it holds
// fatura.dat or may be written (and is not a system folder under /usr, which only root may
// write and which must never fill up with one user's archive); otherwise userDataFolder.
// writable answers whether the user may write a folder (tests answer as told: root may write
// anything).
bool isWritableFolder(const QString& folder);
ProgramFolder defaultProgramFolder(const QString& executableFolder, const QString& userDataFolder,
                                   bool (*writable)(const QString&) = isWritableFolder);

// Why folder cannot serve as the program folder the user asked for, as a Turkish message for
// a message box; empty when it can: it must exist, be a folder, hold fatura.dat and let the
// user write both the folder and the archive's files. A folder whose fatura_arsiv.ini names a
// server needs no fatura.dat, only to be writable (its settings file lives there).
QString refuseArchiveFolder(const QString& folder);

// The folder one start uses: the one given with --klasor, else the one the user chose before,
// else the one of the folder rule. A folder given or remembered that cannot serve
// (refuseArchiveFolder) is passed over, and refusal says so, in Turkish, for a message box once
// the window is shown. remember: the folder given on the command line is to be remembered.
struct StartFolder {
    ProgramFolder folder;
    QString refusal;
    bool remember = false;
};
StartFolder startFolder(const QString& commandLineFolder, const QString& rememberedFolder, const ProgramFolder& byRule);

// Why folder cannot take the daily backups, in Turkish; empty when it can. A folder that does
// not exist yet may (it is made at the first backup) unless mustExist.
QString refuseBackupFolder(const QString& folder, bool mustExist);

// path with exactly one trailing '/', made absolute and clean.
QString asFolderPath(const QString& path);

// Makes the user's data folder and, when it holds neither archive file, the empty archive the
// engine writes for a new table (the same files `tablo create` makes). A lone fatura.idx is
// left for the open to report. Throws std::runtime_error with a Turkish message.
void makeUserDataFolder(const QString& folder);

} // namespace fatura
