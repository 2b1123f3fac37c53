#include "Cursor.h"

#include "Cp1254.h"
#include "Database.h"
#include "EngineError.h"
#include "Names.h"
#include "Table.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

namespace fatura::engine {

using namespace format;

namespace {

constexpr std::size_t kMaxLocateFields = 128;

// Lets the name cache be searched with a string_view.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

bool toInteger(double value, std::int32_t& out)
{
    if (!(value >= -2147483648.0 && value <= 2147483647.0) || std::trunc(value) != value)
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

} // namespace

struct Cursor::Impl {
    std::string objectName;
    std::shared_ptr<Table> table;
    std::string tableName;
    CursorState state = CursorState::Closed;
    bool readOnly = false;
    bool exclusive = false;
    bool sync = true;

    // The current record: its primary index entry (the cursor's place) and the copy read. A
    // cursor moved without the reading lock has only the entry until a field is asked for
    // (loaded false), and the data file's change counter when it came there (placedAt): the
    // record as it was then is the copy it stands for, which an edit or a delete checks.
    bool has = false;
    bool loaded = false;
    // The copy read matches its RecordHash: checked once per record read, at its first use.
    bool checked = false;
    std::uint32_t placedAt = 0;
    RecordBytes entry;
    RecordBytes current;
    bool bof = true;
    bool eof = true;
    // A walk by next or prior gives each record at most once: more steps than the records the
    // table held when it began, and those changes since could add, is a damaged index. Any
    // other move starts a new walk; direction 0: no walk under way.
    int walkDirection = 0;
    std::uint32_t walkSteps = 0;
    std::uint32_t walkRecords = 0;
    std::uint32_t walkCounter = 0;

    // Edit and insert state.
    RecordBytes buffer;
    bool modified = false;
    bool recordLocked = false;
    std::uint32_t lockedSlot = 0;

    // Field numbers by the spelling callers use; setting every field of a record by name would
    // otherwise compare names letter by letter for each one.
    mutable std::unordered_map<std::string, int, NameHash, std::equal_to<>> fieldNumbers;
    // Callers mostly go through the fields in the table's order: the spelling each number was
    // last asked by, and the number asked last, so that the next field is found by one compare.
    mutable std::vector<std::string> spellings;
    mutable int lastNumber = 0;

    [[noreturn]] void fail(std::string_view message) const { throw CursorError::onBehalfOf(objectName, message); }

    // Runs a walk of the index; one that finds the index inconsistent has it made anew later.
    template <typename F>
    auto guarded(F&& f) -> decltype(f())
    {
        try {
            return f();
        } catch (const EngineError& e) {
            if (e.code() == errc::IndexCorrupt && table)
                table->markIndexForRebuild();
            throw;
        }
    }

    Table& open() const
    {
        if (!table)
            fail(msg::ClosedDataset);
        return *table;
    }

    bool editing() const { return state == CursorState::Edit || state == CursorState::Insert; }

    const FieldLayout& field(std::string_view name) const
    {
        Table& t = open();
        const auto& fields = t.layout().fields;
        const auto next = static_cast<std::size_t>(lastNumber);
        if (next < spellings.size() && spellings[next] == name) {
            lastNumber = static_cast<int>(next + 1);
            return fields[next];
        }
        auto known = fieldNumbers.find(name);
        int number = known != fieldNumbers.end() ? known->second : 0;
        if (number == 0) {
            number = t.definition().fieldNumber(name);
            if (number == 0)
                fail(fillPattern(msg::FieldNotFound, {cp1254::toUtf8(name)}));
            fieldNumbers.emplace(std::string(name), number);
        }
        spellings.resize(fields.size());
        spellings[static_cast<std::size_t>(number - 1)] = name;
        lastNumber = number;
        return fields[static_cast<std::size_t>(number - 1)];
    }

    const FieldLayout& fieldAt(int number) const
    {
        const auto& fields = open().layout().fields;
        if (number < 1 || number > static_cast<int>(fields.size()))
            fail(fillPattern(msg::FieldNotFound, {std::to_string(number)}));
        return fields[static_cast<std::size_t>(number - 1)];
    }

