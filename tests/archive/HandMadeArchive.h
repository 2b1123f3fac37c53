/*
 * Builds an invoice table file by hand. The constructor lays out a leading REC_ID and then one
 * field per entry of the invoice record map, giving each field its offset inside a record and
 * rounding the record length up to a multiple of 8. write() then puts into fatura.dat a 512-byte
 * header, a 768-byte descriptor per field and one fixed-length slot per Slot. Each Slot says
 * whether it is deleted and which link, RecordID and REC_ID it carries. Fields a slot leaves out
 * keep their presence byte and value at zero.
 */
#pragma once
// An invoice archive written byte by byte from the table file format alone, the way a tool
// outside the program would make one: data file only, no index file, deleted and reused records,
// REC_ID values of its own that differ from the RecordIDs.

#include "InvoiceRecord.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace fatura::testing {

class HandMadeArchive {
public:
    struct Slot {
        bool deleted = false;
        std::uint32_t link = 0; // in use: the slot's own number; deleted: next free slot
        // recordId goes into the slot header at byte 5 and recId into the REC_ID field, so a test
        // can give the two different values.
        std::int32_t recordId = 0;
        std::int32_t recId = 0;
        std::map<std::string, std::string> texts; // field -> code page 1254 bytes
        // Number fields by name, each stored as an 8-byte double.
        std::map<std::string, double> numbers;
    };

    HandMadeArchive()
    {
        // REC_ID is put first, so it always sits at offset 25; its value takes 4 bytes.
        put(fields_, {"REC_ID", 6, 29, 0, 4});
        for (const archive::InvoiceFieldMap& m : archive::invoiceRecordMap()) {
            if (m.kind == archive::InvoiceFieldKind::Text)
                put(fields_, {std::string(m.field), 1, 0, m.size, std::uint16_t(m.size + 1)});
            else
                put(fields_, {std::string(m.field), 7, 0, 0, 8});
        }
        // Record bytes 0 to 24 hold the deleted flag, the link, the RecordID and a 16-byte MD5, so
        // fields begin at 25. Each field takes a presence byte plus its width: REC_ID at 25 with
        // width 4 puts the next field at 30.
        std::uint32_t offset = 25;
        for (Field& f : fields_) {
            f.offset = offset;
            offset += f.width + 1u;
        }
        // Rounds up to a multiple of 8, so a last offset of 203 gives a record length of 208.
        length_ = (offset + 7) / 8 * 8;
    }

    std::uint16_t recordLength() const { return std::uint16_t(length_); }

    // Writes fatura.dat into folder with these records (numbered from 1) and header counters.
    bool write(const QString& folder, const std::vector<Slot>& records, std::uint32_t freeHead,
               std::int32_t lastRecordId, std::int32_t lastRecId) const
    {
        const std::size_t fieldCount = fields_.size();
        // The buffer starts zero-filled, so unset header bytes, name tails, absent fields and text
        // padding all read as 0.
        QByteArray file(int(512 + fieldCount * 768 + records.size() * length_), '\0');
        char* h = file.data();
        set<std::uint32_t>(h, 0, 7);
        h[8] = 6;
        const QByteArray signature = QCryptographicHash::hash("TESKAV_SIG", QCryptographicHash::Md5);
        std::memcpy(h + 9, signature.constData(), 16);
        std::uint32_t inUse = 0;
        for (const Slot& s : records)
            inUse += s.deleted ? 0 : 1;
        set<std::uint32_t>(h, 25, freeHead);
        // Stored as one more than the number of slots written.
        set<std::uint32_t>(h, 29, std::uint32_t(records.size() + 1));
        set<std::int32_t>(h, 33, lastRecordId);
        set<std::int32_t>(h, 37, lastRecId);
        set<std::uint32_t>(h, 41, inUse);
        set<std::uint16_t>(h, 45, std::uint16_t(length_));
        set<std::uint16_t>(h, 47, std::uint16_t(fieldCount));
        set<std::uint32_t>(h, 59, 4096);
        set<double>(h, 63, 46000.5 - 693594);

        for (std::size_t i = 0; i < fieldCount; ++i) {
            // Field descriptors follow the 512-byte header at 768 bytes each. Field numbers count
            // from 1, and each name is stored as a length byte followed by its bytes.
            char* d = h + 512 + i * 768;
            const Field& f = fields_[i];
            set<std::int16_t>(d, 0, std::int16_t(i + 1));
            d[2] = char(f.name.size());
            // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the name is stored with its length, not a NUL
            std::memcpy(d + 3, f.name.data(), f.name.size());
            d[164] = char(f.type);
            d[165] = char(f.subtype);
            set<std::uint16_t>(d, 166, f.size);
            set<std::uint16_t>(d, 169, f.width);
            set<std::uint16_t>(d, 172, std::uint16_t(f.offset));
        }

        for (std::size_t n = 0; n < records.size(); ++n) {
            const Slot& s = records[n];
            // The first Slot begins right after the last descriptor, at 512 + fieldCount * 768.
            char* r = h + 512 + fieldCount * 768 + n * length_;
            r[0] = s.deleted ? 1 : 0;
            set<std::uint32_t>(r, 1, s.link);
            set<std::int32_t>(r, 5, s.recordId);
            for (const Field& f : fields_) {
                if (f.name == "REC_ID") {
                    r[f.offset] = 1;
                    set<std::int32_t>(r, f.offset + 1, s.recId);
                } else if (auto t = s.texts.find(f.name); t != s.texts.end()) {
                    r[f.offset] = 1;
                    // NOLINTNEXTLINE(bugprone-not-null-terminated-result): the zero-filled record ends a shorter text
                    std::memcpy(r + f.offset + 1, t->second.data(), std::min<std::size_t>(t->second.size(), f.size));
                } else if (auto v = s.numbers.find(f.name); v != s.numbers.end()) {
                    r[f.offset] = 1;
                    set<double>(r, f.offset + 1, v->second);
                }
            }
            // The hash is taken only after every field is written, over bytes 25 to the end of the
            // slot, deleted slots included. Changing any field byte afterwards makes the hash no
            // longer match.
            const QByteArray hash = QCryptographicHash::hash(QByteArrayView(r + 25, qsizetype(length_ - 25)),
                                                             QCryptographicHash::Md5);
            std::memcpy(r + 9, hash.constData(), 16);
        }
        QFile out(folder + QStringLiteral("fatura.dat"));
        // Returns false when the file cannot be opened or fewer bytes than the whole buffer were
        // written.
        return out.open(QIODevice::WriteOnly) && out.write(file) == file.size();
    }

private:
    struct Field {
        std::string name;
        int type;
        int subtype;
        std::uint16_t size;
        std::uint16_t width;
        std::uint32_t offset = 0;
    };
    static void put(std::vector<Field>& list, Field f) { list.push_back(std::move(f)); }
    template <class T>
    static void set(char* at, std::size_t offset, T value)
    {
        // memcpy writes the value at any byte offset, aligned or not.
        std::memcpy(at + offset, &value, sizeof value); // little-endian, as the machine
    }

    std::vector<Field> fields_;
    std::uint32_t length_ = 0;
};

} // namespace fatura::testing
