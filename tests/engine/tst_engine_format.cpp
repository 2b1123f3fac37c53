// The bytes of the table files: headers, descriptors, record slots, the free slot chain, the
// index file, the lock file, and the code page 1254 upper-case mapping texts compare with.

#include "EngineTestSupport.h"

#include "Cp1254.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

using namespace enginetest;

namespace {

// Hashes the bytes with MD5 and returns the 16-byte digest. The tests use it two ways: for the
// signature stored at offset 9 of both table files, and for the checksum of a record slot's
// contents.
QByteArray md5(const char* data, std::size_t size)
{
    return QCryptographicHash::hash(QByteArrayView(data, static_cast<qsizetype>(size)), QCryptographicHash::Md5);
}

// Copies size bytes starting at offset into a QByteArray so that zero bytes inside the range are
// kept. The caller must keep offset + size inside the file.
QByteArray bytesAt(const std::string& file, std::size_t offset, std::size_t size)
{
    return QByteArray(file.data() + offset, static_cast<qsizetype>(size));
}

// The smallest table used here has a single text field AD of size 20. Its record length is 48 and
// its slots start at kSlots1, so slot positions can be worked out by hand.
TableDefinition oneTextField()
{
    TableDefinition d;
    d.fields = {textField("AD", 20)};
    return d;
}

// The header is 512 bytes and is followed by one 768-byte descriptor per field, so 512 + 768 =
// 1280. Slot n of such a table starts at kSlots1 + (n - 1) × record length, and slot numbers begin
// at 1.
constexpr std::size_t kSlots1 = 512 + 768; // slots of a one-field table start here

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data supplies the rows that the slot
// of the same name without the suffix fetches with QFETCH.
class FormatTest : public QObject {
    Q_OBJECT

private slots:
    void newTableFiles();
    void invoiceRecordLayout_data();
    void invoiceRecordLayout();
    void recordSlotBytes();
    void freeSlotChainReusesNewestFirst();
    void headerWritesCountAndStampTime();
    void indexFileHasPrimaryOnRecordId();
    void indexSurvivesHeavyChurn_data();
    void indexSurvivesHeavyChurn();
    void freedIndexPagesAreReused();
    void secondaryIndexesOpenAgain_data();
    void secondaryIndexesOpenAgain();
    void lockFileListsTablesOfFolder();
    void lockFileFullRefusesAnotherTable();
    void createRefusesToOverwrite();
    void createRefusesBadDefinitions_data();
    void createRefusesBadDefinitions();
    void upperCaseMapping_data();
    void upperCaseMapping();
    void upperCaseMappingIsStable();
};

// Checks every meaningful byte of a freshly created one-field data file: the header fields, then
// the single descriptor.
void FormatTest::newTableFiles()
{
    MemTable t(oneTextField());
    const std::string dat = t.datBytes();
    // A new table has the header and one descriptor but no slots yet.
    QCOMPARE(dat.size(), std::size_t(1280));
    QCOMPARE(readAt<std::uint32_t>(dat, 0), 1u);             // change counter
    QCOMPARE(readAt<std::uint8_t>(dat, 8), std::uint8_t(6)); // version
    QCOMPARE(bytesAt(dat, 9, 16), md5("TESKAV_SIG", 10));
    QCOMPARE(readAt<std::uint32_t>(dat, 25), 0u);                // free slot chain
    // Slot numbering starts at 1. Each append that does not reuse a freed slot takes this number
    // and advances it.
    QCOMPARE(readAt<std::uint32_t>(dat, 29), 1u);                // next slot
    QCOMPARE(readAt<std::int32_t>(dat, 33), 0);                  // last RecordID
    QCOMPARE(readAt<std::int32_t>(dat, 37), 0);                  // last auto-increment
    QCOMPARE(readAt<std::uint32_t>(dat, 41), 0u);                // record count
    // Here 25 is the slot header: 1 state byte, two 4-byte words and the 16-byte checksum. Then 21
    // is AD's stored width and 1 is AD's null flag, so 47 rounds up to 48.
    QCOMPARE(readAt<std::uint16_t>(dat, 45), std::uint16_t(48)); // 25 + 21 + 1 rounded up to 8
    QCOMPARE(readAt<std::uint16_t>(dat, 47), std::uint16_t(1));
    QCOMPARE(readAt<std::uint32_t>(dat, 59), 4096u);
    // The header stores the environment's local time in days, shifted by 693594.
    // headerWritesCountAndStampTime shows that a set time T is stored as T - 693594. Both sides
    // compute the same double, so the exact comparison holds.
    QCOMPARE(readAt<double>(dat, 63), 45658.5 - 693594);
    QCOMPARE(readAt<std::uint8_t>(dat, 172), std::uint8_t(0));
    QCOMPARE(readAt<std::uint32_t>(dat, 189), 0u);
    // Everything else of the header is zero.
    for (std::size_t i = 71; i < 512; ++i)
        QCOMPARE(int(static_cast<unsigned char>(dat[i])), 0);

    // The field descriptor.
    const std::size_t d = 512;
    // Descriptors are numbered from 1. The name follows at d + 2 as a length byte and then the
    // characters.
    QCOMPARE(readAt<std::int16_t>(dat, d + 0), std::int16_t(1));
    QCOMPARE(bytesAt(dat, d + 2, 3), QByteArray("\x02"
                                                "AD"));
    // Type 1 is the text type, as the text rows of invoiceRecordLayout_data show. Its subtype is
    // 0.
    QCOMPARE(readAt<std::uint8_t>(dat, d + 164), std::uint8_t(1));
    QCOMPARE(readAt<std::uint8_t>(dat, d + 165), std::uint8_t(0));
    QCOMPARE(readAt<std::uint16_t>(dat, d + 166), std::uint16_t(20));
    // The stored width is the declared size plus one, 20 → 21, and leaves room for a terminating
    // zero.
    QCOMPARE(readAt<std::uint16_t>(dat, d + 169), std::uint16_t(21));
    // The first field's offset is 25, right after the slot header.
    QCOMPARE(readAt<std::uint16_t>(dat, d + 172), std::uint16_t(25));
}

// Each row gives a descriptor's number, name, type, subtype, size and record offset. Text of size
// n takes n + 2 bytes (flag, characters, zero); a number takes 9 (flag and a double); REC_ID takes
// 5. For example, C1 at 424 with size 20 puts C2 at 424 + 22 = 446, and TOPLAM at 972 puts YANLIZ
// at 981.
void FormatTest::invoiceRecordLayout_data()
{
    QTest::addColumn<int>("number");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("subtype");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("offset");
    QTest::newRow("REC_ID auto-increment") << 1 << QByteArray("REC_ID") << 6 << 29 << 0 << 25;
    QTest::newRow("TARIH 20") << 2 << QByteArray("TARIH") << 1 << 0 << 20 << 30;
    QTest::newRow("SAYIN3 75") << 5 << QByteArray("SAYIN3") << 1 << 0 << 75 << 206;
    QTest::newRow("VNO 30") << 7 << QByteArray("VNO") << 1 << 0 << 30 << 320;
    QTest::newRow("M1 number") << 8 << QByteArray("M1") << 7 << 0 << 0 << 352;
    QTest::newRow("C1 only 20") << 16 << QByteArray("C1") << 1 << 0 << 20 << 424;
    QTest::newRow("C2 50") << 17 << QByteArray("C2") << 1 << 0 << 50 << 446;
    QTest::newRow("TOPLAM") << 42 << QByteArray("TOPLAM") << 7 << 0 << 0 << 972;
    QTest::newRow("YANLIZ 150") << 43 << QByteArray("YANLIZ") << 1 << 0 << 150 << 981;
    QTest::newRow("B8 last") << 51 << QByteArray("B8") << 1 << 0 << 10 << 1217;
}

// All rows are checked against the same 51-field invoice definition.
void FormatTest::invoiceRecordLayout()
{
    QFETCH(int, number);
    QFETCH(QByteArray, name);
    QFETCH(int, type);
    QFETCH(int, subtype);
    QFETCH(int, size);
    QFETCH(int, offset);
    MemTable t(invoiceTableDefinition());
    const std::string dat = t.datBytes();
    QCOMPARE(readAt<std::uint16_t>(dat, 47), std::uint16_t(51));
    // B8 at 1217 with size 10 ends at 1229, and that rounds up to a multiple of 8, giving 1232.
    QCOMPARE(readAt<std::uint16_t>(dat, 45), std::uint16_t(1232));
    // A table with no records holds only the header and 51 descriptors of 768 bytes each.
    QCOMPARE(dat.size(), std::size_t(512 + 51 * 768));
    // Descriptor k starts at 512 + (k - 1) × 768.
    const std::size_t d = 512 + std::size_t(number - 1) * 768;
    QCOMPARE(readAt<std::int16_t>(dat, d), std::int16_t(number));
    // The name is compared from d + 3, which skips its length byte at d + 2.
    QCOMPARE(bytesAt(dat, d + 3, std::size_t(name.size())), name);
    QCOMPARE(int(readAt<std::uint8_t>(dat, d + 164)), type);
    QCOMPARE(int(readAt<std::uint8_t>(dat, d + 165)), subtype);
    QCOMPARE(int(readAt<std::uint16_t>(dat, d + 166)), size);
    QCOMPARE(int(readAt<std::uint16_t>(dat, d + 172)), offset);
}

// The default table has four fields: ID, AD, NOT and a number. Its first slot therefore follows
// four descriptors. The {} argument leaves NOT null, which shows how a null field is stored.
void FormatTest::recordSlotBytes()
{
    MemTable t;
    Cursor c;
    t.open(c);
    t.add(c, "ACME", {}, 2.5);
    const std::string dat = t.datBytes();
    const std::size_t length = readAt<std::uint16_t>(dat, 45);
    const std::size_t slot = 512 + 4 * 768;
    QCOMPARE(dat.size(), slot + length);
    // A slot in use has 0 in its first byte. Freed slots carry 1 there, as
    // freeSlotChainReusesNewestFirst shows.
    QCOMPARE(readAt<std::uint8_t>(dat, slot + 0), std::uint8_t(0));
    QCOMPARE(readAt<std::uint32_t>(dat, slot + 1), 1u);
    QCOMPARE(readAt<std::int32_t>(dat, slot + 5), 1);
    // The checksum at slot bytes 9..24 is the MD5 of everything after the 25-byte slot header, up
    // to the record length.
    QCOMPARE(bytesAt(dat, slot + 9, 16), md5(dat.data() + slot + 25, length - 25));
    // ID: flag and the value 1.
    QCOMPARE(readAt<std::uint8_t>(dat, slot + 25), std::uint8_t(1));
    QCOMPARE(readAt<std::int32_t>(dat, slot + 26), 1);
    // AD: flag, the characters, zero bytes to its width of 21.
    QCOMPARE(readAt<std::uint8_t>(dat, slot + 30), std::uint8_t(1));
    QCOMPARE(bytesAt(dat, slot + 31, 21), QByteArray("ACME") + QByteArray(17, '\0'));
    // NOT is null: flag and all 76 value bytes zero.
    QCOMPARE(bytesAt(dat, slot + 52, 77), QByteArray(77, '\0'));
    // The number field's flag is followed by the 8-byte double itself.
    QCOMPARE(readAt<std::uint8_t>(dat, slot + 129), std::uint8_t(1));
    QCOMPARE(readAt<double>(dat, slot + 130), 2.5);
    // The header's record count has risen to 1, and the next unused slot has moved on to 2.
    QCOMPARE(readAt<std::uint32_t>(dat, 41), 1u);
    QCOMPARE(readAt<std::uint32_t>(dat, 29), 2u);
}

// Freed slots form a chain whose head is kept in header word 25, and each freed slot holds the
// next link at its byte 1. Deleting R2 and then R5 gives the head 5, then slot 2, then 0 to end
// the chain. Appends pop the head, so R7 takes slot 5 and R8 takes slot 2.
void FormatTest::freeSlotChainReusesNewestFirst()
{
    MemTable t(oneTextField());
    Cursor c;
    t.open(c);
    for (int i = 1; i <= 6; ++i) {
        c.append();
        c.setText("AD", "R" + std::to_string(i));
        c.post();
    }
    // The one-field record length found in newTableFiles.
    const std::size_t length = 48;
    auto slotAt = [&](int n) { return kSlots1 + std::size_t(n - 1) * length; };
    for (const char* victim : {"R2", "R5"}) {
        QVERIFY(c.locate("AD", victim, false, false));
        c.deleteRecord();
    }
    std::string dat = t.datBytes();
    const std::size_t fileLength = dat.size();
    // The slot freed last heads the chain.
    QCOMPARE(readAt<std::uint32_t>(dat, 25), 5u);
    QCOMPARE(readAt<std::uint8_t>(dat, slotAt(5)), std::uint8_t(1));
    // Slot 5 points on to the slot freed before it.
    QCOMPARE(readAt<std::uint32_t>(dat, slotAt(5) + 1), 2u);
    QCOMPARE(readAt<std::uint8_t>(dat, slotAt(2)), std::uint8_t(1));
    // Zero ends the chain.
    QCOMPARE(readAt<std::uint32_t>(dat, slotAt(2) + 1), 0u);
    QCOMPARE(readAt<std::uint32_t>(dat, 41), 4u);

    c.append();
    c.setText("AD", "R7");
    c.post();
    // The newest free slot is used first, and the head moves to the link stored in that slot.
    QCOMPARE(c.currentSlot(), 5u);
    QCOMPARE(readAt<std::uint32_t>(t.datBytes(), 25), 2u);
    c.append();
    c.setText("AD", "R8");
    c.post();
    QCOMPARE(c.currentSlot(), 2u);
    dat = t.datBytes();
    QCOMPARE(readAt<std::uint32_t>(dat, 25), 0u);
    // Next slot stays at 7 because both appends reused freed slots. Six slots have ever been
    // taken.
    QCOMPARE(readAt<std::uint32_t>(dat, 29), 7u);
    QCOMPARE(dat.size(), fileLength); // reused, not grown
    // The list shows R7 after R6 even though R7 sits in an earlier slot.
    QCOMPARE(browse(c), QStringList({"R1", "R3", "R4", "R6", "R7", "R8"}));
    // verifyTable returns a list of faults, so an empty list means the files passed its checks.
    QVERIFY(verifyTable(kFolder, t.name, &t.env).empty());
}

// Every change bumps the counter at offset 0 by one and restamps the time at offset 63. One add,
// one edited post and one delete add up to 3.
void FormatTest::headerWritesCountAndStampTime()
{
    MemTable t;
    Cursor c;
    t.open(c);
    const std::uint32_t before = readAt<std::uint32_t>(t.datBytes(), 0);
    t.env.setLocalTimeDays(45700.25);
    t.add(c, "A");
    QCOMPARE(readAt<std::uint32_t>(t.datBytes(), 0), before + 1);
    QCOMPARE(readAt<double>(t.datBytes(), 63), 45700.25 - 693594);
    c.edit();
    c.setText("AD", "B");
    c.post();
    c.deleteRecord();
    QCOMPARE(readAt<std::uint32_t>(t.datBytes(), 0), before + 3);
    // The cursor's statistics report the same counter that the header holds.
    QCOMPARE(c.stats().changeCounter, before + 3);
}

// The index file is checked twice: once as created with the table, and again after it is removed
// and the table's open builds it anew.
void FormatTest::indexFileHasPrimaryOnRecordId()
{
    MemTable t;
    for (const bool rebuilt : {false, true}) {
        if (rebuilt) {
            t.env.remove(t.idx());
            Cursor c;
            t.open(c);
        }
        const std::string idx = t.idxBytes();
        // A rebuilt index file carries the journal ring among its pages; a new one has none yet.
        const std::size_t ringPages = rebuilt ? readAt<std::uint32_t>(idx, 48) / 4096 : 0;
        QCOMPARE(rebuilt, ringPages > 0);
        QCOMPARE(idx.size(), std::size_t(25088) + ringPages * 4096);
        QCOMPARE(readAt<std::uint8_t>(idx, 8), std::uint8_t(6));
        QCOMPARE(bytesAt(idx, 9, 16), md5("TESKAV_SIG", 10));
        // The ring's pages are taken before any tree page. The next free page therefore starts
        // after them: 1 without a ring, 1 + ringPages after a rebuild.
        QCOMPARE(readAt<std::uint32_t>(idx, 29), 1u + ringPages); // next page
        QCOMPARE(readAt<std::uint8_t>(idx, 33), std::uint8_t(0));
        // The descriptor of the primary index, on RecordID, has a zero-length name.
        QCOMPARE(readAt<std::uint8_t>(idx, 512), std::uint8_t(0)); // primary: no name
        QCOMPARE(readAt<std::uint8_t>(idx, 512 + 130), std::uint8_t(1));
        QCOMPARE(readAt<std::int16_t>(idx, 512 + 259), std::int16_t(-1));
        QCOMPARE(bytesAt(idx, 512 + 23808, 9), QByteArray("\x08"
                                                          "Sys Text"));
    }
}

// 1024-byte pages hold fewer long keys than 4096-byte pages, so the tree splits and merges far
// more often.
void FormatTest::indexSurvivesHeavyChurn_data()
{
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<bool>("descending");
    QTest::newRow("small pages, ascending") << 1024 << false;
    QTest::newRow("small pages, descending") << 1024 << true;
    QTest::newRow("default pages") << 4096 << false;
}

// Random appends, changes and deletes against a secondary index on a long text key: the tree
// splits, empties pages and collapses its root many times; the files must stay sound and
// locate through the index must agree with a plain search of what was written.
void FormatTest::indexSurvivesHeavyChurn()
{
    QFETCH(int, pageSize);
    QFETCH(bool, descending);
    TableDefinition d = smallDefinition();
    d.indexPageSize = static_cast<std::uint32_t>(pageSize);
    IndexDef byNote;
    byNote.name = "NOTX";
    // Field numbers count from 1, so this key is NOT followed by AD.
    byNote.keyFields = {3, 2};
    byNote.caseInsensitive = true;
    byNote.descending = descending;
    d.secondaryIndexes.push_back(byNote);
    MemTable t(d);
    Cursor c;
    t.open(c);
    // A fixed seed replays the same sequence of actions on every run.
    QRandomGenerator random(1234);
    std::map<std::int32_t, std::string> notes;
    // Actions 0–5, or any action while the map is empty, append. Actions 6–7 delete a random
    // record, and 8–9 rewrite its note with a short key.
    for (int round = 0; round < 3000; ++round) {
        const int action = random.bounded(10);
        if (action < 6 || notes.empty()) {
            // The 40 'x' characters make the key long. add returns the new RecordID, which keys
            // the map of what was written.
            const std::string note = "k" + std::to_string(random.bounded(500)) + std::string(40, 'x');
            notes[t.add(c, "a", note)] = note;
        } else {
            auto it = notes.begin();
            std::advance(it, random.bounded(static_cast<int>(notes.size())));
            // The record is found by its ID through a numeric key value.
            QVERIFY(c.locate({"ID"}, {double(it->first)}, false, false));
            if (action < 8) {
                c.deleteRecord();
                notes.erase(it);
            } else {
                const std::string note = "k" + std::to_string(random.bounded(500)) + "y";
                c.edit();
                c.setText("NOT", note);
                c.post();
                it->second = note;
            }
        }
    }
    // The table's record count must match the map after every add and delete.
    QCOMPARE(c.recordCount(), std::uint32_t(notes.size()));
    const std::vector<std::string> faults = verifyTable(kFolder, t.name, &t.env);
    for (const std::string& f : faults)
        qWarning("%s", f.c_str());
    QVERIFY(faults.empty());
    // Each probe looks for an upper-case prefix while the stored notes are lower-case. A hit
    // therefore depends on the case-insensitive index, and the expected result comes from a plain
    // scan of the map. "K1" also matches notes such as k10 and k123, and the scan counts them the
    // same way.
    for (int probe = 0; probe < 200; ++probe) {
        const std::string prefix = "K" + std::to_string(probe);
        bool any = false;
        for (const auto& [id, note] : notes)
            any = any || note.compare(0, prefix.size(), "k" + std::to_string(probe)) == 0;
        QCOMPARE(c.locate("NOT", prefix, true, true), any);
        if (any) {
            std::string found = c.getText("NOT");
            // The text found is upper-cased the same way the index compares, so it can be checked
            // against the prefix.
            cp1254::toUpper(found);
            QCOMPARE(found.substr(0, prefix.size()), prefix);
        }
    }
}

// 3000 records spread the primary index over more than 3 pages. Deleting them all and adding 3000
// again must end at the same page count, so freed pages are taken again instead of growing the
// file.
void FormatTest::freedIndexPagesAreReused()
{
    MemTable t;
    Cursor c;
    t.open(c);
    for (int i = 0; i < 3000; ++i)
        t.add(c, "x");
    const std::uint32_t pages = c.stats().indexPages;
    QVERIFY(pages > 3);
    while (!c.isEmpty()) {
        c.first();
        c.deleteRecord();
    }
    for (int i = 0; i < 3000; ++i)
        t.add(c, "x");
    QCOMPARE(c.stats().indexPages, pages);
    QVERIFY(verifyTable(kFolder, t.name, &t.env).empty());
}

// 30 is the most that is accepted; createRefusesBadDefinitions shows that 31 is refused.
void FormatTest::secondaryIndexesOpenAgain_data()
{
    QTest::addColumn<int>("count");
    for (const int count : {1, 2, 3, 30})
        QTest::addRow("%d", count) << count;
}

// However many secondary indexes the index file describes, opening the table again gives each
// as it was made, and a locate through the last one finds what was written.
void FormatTest::secondaryIndexesOpenAgain()
{
    QFETCH(int, count);
    TableDefinition d = smallDefinition();
    for (int k = 0; k < count; ++k) {
        IndexDef index;
        index.name = "IX" + std::to_string(k);
        // The index settings cycle with k. For example, k = 0 gives key AD, case-insensitive,
        // ascending; k = 1 gives key NOT then AD, case-sensitive, descending.
        index.keyFields = k % 2 ? std::vector<int>{3, 2} : std::vector<int>{2};
        index.caseInsensitive = k % 3 == 0;
        index.descending = k % 4 == 1;
        d.secondaryIndexes.push_back(index);
    }
    // The first cursor is closed at the end of its scope. The second open therefore has to read
    // the index definitions back from the files.
    MemTable t(d);
    {
        Cursor c;
        t.open(c);
        for (int i = 0; i < 50; ++i)
            t.add(c, "ad " + std::to_string(i), "not " + std::to_string(i));
    }
    Cursor c;
    t.open(c);
    const auto& indexes = c.definition().secondaryIndexes;
    QCOMPARE(indexes.size(), std::size_t(count));
    for (int k = 0; k < count; ++k) {
        QCOMPARE(indexes[std::size_t(k)].name, d.secondaryIndexes[std::size_t(k)].name);
        QCOMPARE(indexes[std::size_t(k)].keyFields, d.secondaryIndexes[std::size_t(k)].keyFields);
        QCOMPARE(indexes[std::size_t(k)].caseInsensitive, d.secondaryIndexes[std::size_t(k)].caseInsensitive);
        QCOMPARE(indexes[std::size_t(k)].descending, d.secondaryIndexes[std::size_t(k)].descending);
    }
    const IndexDef& last = indexes.back();
    // The last index is k = count - 1. Counts 1 and 3 end on an AD key, and counts 2 and 30 end on
    // a NOT key.
    const std::string wanted = last.keyFields.front() == 3 ? "not 37" : "ad 37";
    QVERIFY(c.locate(last.keyFields.front() == 3 ? "NOT" : "AD", wanted, last.caseInsensitive, false));
    // i = 37 was the 38th record added, and IDs start at 1.
    QCOMPARE(c.currentRecordId(), 38);
    QVERIFY(verifyTable(kFolder, t.name, &t.env).empty());
}

// Opening a table writes the folder's lock file. It holds a counter at 0, the byte length from
// offset 4 to the end at 4, then one length-prefixed name per table. notes.txt is not a table and
// is left out.
void FormatTest::lockFileListsTablesOfFolder()
{
    MemEnv env;
    createTable(kFolder, "b", smallDefinition(), &env);
    createTable(kFolder, "a", smallDefinition(), &env);
    env.setContents(kFolder + "notes.txt", "x");
    {
        Cursor c;
        c.open(kFolder, "a", {&env});
    }
    std::string lock = env.contents(kFolder + "teskav.lck");
    QCOMPARE(readAt<std::uint32_t>(lock, 0), 1u);
    // The length counts the 4 bytes of the length word itself plus two 2-byte entries.
    QCOMPARE(readAt<std::uint32_t>(lock, 4), 4u + 4u);
    QCOMPARE(lock.substr(8), std::string("\x01"
                                         "a"
                                         "\x01"
                                         "b"));
    // The lock file is marked hidden.
    FileAttributes attributes;
    QCOMPARE(env.attributes(kFolder + "teskav.lck", attributes), 0);
    QVERIFY(attributes.hidden);

    createTable(kFolder, "fatura", smallDefinition(), &env);
    Cursor c;
    c.open(kFolder, "fatura", {&env});
    lock = env.contents(kFolder + "teskav.lck");
    // A second open raises the counter to 2 and adds the new table's name.
    QCOMPARE(readAt<std::uint32_t>(lock, 0), 2u);
    QCOMPARE(lock.substr(8), std::string("\x01"
                                         "a"
                                         "\x01"
                                         "b"
                                         "\x06"
                                         "fatura"));
}

// With 4096 entries already present, opening one more table is refused. With 4095 it goes in. The
// counter starts at its int32 maximum so that the successful open shows the wrap to 1.
void FormatTest::lockFileFullRefusesAnotherTable()
{
    MemTable t;
    std::string lock(8, '\0');
    writeAt<std::uint32_t>(lock, 0, 2147483647);
    for (int i = 0; i < 4096; ++i)
        lock += "\x01"
                "t";
    // The length word counts from offset 4 to the end of the file.
    writeAt<std::uint32_t>(lock, 4, std::uint32_t(lock.size() - 4));
    t.env.setContents(kFolder + "teskav.lck", lock);
    Cursor c;
    try {
        t.open(c);
        QFAIL("opened");
    } catch (const EngineError& e) {
        QCOMPARE(e.code(), errc::DatabaseFull);
        QCOMPARE(std::string(e.what()),
                 std::string(
                     "TESKAV Engine Error # 9480 The database '/db/' is full and cannot contain any more tables"));
    }
    // One entry fewer: the table goes in and the counter wraps round to 1.
    lock.erase(8, 2);
    writeAt<std::uint32_t>(lock, 4, std::uint32_t(lock.size() - 4));
    t.env.setContents(kFolder + "teskav.lck", lock);
    t.open(c);
    QCOMPARE(readAt<std::uint32_t>(t.env.contents(kFolder + "teskav.lck"), 0), 1u);
    // The table opened writable, not as a read-only fallback.
    QVERIFY(!c.isReadOnly());
}

// The default MemTable is named "fatura", so creating that name again hits an existing table. The
// refusal must leave its data file byte for byte as it was.
void FormatTest::createRefusesToOverwrite()
{
    MemTable t;
    Cursor c;
    t.open(c);
    t.add(c, "keep");
    c.close();
    const std::string before = t.datBytes();
    QCOMPARE(engineErrorOf([&] { createTable(kFolder, "fatura", smallDefinition(), &t.env); }), errc::AccessDenied);
    QCOMPARE(t.datBytes(), before);
    // A stray index file alone also blocks the name.
    t.env.setContents(kFolder + "other.idx", "junk");
    QCOMPARE(engineErrorOf([&] { createTable(kFolder, "other", smallDefinition(), &t.env); }), errc::AccessDenied);
    // The refused create must not leave a data file behind.
    QVERIFY(!t.env.exists(kFolder + "other.dat"));
}

void FormatTest::createRefusesBadDefinitions_data()
{
    QTest::addColumn<int>("variant");
    QTest::newRow("no fields") << 0;
    QTest::newRow("text of 513") << 1;
    QTest::newRow("same name twice, other case") << 2;
    QTest::newRow("record of 65535 bytes or more") << 3;
    QTest::newRow("index on a missing field") << 4;
    QTest::newRow("31 secondary indexes") << 5;
    QTest::newRow("key too long for the page") << 6;
    QTest::newRow("page size not a multiple of 512") << 7;
}

// Each variant breaks one rule. checkDefinition must report it, and createTable must throw before
// either file exists.
void FormatTest::createRefusesBadDefinitions()
{
    QFETCH(int, variant);
    TableDefinition d = smallDefinition();
    IndexDef index;
    index.name = "IX";
    index.keyFields = {2};
    switch (variant) {
    case 0: d.fields.clear(); break;
    // fields[1] is AD, and 513 is one over the largest text size accepted.
    case 1: d.fields[1].size = 513; break;
    // fields[2] is NOT, renamed to a name that differs from AD only in case.
    case 2: d.fields[2].name = "ad"; break;
    case 3:
        // A 512-byte text takes 514 bytes, so 130 of them need 66820 bytes and pass 65535 on their
        // own.
        for (int i = 0; i < 130; ++i)
            d.fields.push_back(textField("X" + std::to_string(i), 512));
        break;
    case 4:
        // The table has four fields, so 9 names none.
        index.keyFields = {9};
        d.secondaryIndexes.push_back(index);
        break;
    case 5:
        for (int i = 0; i < 31; ++i) {
            index.name = "IX" + std::to_string(i);
            d.secondaryIndexes.push_back(index);
        }
        break;
    case 6:
        // UZUN becomes field 5, and a 512-byte key cannot fit in a 1024-byte page.
        d.fields.push_back(textField("UZUN", 512));
        d.indexPageSize = 1024;
        index.keyFields = {5};
        d.secondaryIndexes.push_back(index);
        break;
    case 7: d.indexPageSize = 1000; break;
    }
    MemEnv env;
    QVERIFY(!checkDefinition(d).empty());
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, createTable(kFolder, "t", d, &env));
    QVERIFY(!env.exists(kFolder + "t.dat"));
    QVERIFY(!env.exists(kFolder + "t.idx"));
}