    std::string fieldName(const FieldLayout& f) const
    {
        const auto index = static_cast<std::size_t>(&f - table->layout().fields.data());
        return cp1254::toUtf8(table->definition().fields[index].name);
    }

    [[noreturn]] void invalidValue(const FieldLayout& f, std::string_view value) const
    {
        fail(fillPattern("'%s' is not a valid value for the field '%s'", {cp1254::toUtf8(value), fieldName(f)}));
    }

    // The bytes reads come from: the record being edited, else the current one, else none.
    const unsigned char* source()
    {
        open();
        if (editing())
            return buffer.data();
        if (has && !loaded)
            guarded([&] { fetch(); });
        if (!has)
            return nullptr;
        if (!checked)
            check();
        return current.data();
    }

    // A record whose bytes were changed on the disk must not be shown, printed or copied as
    // good. Searches compare bytes in place without this; the record they land on is checked
    // here when it is read.
    void check()
    {
        const std::uint32_t slot = currentSlot();
        if (!table->knownGood(slot, current.data())) {
            const Digest digest = record::hash(current.data(), table->recordLength());
            if (!std::equal(digest.begin(), digest.end(), current.data() + kSlotHash))
                throw EngineError::recordCorrupt(slot, tableName);
            table->noteGood(slot, current.data());
        }
        checked = true;
    }

    void storeText(unsigned char* rec, const FieldLayout& f, std::string_view text) const
    {
        if (f.isText()) {
            record::setText(rec, f, text);
            return;
        }
        if (text.find_first_not_of(' ') == std::string_view::npos) {
            record::setNull(rec, f);
            return;
        }
        double value = 0.0;
        if (!record::parseNumber(text, value))
            invalidValue(f, text);
        storeNumber(rec, f, value);
    }

    void storeNumber(unsigned char* rec, const FieldLayout& f, double value) const
    {
        if (f.isText()) {
            record::setText(rec, f, record::formatNumber(value));
        } else if (f.isFloat()) {
            record::setDouble(rec, f, value);
        } else {
            std::int32_t whole = 0;
            if (!toInteger(value, whole))
                invalidValue(f, record::formatNumber(value));
            record::setInteger(rec, f, whole);
        }
    }

    // Within a ReadScope or the write lock: the cursor goes to this entry and reads its record.
    void load(const RecordBytes& primaryEntry)
    {
        const IndexKey& key = table->key(0);
        const unsigned char* bytes = table->record(key.slotOf(primaryEntry.data()),
                                                   key.recordIdOf(primaryEntry.data()));
        // The index and the records are read under one lock: an entry whose key is not its
        // record's is damage, and walking on from it could go round in circles.
        if (key.build(bytes, key.recordIdOf(primaryEntry.data()), key.slotOf(primaryEntry.data())) != primaryEntry)
            table->indexFile().corrupt();
        current.assign(bytes, bytes + table->recordLength());
        entry = primaryEntry;
        has = true;
        loaded = true;
        checked = false;
    }

    // The cursor goes to this entry of the table as it is now; its record is read when first
    // needed (fetch).
    void place(const RecordBytes& primaryEntry)
    {
        entry = primaryEntry;
        current.clear();
        has = true;
        loaded = false;
        checked = false;
        placedAt = table->changeCounter();
    }

    std::uint32_t currentSlot() const { return table->key(0).slotOf(entry.data()); }
    std::int32_t currentId() const { return table->key(0).recordIdOf(entry.data()); }

