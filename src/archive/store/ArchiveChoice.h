#pragma once
// Which archive a program folder uses. fatura_arsiv.ini in the folder, section ARSIV, key
// SUNUCU: a libpq connection string or "service=NAME" puts the archive on that PostgreSQL
// server. Without the file or the key the archive is the table files in the folder, as always.
//
//   [ARSIV]
//   SUNUCU=host=merkez.example dbname=fatura user=sube1
//
// Passwords belong in ~/.pgpass or the service file; a string holding one is refused.

#include "InvoiceStore.h"

#include <QString>

#include <memory>

namespace fatura::archive {

inline constexpr const char* kArchiveChoiceFile = "fatura_arsiv.ini";

// The SUNUCU value of programFolder's fatura_arsiv.ini; empty for the table files.
QString serverOf(const QString& programFolder);

// A store for programFolder, not opened yet; readOnly for one that only reads (table files are
// then opened for reading only).
std::unique_ptr<InvoiceStore> makeStore(const QString& programFolder, bool readOnly = false);

} // namespace fatura::archive
