/*
 * Stores report pages in a binary page file and reads them back. encodePages writes each page's
 * size, point size, font family and labels through Writer in little-endian order. It then puts a
 * 32-byte header in front: magic bytes, version, a zero reserved field, page count, body length
 * and the first 12 bytes of the body's MD5. decodePages checks the header, length, digest and
 * limits before Reader parses the body, and any inconsistency becomes a PageFileError.
 * savePageFile and loadPageFile wrap these with file access. Page lines are never stored.
 */
#include "PageFile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSaveFile>
#include <QStringDecoder>
#include <QtEndian>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace fatura::report {
namespace {

constexpr char kMagic[8] = {'F', 'S', 'A', 'Y', 'F', 'A', '\r', '\n'};
constexpr quint16 kVersion = 1;
// 8 magic bytes + 2 version + 2 reserved + 4 page count + 4 body length + 12 digest = 32.
constexpr int kHeaderSize = 32;
constexpr int kDigestSize = 12;
// These caps bound what a count read from a file can make the reader allocate or loop over.
constexpr quint32 kMaxPages = 1000;
constexpr quint32 kMaxLabels = 10000;
constexpr quint8 kRightAligned = 0x01;

QByteArray digestOf(QByteArrayView body)
{
    // The truncated MD5 is compared on load to detect a body that changed after it was written.
    return QCryptographicHash::hash(body, QCryptographicHash::Md5).left(kDigestSize);
}

class Writer {
public:
    QByteArray bytes;

    void u8(quint8 v) { bytes.append(char(v)); }
    void u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        bytes.append(b, 2);
    }
    void u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        bytes.append(b, 4);
    }
    void real(double v)
    {
        char b[8];
        // A double is stored as its bit pattern, so every value reads back exactly.
        qToLittleEndian(std::bit_cast<quint64>(v), b);
        bytes.append(b, 8);
    }
    void text(const QString& s)
    {
        const QByteArray utf8 = s.toUtf8();
        u32(quint32(utf8.size()));
        bytes.append(utf8);
    }
};

[[noreturn]] void damaged(const QString& why)
{
    throw PageFileError(PageFileError::Kind::Damaged, QStringLiteral("\nRAPOR DOSYASI BOZUK: %1").arg(why));
}

// Every read checks what is left first, so a length field from a damaged file can never send
// it past the end.
class Reader {
public:
    explicit Reader(QByteArrayView bytes) : bytes_(bytes) {}

    qsizetype left() const { return bytes_.size() - at_; }

    QByteArrayView take(qsizetype n)
    {
        // damaged throws, so no read ever goes past the end or takes a negative length.
        if (n < 0 || n > left())
            damaged(QStringLiteral("DOSYA ERKEN BİTİYOR"));
        QByteArrayView v = bytes_.sliced(at_, n);
        at_ += n;
        return v;
    }
    quint8 u8() { return quint8(take(1)[0]); }
    quint32 u32() { return qFromLittleEndian<quint32>(take(4).data()); }
    double real(const char* what)
    {
        const double v = std::bit_cast<double>(qFromLittleEndian<quint64>(take(8).data()));
        // NaN and infinity are rejected, so every number on a page read back is finite.
        if (!std::isfinite(v))
            damaged(QStringLiteral("%1 SAYI DEĞİL").arg(QString::fromUtf8(what)));
        return v;
    }
    QString text(const char* what)
    {
        const quint32 n = u32();
        // Checking the length before take gives a message naming the field. take would stop the
        // read anyway.
        if (n > quint32(left()))
            damaged(QStringLiteral("%1 UZUNLUĞU DOSYAYI AŞIYOR").arg(QString::fromUtf8(what)));
        // A leading U+FEFF is part of the text, as it was written, not a byte order mark to drop.
        QStringDecoder decode(QStringDecoder::Utf8,
                              QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        QString s = decode(take(qsizetype(n)));
        // Invalid UTF-8 is rejected rather than replaced, so text reads back exactly as it was
        // written.
        if (decode.hasError())
            damaged(QStringLiteral("%1 GEÇERSİZ UTF-8").arg(QString::fromUtf8(what)));
        return s;
    }

private:
    QByteArrayView bytes_;
    qsizetype at_ = 0;
};

Page readPage(Reader& in)
{
    Page page;
    const double width = in.real("SAYFA GENİŞLİĞİ");
    const double height = in.real("SAYFA YÜKSEKLİĞİ");
    // Accepted ranges: width, height and point size greater than 0, box width at least 0, flags
    // only bit 0. Label positions may be any finite value.
    if (width <= 0 || height <= 0)
        damaged(QStringLiteral("SAYFA BOYUTU SIFIR YA DA EKSİ"));
    page.size = QSizeF(width, height);
    page.pointSize = in.real("YAZI BOYU");
    if (page.pointSize <= 0)
        damaged(QStringLiteral("YAZI BOYU SIFIR YA DA EKSİ"));
    page.fontFamily = in.text("YAZI TİPİ");
    const quint32 count = in.u32();
    if (count > kMaxLabels)
        damaged(QStringLiteral("ETİKET SAYISI %1").arg(count));
    // count is capped at kMaxLabels above, so this reservation stays bounded.
    page.labels.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        PageLabel label;
        label.left = in.real("ETİKET SOLU");
        label.top = in.real("ETİKET ÜSTÜ");
        label.boxWidth = in.real("KUTU GENİŞLİĞİ");
        if (label.boxWidth < 0)
            damaged(QStringLiteral("KUTU GENİŞLİĞİ EKSİ"));
        const quint8 flags = in.u8();
        // Unknown flag bits are rejected, so a label using other flags is not silently misread.
        if (flags & ~kRightAligned)
            damaged(QStringLiteral("ETİKET BAYRAKLARI %1").arg(flags));
        label.rightAligned = flags & kRightAligned;
        label.text = in.text("ETİKET METNİ");
        page.labels.push_back(std::move(label));
    }
    return page;
}

} // namespace