    // Reads the record of a placed cursor, as it is now. Should another process have deleted it
    // since the cursor was placed, the cursor goes on to the record that took its place, as
    // after a delete of its own; a record gone while its index entry stays is damage (12036).
    void fetch()
    {
        Table& t = open();
        Table::ReadScope reading(t);
        const std::uint32_t slot = currentSlot();
        const std::int32_t id = currentId();
        const unsigned char* stored = t.peek(slot);
        if (stored && stored[kSlotState] == kSlotInUse && get<std::uint32_t>(stored, kSlotLink) == slot
            && get<std::int32_t>(stored, kSlotRecordId) == id) {
            current.assign(stored, stored + t.recordLength());
            // Its key may have changed with it, and the index then holds the new key in place of
            // the old; an index that still holds the old one does not match its record.
            RecordBytes rebuilt = t.key(0).build(current.data(), id, slot);
            if (rebuilt != entry && t.primary().contains(entry.data()))
                t.indexFile().corrupt();
            entry = std::move(rebuilt);
            loaded = true;
            checked = false;
            return;
        }
        const RecordBytes gone = entry;
        const IndexKey& key = t.key(0);
        BTree& tree = t.primary();
        BTree::Iterator it = tree.lowerBound([&](const unsigned char* e) { return key.compare(e, gone.data()); });
        if (it.valid() && key.compare(tree.entry(it), gone.data()) == 0) {
            load(gone);
            return;
        }
        goInPlaceOf(gone, true);
    }

    // Within a ReadScope or the write lock, once the record of entry gone is no more: the
    // cursor goes to the record that followed it, else the one before it, else nowhere. read:
    // that record is read at once rather than when first needed.
    void goInPlaceOf(const RecordBytes& gone, bool read)
    {
        RecordBytes e;
        if (table->primary().entryAfter(gone.data(), e) || table->primary().entryBefore(gone.data(), e)) {
            read ? load(e) : place(e);
            bof = eof = false;
        } else {
            clear();
        }
    }

    // Finds with walk(out) the entry the cursor goes to, if any, and goes there. The walk runs on
    // the cached index without the reading lock where the table allows it (Table::withoutLock),
    // and the record is then read when first needed; otherwise under the reading lock, which
    // reads the record with it.
    template <typename Walk>
    bool walkTo(Walk&& walk)
    {
        Table& t = open();
        RecordBytes e;
        bool found = false;
        if (t.withoutLock([&] { found = walk(e); })) {
            if (found)
                place(e);
            return found;
        }
        Table::ReadScope reading(t);
        e.clear();
        found = walk(e);
        if (found)
            load(e);
        return found;
    }

    // Makes the record in this slot image current, placing the cursor by its primary entry.
    void adopt(const RecordBytes& image)
    {
        current = image;
        entry = table->key(0).build(image.data(), get<std::int32_t>(image.data(), kSlotRecordId),
                                    get<std::uint32_t>(image.data(), kSlotLink));
        has = true;
        loaded = true;
        checked = false;
        bof = eof = false;
    }

    void clear()
    {
        has = false;
        loaded = false;
        checked = false;
        entry.clear();
        current.clear();
        bof = eof = true;
    }

    void releaseRecordLock() noexcept
    {
        if (recordLocked) {
            table->locks().unlockRecord(lockedSlot, this);
            recordLocked = false;
        }
    }

    void cancel()
    {
        releaseRecordLock();
        buffer.clear();
        modified = false;
        state = CursorState::Browse;
    }

    void post()
    {
        Table& t = open();
        if (state == CursorState::Insert) {
            RecordBytes image = buffer;
            t.insert(image, sync);
            adopt(image);
            checked = true; // its hash was made from these bytes
            cancel();
        } else if (state == CursorState::Edit) {
            RecordBytes image = buffer;
            Digest expected;
            std::memcpy(expected.data(), current.data() + kSlotHash, expected.size());
            // The record lock goes with the write lock, in one release of the range that holds
            // them both.
            t.update(expected, image, this, sync, [this] { releaseRecordLock(); });
            adopt(image);
            checked = true;
            cancel();
        }
    }

    // What moving, deleting and locating do first with a pending insert or edit.
    void leaveEditing()
    {
        if (!editing())
            return;
        if (modified)
            post();
        else
            cancel();
    }

