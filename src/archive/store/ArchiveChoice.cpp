/*
 * Reads the archive choice from the program folder's ini file and builds the matching store.
 * serverOf scans the file line by line for key SUNUCU in section ARSIV. makeStore turns a
 * non-empty value into a PostgreSQL store and otherwise into a table-file store on the folder.
 */
#include "ArchiveChoice.h"

#include "EngineInvoiceStore.h"
#include "PgInvoiceStore.h"

#include <QDir>
#include <QFile>

namespace fatura::archive {

QString serverOf(const QString& programFolder)
{
    QFile file(QDir(programFolder).filePath(QLatin1String(kArchiveChoiceFile)));
    // A missing or unreadable file gives an empty value, which selects the table files.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Read by hand rather than through QSettings, which would split a connection string at its
    // commas and take its backslashes as escapes.
    bool inSection = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        // trimmed also removes the carriage return that Windows line ends leave after the split on
        // newline.
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // Section names match case-insensitively, and any other section header turns matching
            // off again.
            inSection = line.mid(1, line.size() - 2).trimmed().compare(QLatin1String("ARSIV"), Qt::CaseInsensitive)
                        == 0;
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Lines without an equals sign and comment lines are skipped, even a comment that contains
        // one.
        if (!inSection || equals < 0 || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.left(equals).trimmed().compare(QLatin1String("SUNUCU"), Qt::CaseInsensitive) != 0)
            continue;
        QString value = line.mid(equals + 1).trimmed();
        // One pair of enclosing quotes is removed: "service=sube" becomes service=sube, while a
        // lone quote is kept.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // The first SUNUCU in the section wins; any later one is never read.
        return value;
    }
    return {};
}

std::unique_ptr<InvoiceStore> makeStore(const QString& programFolder, bool readOnly)
{
    const QString server = serverOf(programFolder);
    if (!server.isEmpty())
        return std::make_unique<PgInvoiceStore>(server.toStdString());
    // encodeName gives the folder in the local file-name encoding the engine opens; readOnly is
    // passed only to this table-file store.
    return std::make_unique<EngineInvoiceStore>(QFile::encodeName(programFolder).toStdString(), readOnly);
}

} // namespace fatura::archive
