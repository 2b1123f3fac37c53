/*
 * Converts between code page 1254 bytes and QStrings one character per byte, through the table of
 * CodePage1254.h. decode maps every byte, while fits and encode stop at the first character with
 * no byte; encodeSubstituting writes SUB for it instead.
 */
#include "CodePageText.h"

#include "CodePage1254.h"

namespace fatura::codepage {

namespace {

constexpr char kSubstitute = 0x1A;

} // namespace

QString decode(std::string_view bytes)
{
    // One QChar per byte; the loop overwrites every one.
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar* out = text.data();
    for (std::size_t i = 0; i < bytes.size(); ++i)
        out[i] = QChar(toUnicode(static_cast<unsigned char>(bytes[i])));
    return text;
}

bool fits(QStringView text)
{
    unsigned char byte = 0;
    for (const QChar c : text)
        if (!fromUnicode(c.unicode(), byte))
            return false;
    return true;
}

bool encode(QStringView text, std::string& bytes)
{
    // Built aside and moved into bytes only once every character fits, so a refusal leaves bytes
    // unchanged.
    std::string out(std::size_t(text.size()), '\0');
    for (qsizetype i = 0; i < text.size(); ++i) {
        unsigned char byte = 0;
        if (!fromUnicode(text[i].unicode(), byte))
            return false;
        out[std::size_t(i)] = static_cast<char>(byte);
    }
    bytes = std::move(out);
    return true;
}

QByteArray encodeSubstituting(QStringView text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        unsigned char byte = 0;
        if (fromUnicode(text[i].unicode(), byte)) {
            out.append(static_cast<char>(byte));
            continue;
        }
        out.append(kSubstitute);
        // A surrogate pair is one character: its low half is skipped, so the pair gets a single
        // SUB.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return out;
}

} // namespace fatura::codepage