    void beginWalk(int direction)
    {
        walkDirection = direction;
        walkSteps = 0;
        walkRecords = table->cachedRecordCount();
        walkCounter = table->changeCounter();
    }

    void first()
    {
        Table& t = open();
        leaveEditing();
        beginWalk(1);
        if (walkTo([&](RecordBytes& e) { return t.primary().firstEntry(e); })) {
            bof = true;
            eof = false;
        } else {
            clear();
        }
    }

    void last()
    {
        Table& t = open();
        leaveEditing();
        beginWalk(-1);
        if (walkTo([&](RecordBytes& e) { return t.primary().lastEntry(e); })) {
            bof = false;
            eof = true;
        } else {
            clear();
        }
    }

    bool step(bool forward)
    {
        Table& t = open();
        leaveEditing();
        if (!has) {
            forward ? first() : last();
            return has;
        }
        const RecordBytes here = entry;
        const bool moved = walkTo([&](RecordBytes& e) {
            return forward ? t.primary().entryAfter(here.data(), e) : t.primary().entryBefore(here.data(), e);
        });
        if (moved && walkDirection != (forward ? 1 : -1))
            beginWalk(forward ? 1 : -1);
        if (moved && ++walkSteps > std::uint64_t(walkRecords) + (t.changeCounter() - walkCounter))
            t.indexFile().corrupt();
        if (moved)
            bof = eof = false;
        else
            (forward ? eof : bof) = true;
        return moved;
    }

    // Walks the index and reads only the record it stops at. Without a current record the
    // first step goes to the first (or last) record.
    int moveBy(int distance)
    {
        Table& t = open();
        leaveEditing();
        walkDirection = 0;
        if (distance == 0)
            return 0;
        const bool forward = distance > 0;
        const int wanted = forward ? distance : -distance;
        int moved = 0;
        if (!has) {
            forward ? first() : last();
            if (!has)
                return 0;
            moved = 1;
        }
        const RecordBytes here = entry;
        int walked = 0;
        const bool landed = walkTo([&](RecordBytes& landing) {
            BTree& tree = t.primary();
            const IndexKey& key = t.key(0);
            BTree::Iterator it = tree.lowerBound([&](const unsigned char* e) {
                const int r = key.compare(e, here.data());
                return (forward ? r <= 0 : r < 0) ? -1 : 1;
            });
            if (!forward)
                it.valid() ? tree.prev(it) : void(it = tree.last());
            walked = 0;
            for (; it.valid() && moved + walked < wanted; forward ? tree.next(it) : tree.prev(it)) {
                const unsigned char* e = tree.entry(it);
                landing.assign(e, e + key.entrySize());
                ++walked;
            }
            if (walked == 0)
                return false;
            // As next() and prior() do, refuse to walk against the order of a damaged page.
            const int r = key.compare(landing.data(), here.data());
            if (forward ? r <= 0 : r >= 0)
                t.indexFile().corrupt();
            return true;
        });
        if (landed)
            bof = eof = false;
        if (moved + walked < wanted)
            (forward ? eof : bof) = true;
        moved += walked;
        return forward ? moved : -moved;
    }

    void append()
    {
        Table& t = open();
        if (readOnly)
            fail(msg::ReadOnlyDataset);
        leaveEditing();
        buffer.assign(t.recordLength(), 0);
        const auto& defs = t.definition().fields;
        for (std::size_t i = 0; i < defs.size(); ++i) {
            const FieldLayout& f = t.layout().fields[i];
            if (defs[i].defaultValue.empty() || f.kind == FieldKind::AutoIncrement)
                continue;
            try {
                storeText(buffer.data(), f, defs[i].defaultValue);
            } catch (const CursorError&) {
                // A default the field cannot hold leaves the field null.
            }
        }
        modified = false;
        state = CursorState::Insert;
    }

