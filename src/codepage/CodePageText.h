#pragma once
// Code page 1254 bytes to and from the QStrings of the windows, through the one table of
// CodePage1254.h. No converter state: a text refused once leaves nothing behind for the next.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>

namespace fatura::codepage {

QString decode(std::string_view bytes);
inline QString decode(const QByteArray& bytes)
{
    return decode(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// True when every character of text has a byte.
bool fits(QStringView text);

// text as bytes; false, with bytes unchanged, when a character has none.
bool encode(QStringView text, std::string& bytes);

// text as bytes, every character without one written as 0x1A (SUB), a surrogate pair as one,
// the way the system's converter writes them.
QByteArray encodeSubstituting(QStringView text);

} // namespace fatura::codepage
