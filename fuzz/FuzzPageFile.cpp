// Fuzz target: arbitrary bytes as a preview page file (.fsd), which may come from elsewhere (an
// e-mail, a memory stick) and so is untrusted input. An input that starts with the file's magic
// is read as a whole file. Any other input is a page count (2 bytes, little-endian) and a body,
// given a header with the right length and digest, so that the mutations reach the pages
// instead of stopping at the digest. Besides crashes, hangs and leaks, the reader's promises
// are checked, each of which printing or the preview relies on:
//  - it refuses with PageFileError (not a page file, newer, damaged) and nothing else;
//  - what it accepts holds 1 to 1000 pages of finite, positive sizes, finite label positions
//    and box widths not below 0;
//  - what it accepts is written back byte for byte the same, as a page file must read back
//    exactly.

#include "PageFile.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

using namespace fatura::report;

namespace {

constexpr char kMagic[8] = {'F', 'S', 'A', 'Y', 'F', 'A', '\r', '\n'};

[[noreturn]] void fail(const char* what, const char* detail = "")
{
    std::fprintf(stderr, "finding: %s %s\n", what, detail);
    std::abort();
}

void put16(QByteArray& bytes, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    bytes.append(b, 2);
}

void put32(QByteArray& bytes, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    bytes.append(b, 4);
}

// A sound header (version 1) for pageCount pages and this body.
QByteArray withHeader(quint32 pageCount, const QByteArray& body)
{
    QByteArray file(kMagic, sizeof kMagic);
    put16(file, 1);
    put16(file, 0);
    put32(file, pageCount);
    put32(file, quint32(body.size()));
    file.append(QCryptographicHash::hash(body, QCryptographicHash::Md5).left(12));
    file.append(body);
    return file;
}

void checkPages(const std::vector<Page>& pages)
{
    if (pages.empty() || pages.size() > 1000)
        fail("page count out of range");
    for (const Page& page : pages) {
        if (!(std::isfinite(page.size.width()) && std::isfinite(page.size.height()) && page.size.width() > 0
              && page.size.height() > 0))
            fail("sheet size not finite and positive");
        if (!(std::isfinite(page.pointSize) && page.pointSize > 0))
            fail("font size not finite and positive");
        if (page.labels.size() > 10000)
            fail("more than 10000 labels");
        for (const PageLabel& label : page.labels) {
            if (!std::isfinite(label.left) || !std::isfinite(label.top) || !std::isfinite(label.boxWidth)
                || label.boxWidth < 0)
                fail("label position or box width out of range");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    // One too short for a page count goes in as it is, like a whole file.
    const bool whole = input.startsWith(QByteArray(kMagic, sizeof kMagic)) || input.size() < 2;
    const QByteArray file = whole ? input : withHeader(qFromLittleEndian<quint16>(input.constData()), input.mid(2));

    std::vector<Page> pages;
    try {
        pages = decodePages(file);
    } catch (const PageFileError& e) {
        if (e.kind() != PageFileError::Kind::NotAPageFile && e.kind() != PageFileError::Kind::NewerVersion
            && e.kind() != PageFileError::Kind::Damaged)
            fail("refused with a kind the reader does not give", e.what());
        if (std::strlen(e.what()) == 0)
            fail("refused without a message");
        return 0;
    } catch (const std::exception& e) {
        fail("an exception other than PageFileError", e.what());
    }
    checkPages(pages);
    if (encodePages(pages) != file)
        fail("an accepted file is written back differently");
    return 0;
}