    void edit()
    {
        Table& t = open();
        if (readOnly)
            fail(msg::ReadOnlyDataset);
        if (editing())
            return;
        if (!has && (first(), !has)) {
            append();
            return;
        }
        // The record lock first, the reading after it: a reader waiting for a record lock
        // would keep a writer that holds the table from finishing.
        const std::uint32_t slot = currentSlot();
        const std::int32_t id = currentId();
        t.locks().lockRecord(slot, this);
        recordLocked = true;
        lockedSlot = slot;
        bool empty = false;
        try {
            Table::ReadScope reading(t);
            empty = t.recordCount() == 0;
            const unsigned char* stored = empty ? nullptr : t.peek(slot);
            // The record as this cursor read it, or, where it has not read it yet, as it was
            // when the cursor came to it.
            if (!empty
                && (!stored || stored[kSlotState] != kSlotInUse || get<std::uint32_t>(stored, kSlotLink) != slot
                    || get<std::int32_t>(stored, kSlotRecordId) != id
                    || (loaded ? std::memcmp(stored + kSlotHash, current.data() + kSlotHash, 16) != 0
                               : !t.slotUnchangedSince(slot, placedAt))))
                throw EngineError::make(errc::RecordChanged, tableName);
            if (!empty && !loaded) {
                current.assign(stored, stored + t.recordLength());
                loaded = true;
            }
        } catch (...) {
            releaseRecordLock();
            throw;
        }
        if (empty) {
            releaseRecordLock();
            append();
            return;
        }
        // A damaged record is not edited: a post would give its damage a new hash.
        if (!checked) {
            try {
                check();
            } catch (...) {
                releaseRecordLock();
                throw;
            }
        }
        buffer = current;
        modified = false;
        state = CursorState::Edit;
    }

    void deleteRecord()
    {
        Table& t = open();
        if (state == CursorState::Insert) {
            cancel();
            return;
        }
        leaveEditing();
        walkDirection = 0;
        // A cursor on a record knows the table is not empty; should another process have
        // emptied it since, the erase finds the record gone.
        if (!has && t.recordCount() == 0)
            fail(msg::EmptyDataset);
        if (readOnly)
            throw EngineError::make(errc::AccessDenied, tableName);
        if (!has) {
            first();
            if (!has)
                fail(msg::EmptyDataset);
        }
        // The record is deleted only as this cursor read it, or, where it has not read it yet,
        // as it was when the cursor came to it.
        Table::Seen seen;
        if (!exclusive) {
            seen.kind = loaded ? Table::Seen::Kind::Copy : Table::Seen::Kind::Place;
            if (loaded)
                std::memcpy(seen.hash.data(), current.data() + kSlotHash, seen.hash.size());
            seen.counter = placedAt;
        }
        const RecordBytes deleted = entry;
        // The record that takes the deleted one's place is found while the write lock is still
        // held, which keeps every writer off as a ReadScope would; it is read when first needed.
        const auto moveOn = [&] { goInPlaceOf(deleted, false); };
        if (!t.erase(currentSlot(), currentId(), seen, sync, moveOn)) {
            Table::ReadScope reading(t);
            moveOn();
        }
    }

    bool gotoRecordId(std::int32_t recordId)
    {
        Table& t = open();
        leaveEditing();
        walkDirection = 0;
        // Through the primary index where it is keyed on RecordID alone, as the trees stand
        // where the walk runs; where it is not found the cursor stays where it was.
        bool byRecordId = true;
        const auto find = [&](RecordBytes& found) {
            byRecordId = t.keyedOnRecordId(0);
            return byRecordId && t.findRecordId(0, recordId, &found);
        };
        if (walkTo(find)) {
            bof = eof = false;
            return true;
        }
        if (byRecordId)
            return false;
        Table::ReadScope reading(t);
        RecordBytes image;
        t.scan([&](std::uint32_t, const unsigned char* bytes) {
            if (image.empty() && get<std::int32_t>(bytes, kSlotRecordId) == recordId)
                image.assign(bytes, bytes + t.recordLength());
        });
        if (image.empty())
            return false;
        adopt(image);
        return true;
    }

