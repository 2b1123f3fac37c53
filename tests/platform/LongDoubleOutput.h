#pragma once
// Lets QCOMPARE print extended-precision values in full when they differ.
#include <QtTest>
#include <charconv>

namespace QTest {
template <>
inline char* toString(const long double& value)
{
    char buf[64];
    *std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::general, 21).ptr = '\0';
    return qstrdup(buf);
}
} // namespace QTest
