#pragma once
// Code page 1254 text the way Qt converts it: the tests' reference, independent of the program's
// own table.

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <string>
#include <string_view>

namespace fatura::testing {

// `text` in code page 1254; a test's text outside the code page is a fault of the test.
inline std::string cp1254(const QString& text)
{
    QStringEncoder encoder("windows-1254");
    const QByteArray bytes = encoder.encode(text);
    if (encoder.hasError())
        qFatal("not in code page 1254: %s", qPrintable(text));
    return bytes.toStdString();
}

inline QString fromCp1254(std::string_view bytes)
{
    QStringDecoder decoder("windows-1254");
    return decoder.decode(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

} // namespace fatura::testing