PageFileError::PageFileError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), kind_(kind)
{
}

QByteArray encodePages(const std::vector<Page>& pages)
{
    Writer body;
    for (const Page& page : pages) {
        body.real(page.size.width());
        body.real(page.size.height());
        body.real(page.pointSize);
        body.text(page.fontFamily);
        // Only labels are written. page.lines is not part of the format.
        body.u32(quint32(page.labels.size()));
        for (const PageLabel& label : page.labels) {
            body.real(label.left);
            body.real(label.top);
            body.real(label.boxWidth);
            body.u8(label.rightAligned ? kRightAligned : 0);
            body.text(label.text);
        }
    }
    Writer file;
    file.bytes.append(kMagic, sizeof kMagic);
    file.u16(kVersion);
    // Reserved field, which decodePages requires to be 0.
    file.u16(0);
    file.u32(quint32(pages.size()));
    file.u32(quint32(body.bytes.size()));
    file.bytes.append(digestOf(body.bytes));
    file.bytes.append(body.bytes);
    return file.bytes;
}

std::vector<Page> decodePages(const QByteArray& bytes)
{
    // Too short for a header, or wrong magic, counts as not a page file rather than as a damaged
    // one.
    if (bytes.size() < kHeaderSize || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        throw PageFileError(PageFileError::Kind::NotAPageFile, QStringLiteral("\nBU DOSYA BİR RAPOR DOSYASI DEĞİL"));
    // The header reader sees only the first 32 bytes.
    Reader header(QByteArrayView(bytes).first(kHeaderSize));
    header.take(sizeof kMagic);
    const quint16 version = qFromLittleEndian<quint16>(header.take(2).data());
    // The version is checked first, so a newer file reports NewerVersion instead of failing a
    // later check on a layout this code does not know. Version 0 is damaged.
    if (version > kVersion)
        throw PageFileError(PageFileError::Kind::NewerVersion,
                            QStringLiteral("\nRAPOR DOSYASI PROGRAMIN BU SÜRÜMÜNDEN YENİ (BİÇİM %1)").arg(version));
    if (version == 0)
        damaged(QStringLiteral("BİÇİM 0"));
    if (qFromLittleEndian<quint16>(header.take(2).data()) != 0)
        damaged(QStringLiteral("AYRILMIŞ ALAN DOLU"));
    const quint32 pageCount = header.u32();
    const quint32 bodyLength = header.u32();
    const QByteArrayView digest = header.take(kDigestSize);

    const QByteArrayView body = QByteArrayView(bytes).sliced(kHeaderSize);
    // The body must be exactly the stated length. Widening to quint64 keeps the comparison free of
    // sign and size mismatches.
    if (bodyLength != quint64(body.size()))
        damaged(QStringLiteral("UZUNLUK %1 BAYT, OLMASI GEREKEN %2 BAYT").arg(body.size()).arg(bodyLength));
    // The digest covers the body only. Header fields are checked by the tests around it.
    if (digest != QByteArrayView(digestOf(body)))
        damaged(QStringLiteral("İÇERİK DEĞİŞMİŞ"));
    // A file must hold between 1 and kMaxPages pages.
    if (pageCount < 1 || pageCount > kMaxPages)
        damaged(QStringLiteral("SAYFA SAYISI %1").arg(pageCount));

    Reader in(body);
    std::vector<Page> pages;
    for (quint32 i = 0; i < pageCount; ++i)
        pages.push_back(readPage(in));
    // Bytes left after the last page make the file damaged, even when every page before them read
    // correctly.
    if (in.left() != 0)
        damaged(QStringLiteral("SON SAYFADAN SONRA %1 BAYT").arg(in.left()));
    return pages;
}

void savePageFile(const QString& path, const std::vector<Page>& pages)
{
    const QByteArray bytes = encodePages(pages);
    QSaveFile file(path);
    // The checks short-circuit, so errorString comes from the step that failed. An uncommitted
    // QSaveFile discards its temporary file, and an existing file at path stays as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw PageFileError(PageFileError::Kind::Unwritable,
                            QStringLiteral("\nRAPOR DOSYASI YAZILAMADI: %1\n%2").arg(path, file.errorString()));
}

std::vector<Page> loadPageFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PageFileError(PageFileError::Kind::Unreadable,
                            QStringLiteral("\nRAPOR DOSYASI AÇILAMADI: %1\n%2").arg(path, file.errorString()));
    // A page file is a few kilobytes; anything far larger is not one, and reading it whole would
    // only cost memory.
    if (file.size() > qint64{64} * 1024 * 1024)
        throw PageFileError(PageFileError::Kind::NotAPageFile, QStringLiteral("\nBU DOSYA BİR RAPOR DOSYASI DEĞİL"));
    return decodePages(file.readAll());
}

} // namespace fatura::report
