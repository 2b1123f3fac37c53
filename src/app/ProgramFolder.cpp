/*
 * Chooses and checks the folders the program runs from. defaultProgramFolder applies the
 * beside-the-executable or user-data rule, and the refuse functions turn a folder's faults into
 * Turkish messages, empty when it can serve. startFolder ranks the command-line, remembered and
 * rule folders, and makeUserDataFolder creates the data folder with an empty archive. Paths passed
 * on are normalised by asFolderPath, so file names can be appended to them directly.
 */
#include "ProgramFolder.h"

#include "ArchiveChoice.h"
#include "Engine.h"
#include "InvoiceSchema.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace fatura {
namespace {

// folder must already end with '/', as asFolderPath gives it, because the table name is appended
// with no separator.
QString datPath(const QString& folder)
{
    return folder + QString::fromLatin1(archive::kInvoiceTableName) + QStringLiteral(".dat");
}
QString idxPath(const QString& folder)
{
    return folder + QString::fromLatin1(archive::kInvoiceTableName) + QStringLiteral(".idx");
}

// A plain prefix test. Any folder below /usr counts, and "/usr" itself counts too once
// asFolderPath has added its slash.
bool isSystemFolder(const QString& folder) { return folder.startsWith(QLatin1String("/usr/")); }

std::runtime_error turkishError(const QString& text) { return std::runtime_error(text.toStdString()); }

} // namespace

QString asFolderPath(const QString& path)
{
    // Example: "a/../b" with /home/u as the working folder gives "/home/u/b/". A path already
    // ending in '/', such as "/", gets no second slash.
    QString clean = QDir::cleanPath(QDir(path).absolutePath());
    if (!clean.endsWith(QLatin1Char('/')))
        clean += QLatin1Char('/');
    return clean;
}

bool isWritableFolder(const QString& folder)
{
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable();
}

ProgramFolder defaultProgramFolder(const QString& executableFolder, const QString& userDataFolder,
                                   bool (*writable)(const QString&))
{
    const QString own = asFolderPath(executableFolder);
    // An existing archive wins even in a system folder, so a copy already used there keeps using
    // its files.
    if (QFileInfo::exists(datPath(own)))
        return {own, false};
    if (!isSystemFolder(own) && writable(own))
        return {own, false};
    // The only branch that sets makeWhenMissing.
    return {asFolderPath(userDataFolder), true};
}

QString refuseArchiveFolder(const QString& folder)
{
    const QFileInfo info(folder);
    if (!info.exists())
        return QStringLiteral("\r\nKLASÖR BULUNAMADI.\r\n\r\n") + folder;
    if (!info.isDir())
        return QStringLiteral("\r\nBU BİR KLASÖR DEĞİL, BİR DOSYA.\r\n\r\n") + folder;
    // The checks above use the folder as given; from here on paths are built from its normalised
    // form.
    const QString path = asFolderPath(folder);
    // Its fatura_arsiv.ini puts the archive on a server: the folder holds only the settings.
    if (!archive::serverOf(path).isEmpty())
        return QFileInfo(path).isWritable() ? QString()
                                            : QStringLiteral("\r\nBU KLASÖRE YAZMA İZNİNİZ YOK.\r\n\r\n") + folder;
    if (!QFileInfo::exists(datPath(path)))
        return QStringLiteral("\r\nBU KLASÖRDE FATURA ARŞİVİ (fatura.dat) YOK.\r\n\r\n") + folder;
    // fatura.idx need not exist, but when it does it must be writable as well.
    if (!QFileInfo(path).isWritable() || !QFileInfo(datPath(path)).isWritable()
        || (QFileInfo::exists(idxPath(path)) && !QFileInfo(idxPath(path)).isWritable()))
        return QStringLiteral("\r\nBU KLASÖRE YAZMA İZNİNİZ YOK.\r\n\r\n") + folder;
    return {};
}

StartFolder startFolder(const QString& commandLineFolder, const QString& rememberedFolder, const ProgramFolder& byRule)
{
    // Starts from the rule's folder, with no refusal and nothing to remember.
    StartFolder start{byRule, {}, false};
    if (!commandLineFolder.isEmpty()) {
        const QString refusal = refuseArchiveFolder(commandLineFolder);
        if (refusal.isEmpty())
            return {{asFolderPath(commandLineFolder), false}, {}, true};
        start.refusal = refusal;
    }
    if (!rememberedFolder.isEmpty()) {
        const QString refusal = refuseArchiveFolder(rememberedFolder);
        if (refusal.isEmpty())
            start.folder = {asFolderPath(rememberedFolder), false};
        else if (start.refusal.isEmpty())
            start.refusal = refusal;
    }
    // Example: the command-line folder is refused and the remembered one is fine. The message then
    // gives the command line's fault, followed by "BU KLASÖR KULLANILIYOR:" and the remembered
    // path.
    if (!start.refusal.isEmpty())
        start.refusal += QStringLiteral("\r\n\r\nBU KLASÖR KULLANILIYOR:\r\n") + start.folder.path;
    return start;
}

QString refuseBackupFolder(const QString& folder, bool mustExist)
{
    const QFileInfo info(folder);
    // A missing folder passes only when mustExist is false.
    if (!info.exists())
        return mustExist ? QStringLiteral("\r\nYEDEK KLASÖRÜ BULUNAMADI.\r\n\r\n") + folder : QString();
    if (!info.isDir())
        return QStringLiteral("\r\nYEDEK KLASÖRÜ BİR DOSYA, KLASÖR DEĞİL.\r\n\r\n") + folder;
    if (!info.isWritable())
        return QStringLiteral("\r\nYEDEK KLASÖRÜNE YAZMA İZNİNİZ YOK.\r\n\r\n") + folder;
    return {};
}

void makeUserDataFolder(const QString& folder)
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw turkishError(QStringLiteral("\r\nPROGRAM KLASÖRÜ OLUŞTURULAMADI.\r\n\r\n") + folder);
    // If either file is present nothing is created, so a lone fatura.idx is never overwritten
    // here.
    if (QFileInfo::exists(datPath(folder)) || QFileInfo::exists(idxPath(folder)))
        return;
    engine::createTable(QFile::encodeName(folder).toStdString(), archive::kInvoiceTableName,
                        archive::invoiceTableDefinition());
}

} // namespace fatura
