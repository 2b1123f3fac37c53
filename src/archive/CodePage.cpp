/*
 * Converts between QString and code page 1254 bytes through codepage::decode and encode; toCp1254
 * turns a failed encoding into an exception naming the field.
 */
#include "CodePage.h"

#include "CodePageText.h"

#include <stdexcept>

namespace fatura::archive {

QString fromCp1254(std::string_view bytes) { return codepage::decode(bytes); }

bool tryCp1254(const QString& text, std::string& bytes) { return codepage::encode(text, bytes); }

std::string toCp1254(const QString& text, std::string_view what)
{
    std::string bytes;
    if (!tryCp1254(text, bytes))
        throw std::invalid_argument(std::string(what) + ": a character cannot be stored in code page 1254");
    return bytes;
}

} // namespace fatura::archive