    bool locate(const std::vector<std::string>& names, const std::vector<Value>& values, bool caseInsensitive,
                bool partialKey, LocateLetters letters);

    void expectLocates(const std::vector<std::string>& names)
    {
        Table& t = open();
        std::vector<const FieldLayout*> fields;
        for (const std::string& name : names) {
            const FieldLayout& f = field(name);
            if (f.isText())
                fields.push_back(&f);
        }
        t.expectLocates(fields);
    }
};

bool Cursor::Impl::locate(const std::vector<std::string>& names, const std::vector<Value>& values, bool caseInsensitive,
                          bool partialKey, LocateLetters letters)
{
    Table& t = open();
    walkDirection = 0;
    leaveEditing();
    if (names.empty())
        throw CursorError(std::string(msg::NoLocateFields));
    if (names.size() > kMaxLocateFields)
        throw CursorError(std::string(msg::TooManyLocateFields));

    std::vector<const FieldLayout*> fields;
    std::vector<int> numbers;
    for (const std::string& name : names) {
        fields.push_back(&field(name));
        numbers.push_back(t.definition().fieldNumber(name));
    }
    RecordBytes scratch(t.recordLength(), 0);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const Value& v = i < values.size() ? values[i] : Value{};
        if (const auto* text = std::get_if<std::string>(&v))
            storeText(scratch.data(), *fields[i], *text);
        else if (const auto* number = std::get_if<double>(&v))
            storeNumber(scratch.data(), *fields[i], *number);
        else
            record::setNull(scratch.data(), *fields[i]);
    }
    const FieldLayout& lastField = *fields.back();
    std::size_t partialLength = 0;
    if (partialKey && lastField.isText())
        partialLength = record::text(scratch.data(), lastField).size();

    Table::ReadScope reading(t);
    bool anyText = false;
    // The Turkish I's compare equal in no index's order: a search with one of them scans.
    bool turkishI = false;
    for (const FieldLayout* f : fields) {
        anyText = anyText || f->isText();
        if (f->isText() && caseInsensitive && letters == LocateLetters::TurkishI)
            for (unsigned char c : record::text(scratch.data(), *f))
                turkishI = turkishI || cp1254::kUpper[c] == 'I' || c == 0xDD;
    }

    for (std::size_t k = 0; k < t.indexCount() && !turkishI; ++k) {
        const IndexKey& key = t.key(k);
        const IndexDef& def = key.definition();
        if (def.keyFields.size() < numbers.size() || !std::equal(numbers.begin(), numbers.end(), def.keyFields.begin())
            || (anyText && def.caseInsensitive != caseInsensitive))
            continue;
        const RecordBytes search = key.build(scratch.data(), 0, 0);
        const std::size_t count = numbers.size();
        BTree& tree = t.index(k);
        auto it = tree.lowerBound(
            [&](const unsigned char* e) { return key.comparePrefix(e, search.data(), count, partialLength); });
        if (!it.valid() || key.comparePrefix(tree.entry(it), search.data(), count, partialLength) != 0)
            return false;
        const unsigned char* found = tree.entry(it);
        const unsigned char* bytes = t.record(key.slotOf(found), key.recordIdOf(found));
        // An index entry left behind by a change cut short may name a record that no longer
        // has the key; then the records themselves are searched.
        bool matches = true;
        for (std::size_t i = 0; i < fields.size() && matches; ++i) {
            const std::size_t partial = i + 1 == fields.size() ? partialLength : 0;
            matches = compareFieldValues(bytes + fields[i]->offset, scratch.data() + fields[i]->offset, *fields[i],
                                         caseInsensitive, partial)
                      == 0;
        }
        if (!matches)
            break;
        adopt(RecordBytes(bytes, bytes + t.recordLength()));
        return true;
    }

