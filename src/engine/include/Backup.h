#pragma once
// Daily backups of a table: a copy of its data and index files as they stand between two
// changes, kept in a folder of its own per day beside the earlier days' copies.
//
//   backupRoot/
//     fatura-2026-12-12/   fatura.dat fatura.idx
//     fatura-2026-12-13/   ...
//
// A backup is written under a hidden temporary name, synced, checked with verifyTable and only
// then renamed to its day's name; the oldest days beyond the number kept are removed after
// that. A backup that fails at any point leaves the table, the earlier backups and the day's
// backup made before (if any) as they were, and removes its temporary folder; the hidden
// folders of a backup cut short by a crash are removed by a later backup once an hour old.
//
// The file data goes through the Env (so faults can be injected into every write and sync);
// making, renaming, removing and syncing folders are direct system calls.

#include "Env.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace fatura::engine {

struct BackupOptions {
    Env* env = nullptr; // Env::defaultEnv() when null
    int keep = 30;      // daily backups kept, the new one included
};

struct BackupResult {
    std::string folder;               // the backup made, backupRoot/<table>-<date>
    std::vector<std::string> removed; // earlier backups removed as too old
};

// A backup that could not be made; what() says why, in English, naming the path.
class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The folder name of a day's backup: "<bare table name>-<date>", date as YYYY-MM-DD.
std::string backupName(const std::string& tableName, const std::string& date);

// Backs the table in folder up into backupRoot (made when missing) as the backup of date
// (YYYY-MM-DD, normally today's; a backup of that date already there is replaced, once the new
// one is checked). The table is opened for the copy and held as for a change while its files
// are copied, so other cursors and processes wait for the copy as for any write, and no change
// is half in it. Throws BackupError, or EngineError when the table cannot be opened or held.
BackupResult backupTable(const std::string& folder, const std::string& tableName, const std::string& backupRoot,
                         const std::string& date, const BackupOptions& options = {});

// The backups of tableName in backupRoot, by name, oldest first.
std::vector<std::string> listBackups(const std::string& backupRoot, const std::string& tableName);

} // namespace fatura::engine
