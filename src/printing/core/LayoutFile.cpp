/*
 * Finds, creates, reads and writes the print layout settings file in the program folder.
 * layoutFilePath joins the folder and kLayoutFileName. EnsureLayoutFile copies the built-in
 * resource there when no file exists yet. ReadLayoutFile parses the file and turns each table
 * entry's value into a caption, using fallbackPosition for missing keys. WriteLayoutFile goes the
 * other way: it encodes the captions in kLayoutCreationOrder and hands all pairs to
 * writeProfileStrings, which stores them in one replacement of the file.
 */
#include "LayoutFile.h"

#include "CodePageText.h"
#include "FileError.h"
#include "ProfileText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <stdexcept>
#include <utility>
#include <vector>

// Resources of a static library are only linked in when something refers to them.
static void initLayoutResource() { Q_INIT_RESOURCE(layout); }

namespace fatura {

QString layoutFilePath(const QString& programFolder)
{
    // An empty folder yields the bare file name, a relative path. A folder already ending in
    // either separator gets no second one, so "C:/prog/" becomes "C:/prog/" plus the name.
    if (programFolder.isEmpty() || programFolder.endsWith(u'/') || programFolder.endsWith(QDir::separator()))
        return programFolder + QLatin1String(kLayoutFileName);
    return programFolder + u'/' + QLatin1String(kLayoutFileName);
}

QByteArray defaultLayoutFile()
{
    // The resource has to be registered before the QFile below can see it.
    initLayoutResource();
    QFile resource(QStringLiteral(":/layout/fatura_ayar.ini"));
    // Failing here means the resource was not built into the program, not a user's mistake, hence
    // logic_error rather than FileError.
    if (!resource.open(QIODevice::ReadOnly))
        throw std::logic_error("the built-in layout file is missing from the program");
    return resource.readAll();
}

void EnsureLayoutFile(const QString& programFolder)
{
    const QString path = layoutFilePath(programFolder);
    // An existing file is left alone whatever it holds. A folder at the path falls through, and
    // the NewOnly open below then fails.
    if (QFileInfo(path).isFile())
        return;

    const QByteArray content = defaultLayoutFile();
    QFile file(path);
    // Captures file by reference, so errorString is read at the moment of the failure being
    // reported.
    auto cannotCreate = [&] {
        return FileError(
            QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    };
    // NewOnly: a file that appeared meanwhile is somebody's settings, not ours to overwrite.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw cannotCreate();
    // A short write or a failed flush would leave a partial file that later calls would accept as
    // existing. The file is removed, and the error text is taken before close and remove can
    // change errorString.
    if (file.write(content) != content.size() || !file.flush()) {
        FileError error = cannotCreate();
        file.close();
        file.remove();
        throw error;
    }
}

LayoutCaptions ReadLayoutFile(const QString& programFolder)
{
    return layoutCaptions(readProfileFile(layoutFilePath(programFolder)));
}

LayoutCaptions layoutCaptions(const ProfileText& text)
{
    LayoutCaptions captions;
    for (int i = 0; i < kLayoutEntries; ++i) {
        // A missing key reads as "0 | 0", or "10 | 10" for the page margins entry.
        const QByteArray value = text.value(kLayoutSection, kLayoutTable[i].key, fallbackPosition(i));
        // The value is cut to kMaxLayoutValueBytes bytes before decoding, so an overlong value is
        // shortened rather than rejected.
        captions[i] = codepage::decode(value.left(kMaxLayoutValueBytes));
    }
    return captions;
}

std::vector<std::pair<QByteArray, QByteArray>> layoutKeyValues(const LayoutCaptions& captions)
{
    std::vector<std::pair<QByteArray, QByteArray>> keyValues;
    keyValues.reserve(kLayoutEntries);
    // The order matters only for keys absent from the file, which are appended in it, with index 5
    // before 4.
    for (int i : kLayoutCreationOrder)
        keyValues.emplace_back(QByteArray(kLayoutTable[i].key), codepage::encodeSubstituting(captions[i]));
    return keyValues;
}

void WriteLayoutFile(const QString& programFolder, const LayoutCaptions& captions)
{
    writeProfileStrings(layoutFilePath(programFolder), kLayoutSection, layoutKeyValues(captions));
}

} // namespace fatura