// The bytes are code page 1254. Both i and dotless i become plain I, while the dotted capital and
// the bytes that have no capital stay as they are.
void FormatTest::upperCaseMapping_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("a") << int('a') << int('A');
    QTest::newRow("z") << int('z') << int('Z');
    QTest::newRow("i becomes I, not dotted") << int('i') << int('I');
    QTest::newRow("dotless i becomes I") << 0xFD << int('I');
    QTest::newRow("dotted capital stays") << 0xDD << 0xDD;
    QTest::newRow("g breve") << 0xF0 << 0xD0;
    QTest::newRow("s cedilla") << 0xFE << 0xDE;
    QTest::newRow("c cedilla") << 0xE7 << 0xC7;
    QTest::newRow("o umlaut") << 0xF6 << 0xD6;
    QTest::newRow("u umlaut") << 0xFC << 0xDC;
    QTest::newRow("a grave") << 0xE0 << 0xC0;
    QTest::newRow("s caron") << 0x9A << 0x8A;
    QTest::newRow("oe") << 0x9C << 0x8C;
    QTest::newRow("y diaeresis") << 0xFF << 0x9F;
    QTest::newRow("division sign stays") << 0xF7 << 0xF7;
    QTest::newRow("sharp s stays") << 0xDF << 0xDF;
    QTest::newRow("micro stays") << 0xB5 << 0xB5;
    QTest::newRow("digit stays") << int('7') << int('7');
    QTest::newRow("capital stays") << int('Q') << int('Q');
}

void FormatTest::upperCaseMapping()
{
    QFETCH(int, from);
    QFETCH(int, to);
    // The cast keeps bytes above 0x7F positive before the mapping is applied.
    QCOMPARE(int(cp1254::upper(static_cast<unsigned char>(from))), to);
}

// Upper-casing twice changes nothing more, and no byte becomes zero (texts end there).
void FormatTest::upperCaseMappingIsStable()
{
    // Checks every byte value from 0 to 255.
    for (int c = 0; c < 256; ++c) {
        const unsigned char u = cp1254::upper(static_cast<unsigned char>(c));
        QCOMPARE(int(cp1254::upper(u)), int(u));
        // Only the zero byte maps to zero.
        QCOMPARE(u == 0, c == 0);
    }
}

// Generates a main that runs FormatTest with a QCoreApplication instead of a GUI application.
QTEST_GUILESS_MAIN(FormatTest)
#include "tst_engine_format.moc"
