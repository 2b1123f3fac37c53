#pragma once
// Putting a backup made by backupTable (Backup.h) back in place of a table.

#include "Env.h"

#include <string>

namespace fatura::engine {

// Puts the backup in backupFolder (a day's folder as backupTable makes it) back as the table in
// folder. The backup is checked with verifyTable first. Refused (BackupError) while any cursor
// or process has the table in folder open, as an exclusive open decides; the table's current
// files are then moved aside into folder/<table>-onceki-<stamp>/, never deleted, and the
// backup's files are copied in under temporary names, synced and renamed into place. Returns
// the folder the earlier files went to, or empty when folder held none.
std::string restoreTable(const std::string& backupFolder, const std::string& folder, const std::string& tableName,
                         const std::string& stamp, Env* env = nullptr);

} // namespace fatura::engine