    // No index leads with these fields: the table is searched slot by slot.
    RecordBytes image;
    const unsigned char* upper = !caseInsensitive                     ? nullptr
                                 : letters == LocateLetters::TurkishI ? cp1254::upperTurkishI()
                                                                      : cp1254::kUpper;
    if (!t.findByScan(fields, scratch.data(), upper, partialLength, image))
        return false;
    adopt(image);
    return true;
}

Cursor::Cursor(std::string objectName) : d_(std::make_unique<Impl>()) { d_->objectName = std::move(objectName); }

Cursor::~Cursor()
{
    if (d_)
        close();
}

Cursor::Cursor(Cursor&&) noexcept = default;
Cursor& Cursor::operator=(Cursor&& other) noexcept
{
    if (this != &other) {
        if (d_)
            close();
        d_ = std::move(other.d_);
    }
    return *this;
}

void Cursor::open(const std::string& folder, const std::string& tableName, const OpenOptions& options)
{
    try {
        openOnce(folder, tableName, options);
    } catch (const EngineError& e) {
        // The first record could not be reached through an inconsistent index, now marked
        // for making anew: opening again for writing does that.
        if (e.code() != errc::IndexCorrupt || options.readOnly)
            throw;
        openOnce(folder, tableName, options);
    }
}

void Cursor::openOnce(const std::string& folder, const std::string& tableName, const OpenOptions& options)
{
    close();
    const std::string name = names::bareTableName(tableName);
    if (name.empty())
        throw CursorError(std::string(msg::MissingTableName));
    Env& env = options.env ? *options.env : *Env::defaultEnv();
    std::shared_ptr<Database> database = Database::get(env, names::folderPath(folder), options.readOnly);
    std::shared_ptr<Table> table = database->table(name, options.exclusive, options.readOnly);
    d_->table = std::move(table);
    d_->tableName = name;
    d_->readOnly = options.readOnly || d_->table->readOnly();
    d_->exclusive = options.exclusive;
    d_->sync = options.sync;
    d_->state = CursorState::Browse;
    try {
        Impl& d = *d_;
        if (d.table->takeFirstAtOpening(d.entry, d.current)) {
            d.has = !d.entry.empty();
            d.loaded = d.has;
            d.checked = false;
            if (!d.has)
                d.current.clear();
            d.bof = true;
            d.eof = !d.has;
            d.beginWalk(1);
        } else {
            d.guarded([&] { d.first(); });
        }
    } catch (...) {
        close();
        throw;
    }
}

void Cursor::close() noexcept
{
    Impl& d = *d_;
    if (d.table)
        d.releaseRecordLock();
    d.table.reset();
    d.fieldNumbers.clear();
    d.spellings.clear();
    d.lastNumber = 0;
    d.state = CursorState::Closed;
    d.buffer.clear();
    d.modified = false;
    d.clear();
}

bool Cursor::isOpen() const { return d_->table != nullptr; }
CursorState Cursor::state() const { return d_->state; }
const std::string& Cursor::objectName() const { return d_->objectName; }

bool Cursor::isReadOnly() const
{
    d_->open();
    return d_->readOnly;
}

bool Cursor::isExclusive() const
{
    d_->open();
    return d_->exclusive;
}

const std::string& Cursor::tableName() const
{
    d_->open();
    return d_->tableName;
}

const TableDefinition& Cursor::definition() const { return d_->open().definition(); }
TableStats Cursor::stats() { return d_->open().stats(); }
std::uint32_t Cursor::recordCount() { return d_->open().recordCount(); }
bool Cursor::isEmpty() { return recordCount() == 0; }

bool Cursor::hasCurrent() const
{
    d_->open();
    return d_->has;
}

bool Cursor::bof() const
{
    d_->open();
    return d_->bof;
}

bool Cursor::eof() const
{
    d_->open();
    return d_->eof;
}

std::int32_t Cursor::currentRecordId() const
{
    d_->open();
    return d_->has ? d_->currentId() : 0;
}

std::uint32_t Cursor::currentSlot() const
{
    d_->open();
    return d_->has ? d_->currentSlot() : 0;
}

void Cursor::first()
{
    d_->guarded([&] { d_->first(); });
}
void Cursor::last()
{
    d_->guarded([&] { d_->last(); });
}
bool Cursor::next()
{
    return d_->guarded([&] { return d_->step(true); });
}
bool Cursor::prior()
{
    return d_->guarded([&] { return d_->step(false); });
}

bool Cursor::gotoRecordId(std::int32_t recordId)
{
    return d_->guarded([&] { return d_->gotoRecordId(recordId); });
}

int Cursor::moveBy(int distance)
{
    return d_->guarded([&] { return d_->moveBy(distance); });
}

void Cursor::append() { d_->append(); }
void Cursor::edit() { d_->edit(); }
void Cursor::post() { d_->post(); }

void Cursor::cancel()
{
    d_->open();
    if (d_->editing())
        d_->cancel();
}

void Cursor::deleteRecord() { d_->deleteRecord(); }

void Cursor::setText(std::string_view field, std::string_view text)
{
    const FieldLayout& f = d_->field(field);
    if (!d_->editing())
        throw CursorError(std::string(msg::NotEditing));
    d_->storeText(d_->buffer.data(), f, text);
    d_->modified = true;
}

void Cursor::setNumber(std::string_view field, double value)
{
    const FieldLayout& f = d_->field(field);
    if (!d_->editing())
        throw CursorError(std::string(msg::NotEditing));
    d_->storeNumber(d_->buffer.data(), f, value);
    d_->modified = true;
}

void Cursor::setNull(std::string_view field)
{
    const FieldLayout& f = d_->field(field);
    if (!d_->editing())
        throw CursorError(std::string(msg::NotEditing));
    record::setNull(d_->buffer.data(), f);
    d_->modified = true;
}

std::string Cursor::getText(std::string_view field) const
{
    const FieldLayout& f = d_->field(field);
    const unsigned char* rec = d_->source();
    return rec ? record::text(rec, f) : std::string();
}

double Cursor::getNumber(std::string_view field) const
{
    const FieldLayout& f = d_->field(field);
    const unsigned char* rec = d_->source();
    if (!rec || record::isNull(rec, f))
        return 0.0;
    if (f.isText()) {
        double value = 0.0;
        const std::string text = record::text(rec, f);
        if (!record::parseNumber(text, value))
            d_->invalidValue(f, text);
        return value;
    }
    return record::number(rec, f);
}

bool Cursor::isNull(std::string_view field) const
{
    const FieldLayout& f = d_->field(field);
    const unsigned char* rec = d_->source();
    return !rec || record::isNull(rec, f);
}

std::string Cursor::textAt(int fieldNumber) const
{
    const FieldLayout& f = d_->fieldAt(fieldNumber);
    const unsigned char* rec = d_->source();
    return rec ? record::text(rec, f) : std::string();
}

double Cursor::numberAt(int fieldNumber) const
{
    const FieldLayout& f = d_->fieldAt(fieldNumber);
    const unsigned char* rec = d_->source();
    return rec && !f.isText() ? record::number(rec, f) : 0.0;
}

bool Cursor::isNullAt(int fieldNumber) const
{
    const FieldLayout& f = d_->fieldAt(fieldNumber);
    const unsigned char* rec = d_->source();
    return !rec || record::isNull(rec, f);
}

bool Cursor::locate(const std::vector<std::string>& fields, const std::vector<Value>& values, bool caseInsensitive,
                    bool partialKey, LocateLetters letters)
{
    return d_->locate(fields, values, caseInsensitive, partialKey, letters);
}

void Cursor::expectLocates(const std::vector<std::string>& fields) { d_->expectLocates(fields); }

bool Cursor::locate(std::string_view field, std::string_view text, bool caseInsensitive, bool partialKey,
                    LocateLetters letters)
{
    return d_->locate({std::string(field)}, {Value(std::string(text))}, caseInsensitive, partialKey, letters);
}

void Cursor::whileTableLocked(const std::function<void()>& fn)
{
    Table& table = d_->open();
    TableLocks::WriteLock lock(table.locks(), this);
    fn();
}

} // namespace fatura::engine
