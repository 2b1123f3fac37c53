/*
 * Reads and edits private-profile settings text kept as raw bytes. splitLines cuts the bytes into
 * line spans, and parse sorts each span into other, comment, section header or key line. value and
 * setValue split the text afresh on every call and stop at the first header after the matching
 * section. readProfileFile loads a file and turns any failure into empty text. writeProfileStrings
 * reads the file, applies every setValue to one ProfileText and stores the result through
 * QSaveFile only when the bytes changed.
 */
#include "ProfileText.h"

#include "FileError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace fatura {

namespace {

// Newline is left out because lines are already split at LF. CR is included, so a stray CR at
// either end of a name or value is trimmed.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

QByteArrayView trimmed(QByteArrayView v)
{
    qsizetype from = 0;
    qsizetype to = v.size();
    while (from < to && isBlank(v[from]))
        ++from;
    while (to > from && isBlank(v[to - 1]))
        --to;
    return v.sliced(from, to - from);
}

// Only ASCII letters fold, so code-page bytes above 0x7F must match exactly.
char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool sameName(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

struct Line {
    qsizetype begin = 0;
    qsizetype contentEnd = 0; // before the line end
    qsizetype end = 0;        // after the line end; equals contentEnd on a last line without one
};

enum class Kind { Other, Comment, Section, Key };

struct ParsedLine {
    Kind kind = Kind::Other;
    QByteArrayView name;
    qsizetype equals = -1; // offset of "=" in the file, key lines only
};

std::vector<Line> splitLines(const QByteArray& bytes)
{
    std::vector<Line> lines;
    qsizetype begin = 0;
    // Empty input yields no lines, and a final LF does not add an empty last line because the loop
    // stops at the end of the bytes.
    while (begin < bytes.size()) {
        const qsizetype lf = bytes.indexOf('\n', begin);
        Line line;
        line.begin = begin;
        if (lf < 0) {
            line.contentEnd = line.end = bytes.size();
        } else {
            line.end = lf + 1;
            // Only a CR directly before the LF is dropped from the content. The lf > begin check
            // keeps an empty line from reading the byte before its start.
            line.contentEnd = (lf > begin && bytes[lf - 1] == '\r') ? lf - 1 : lf;
        }
        lines.push_back(line);
        begin = line.end;
    }
    return lines;
}

ParsedLine parse(const QByteArray& bytes, const Line& line)
{
    const QByteArrayView content(bytes.constData() + line.begin, line.contentEnd - line.begin);
    const QByteArrayView text = trimmed(content);
    ParsedLine parsed;
    if (text.isEmpty())
        return parsed;
    if (text.front() == ';') {
        parsed.kind = Kind::Comment;
        return parsed;
    }
    if (text.front() == '[') {
        // Since the first byte is "[", close is either -1 or at least 1, and "[]" yields a section
        // with an empty name. A "[" with no "]" falls through to the key test, so "[A=1" is a key
        // named "[A".
        const qsizetype close = text.indexOf(']');
        if (close > 0) {
            parsed.kind = Kind::Section;
            parsed.name = trimmed(text.sliced(1, close - 1));
            return parsed;
        }
    }
    // "=" is searched in the untrimmed content and stored as an offset into the whole file, which
    // value and setValue use to slice the value. A line "=x" is a key with an empty name.
    const qsizetype equals = content.indexOf('=');
    if (equals >= 0) {
        parsed.kind = Kind::Key;
        parsed.name = trimmed(content.first(equals));
        parsed.equals = line.begin + equals;
    }
    return parsed;
}

bool hasLineEnd(const QByteArray& bytes, const Line& line)
{
    // True when the line is terminated, so text inserted at line.end starts on a line of its own.
    return line.end > line.contentEnd || (line.end > 0 && bytes[line.end - 1] == '\n');
}

void requireName(QByteArrayView name, QByteArrayView forbidden, const char* what)
{
    // A name with blanks at either end would be read back trimmed, so it would not match itself.
    bool ok = !name.isEmpty() && trimmed(name).size() == name.size();
    for (char c : name) {
        if (c == '\n' || c == '\r' || c == '\0' || forbidden.contains(c))
            ok = false;
    }
    // A name starting with ";" or "[" would be read back as a comment or a header. front() is
    // reached only when the name is non-empty.
    if (ok && (name.front() == ';' || name.front() == '['))
        ok = false;
    if (!ok)
        throw std::invalid_argument(std::string("settings file: unusable ") + what + " name");
}

QString fileText(const QString& path) { return QDir::toNativeSeparators(path); }

[[noreturn]] void unableToWrite(const QString& path)
{
    throw FileError(QStringLiteral("Unable to write to %1").arg(fileText(path)));
}

// The read-only mark of the file itself. A file nobody may write is treated as read-only even
// for the superuser, who would otherwise pass every permission check; the rename that replaces
// the file would pass over the mark too, since it only needs the folder to be writable.
bool isWritableFile(const QFileInfo& info)
{
    const auto anyWrite = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return info.isWritable() && (info.permissions() & anyWrite);
}

} // namespace

QByteArray ProfileText::value(QByteArrayView section, QByteArrayView key, QByteArrayView fallback) const
{
    bool inSection = false;
    // Only the first section whose name matches counts: the loop breaks at the next header, so a
    // later duplicate of the section is never searched.
    for (const Line& line : splitLines(bytes_)) {
        const ParsedLine parsed = parse(bytes_, line);
        if (parsed.kind == Kind::Section) {
            if (inSection)
                break;
            inSection = sameName(parsed.name, section);
        } else if (inSection && parsed.kind == Kind::Key && sameName(parsed.name, key)) {
            // The value runs from after "=" to the content end, which excludes the CR, then is cut
            // at a NUL and trimmed. "  KEY = 12 | 40 \r\n" gives "12 | 40".
            QByteArrayView v(bytes_.constData() + parsed.equals + 1, line.contentEnd - parsed.equals - 1);
            const qsizetype nul = v.indexOf('\0');
            if (nul >= 0)
                v = v.first(nul);
            return trimmed(v).toByteArray();
        }
    }
    // Reached only when the section or the key is absent. A key with an empty value returns empty,
    // not the fallback.
    return fallback.toByteArray();
}

void ProfileText::setValue(QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    // Arguments are checked before anything changes, so a rejected call leaves bytes_ as it was.
    requireName(section, "]", "section");
    requireName(key, "=", "key");
    if (value.contains('\n') || value.contains('\0'))
        throw std::invalid_argument("settings file: a value cannot hold a line break or a NUL byte");

    // header and lastKey point into lines, which lives until return. bytes_ changes only at the
    // return inside the loop or after the loop, so the stored offsets are still valid when used.
    const std::vector<Line> lines = splitLines(bytes_);
    const Line* header = nullptr;
    const Line* lastKey = nullptr;
    for (const Line& line : lines) {
        const ParsedLine parsed = parse(bytes_, line);
        if (parsed.kind == Kind::Section) {
            if (header)
                break;
            if (sameName(parsed.name, section))
                header = &line;
        } else if (header && parsed.kind == Kind::Key) {
            if (sameName(parsed.name, key)) {
                qsizetype start = parsed.equals + 1;
                // Blanks right after "=" stay, so "KEY = old" becomes "KEY = new". Blanks after
                // the old value are replaced along with it.
                while (start < line.contentEnd && (bytes_[start] == ' ' || bytes_[start] == '\t'))
                    ++start;
                bytes_.replace(start, line.contentEnd - start, value.data(), value.size());
                return;
            }
            lastKey = &line;
        }
    }

    QByteArray added;
    qsizetype at = bytes_.size();
    // Inserting after the last key line places a new key ahead of any comments or blank lines that
    // close the section.
    const Line* after = lastKey ? lastKey : header;
    if (after) {
        at = after->end;
        // A final line without a line end gets CR LF first, so the new key does not join it.
        if (!hasLineEnd(bytes_, *after))
            added += "\r\n";
    } else {
        // A new section goes at the end of the file, on a fresh line.
        if (!bytes_.isEmpty() && !bytes_.endsWith('\n'))
            added += "\r\n";
        added += '[' + section.toByteArray() + "]\r\n";
    }
    added += key.toByteArray() + '=' + value.toByteArray() + "\r\n";
    bytes_.insert(at, added);
}

ProfileText readProfileFile(const QString& path)
{
    // A missing path, a folder, a file that will not open and a read error all give empty text, so
    // the caller's fallbacks apply.
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return {};
    return ProfileText(std::move(bytes));
}

QByteArray readProfileString(const QString& path, QByteArrayView section, QByteArrayView key, QByteArrayView fallback)
{
    return readProfileFile(path).value(section, key, fallback);
}

void writeProfileStrings(const QString& path, QByteArrayView section,
                         const std::vector<std::pair<QByteArray, QByteArray>>& keyValues)
{
    const QFileInfo info(path);
    const bool exists = info.exists();
    QByteArray original;
    if (exists) {
        // A non-file or a file marked read-only is refused before anything is read or written.
        if (!info.isFile() || !isWritableFile(info))
            unableToWrite(path);
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            unableToWrite(path);
        original = in.readAll();
        if (in.error() != QFileDevice::NoError)
            unableToWrite(path);
    }

    ProfileText text(original);
    for (const auto& [key, value] : keyValues)
        text.setValue(section, key, value);
    // When no value changed the file is not rewritten at all. A new file is always written, even
    // when it ends up empty.
    if (exists && text.bytes() == original)
        return;

    QSaveFile out(path);
    // A folder the user may not create files in, holding a settings file the user may write,
    // still takes the save, in place.
    out.setDirectWriteFallback(true);
    // The fallback writes the file in place when QSaveFile cannot create its temporary file.
    if (!out.open(QIODevice::WriteOnly))
        unableToWrite(path);
    if (out.write(text.bytes()) != text.bytes().size()) {
        // Cancelling discards the temporary file, so the existing file stays whole.
        out.cancelWriting();
        unableToWrite(path);
    }
    // commit puts the new content in the file's place. If it fails, the old file remains.
    if (!out.commit())
        unableToWrite(path);
}

void writeProfileString(const QString& path, QByteArrayView section, QByteArrayView key, QByteArrayView value)
{
    // A single pair goes through the same all-or-nothing write.
    writeProfileStrings(path, section, {{key.toByteArray(), value.toByteArray()}});
}

} // namespace fatura
