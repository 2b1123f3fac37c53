#pragma once
// Code page 1254 (Windows Turkish), the one conversion of the program: the archive's fields, the
// layout file and the words of the amount are code page 1254 bytes, the windows show Unicode.
// Plain C++, so that the engine and the tools can use it as well as the windows.
//
// The code page is one byte for one character. The bytes it leaves undefined (0x81, 0x8D,
// 0x8E, 0x8F, 0x90, 0x9D, 0x9E) stand for the C1 control characters of the same number, as the
// system's converter reads them, so that no stored byte is lost or merged with another.

#include <string>
#include <string_view>

namespace fatura::codepage {

// The Unicode character of every byte.
extern const char16_t kUnicode[256];

inline char16_t toUnicode(unsigned char byte) { return kUnicode[byte]; }

// The byte of c; false, with byte unchanged, when the code page has no byte for c (every
// UTF-16 surrogate among them).
bool fromUnicode(char16_t c, unsigned char& byte);

// Code page 1254 text as UTF-8.
std::string toUtf8(std::string_view bytes);

} // namespace fatura::codepage
