#include "Table.h"

#include "Cp1254.h"
#include "Database.h"
#include "EngineAssert.h"
#include "EngineError.h"
#include "FileIo.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <numeric>

namespace fatura::engine {

using namespace format;

namespace {

// After the largest value comes 1; a negative counter, which only damage makes, starts again
// at 1 as well rather than hand out negative numbers.
std::int32_t nextCounterValue(std::int32_t last) { return last >= kMaxCounter || last < 0 ? 1 : last + 1; }

} // namespace

class Table::WriteScope {
public:
    explicit WriteScope(Table& table, const void* owner = nullptr)
        : table_(table), exceptions_(std::uncaught_exceptions())
    {
        if (table.readOnly_)
            throw EngineError::make(errc::AccessDenied, table.name_);
        // The generation is not moved here: refresh() moves it when another process or a
        // failed change of ours altered the table, and our own changes keep the locate cache
        // up to date themselves.
        table.locks_->lockTable(owner);
        try {
            table.refresh();
            table.beginChange();
        } catch (...) {
            table.journal_.abandon();
            table.locks_->unlockTable();
            throw;
        }
    }

    // A change that failed half-way reached no file, or is in the journal whole; either way
    // the caches describe neither, so everything is read again.
    ~WriteScope()
    {
        if (std::uncaught_exceptions() > exceptions_) {
            table_.journal_.abandon();
            table_.stale_ = true;
            table_.data_.dropCache();
            table_.index_.dropCache();
        }
        table_.locks_->unlockTable();
    }

private:
    Table& table_;
    int exceptions_;
};

Table::ReadScope::ReadScope(Table& table) : table_(table)
{
    if (!table.locks_->lockReading())
        return;
    try {
        table.refresh();
    } catch (...) {
        table.locks_->unlockReading();
        throw;
    }
}

Table::ReadScope::~ReadScope() { table_.locks_->unlockReading(); }

Table::Table(Env& env, std::string name)
    : env_(env), name_(std::move(name)), journal_(name_), data_(name_), index_(name_)
{
    data_.setJournal(&journal_);
    index_.setJournal(&journal_);
}

// A table closed cleanly leaves an empty journal, so that the next opening has nothing to look
// at and a table copied while closed carries no pending records.
Table::~Table()
{
    if (readOnly_ || !locks_ || !journal_.present() || journal_.empty() || !index_.attached())
        return;
    try {
        TableLocks::WriteLock writing(*locks_);
        journal_.begin(index_.file(), true);
        journal_.abandon();
        if (journal_.expectedDataCounter() == data_.changeCounter())
            journal_.checkpoint(data_.file(), index_.file());
    } catch (...) {
        // The records stay in the ring; the next opening replays them.
    }
}

void Table::invalid() const { throw EngineError::make(errc::NotValid, name_); }

void Table::beginChange()
{
    ENGINE_ASSERT(locks_->holdsTable(), "T2");
    journal_.begin(index_.file(), othersWrote_, index_.headSeen());
    othersWrote_ = false;
    if (!journal_.present()) {
        journal_.abandon();
        const std::uint32_t page = data_.pageSize();
        index_.appendRing(Journal::ringBytesFor(recordLength(), trees_.size(), page) / page, journal_,
                          data_.changeCounter(), false);
        journal_.begin(index_.file(), false);
    }
    if (journal_.expectedDataCounter() == data_.changeCounter() && !journal_.rebuilding())
        return;
    // Another process stopped after writing its change to the journal and before it was all
    // in place: it is put in place now. An index marked as inconsistent is made anew.
    journal_.abandon();
    const Journal::Recovery recovery = Journal::recover(data_.file(), index_.file(), name_);
    ++generation_;
    data_.reloadHeader();
    if (recovery == Journal::Recovery::DataAhead) {
        remakeFromWholeDataFile(index_.detach());
        journal_.begin(index_.file(), false);
        return;
    }
    index_.reload();
    buildTrees();
    journal_.load(index_.file());
    if (journal_.expectedDataCounter() != data_.changeCounter() || journal_.rebuilding()) {
        std::vector<unsigned char> descriptors(kPagesOffset);
        io::readExact(index_.file(), 0, descriptors.data(), descriptors.size(), name_);
        remakeIndexFile(std::move(descriptors), index_.detach(), true);
    }
    journal_.begin(index_.file(), false);
}

void Table::markIndexForRebuild() noexcept
{
    if (readOnly_ || !locks_ || privateEnv_ || !index_.attached() || !journal_.present())
        return;
    try {
        TableLocks::WriteLock writing(*locks_);
        journal_.abandon();
        journal_.markRebuilding(index_.file());
        stale_ = true;
    } catch (...) {
        // The error that led here is reported all the same; the index stays as it is.
    }
}

void Table::commitChange(bool durable)
{
    ENGINE_ASSERT(locks_->holdsTable(), "T2");
    index_.flush();
    if (!journal_.commit(data_.file(), index_.file(), data_.changeCounter(), durable)) {
        stale_ = true;
        data_.dropCache();
        index_.dropCache();
    }
}

void Table::buildTrees()
{
    trees_.clear();
    keys_.clear();
    // The fields come from the data file's descriptors, read only when the table is loaded;
    // the indexes may change with every refresh.
    if (!fieldsTaken_) {
        definition_ = data_.takeFields();
        fieldsTaken_ = true;
    } else {
        definition_.primaryIndex = TableDefinition{}.primaryIndex;
        definition_.secondaryIndexes.clear();
    }
    const auto& stored = index_.indexes();
    for (std::size_t k = 0; k < stored.size(); ++k) {
        keys_.push_back(std::make_unique<IndexKey>(stored[k].def, data_.layout()));
        const std::uint32_t usable = data_.pageSize() - kPgEntries;
        if (usable / (keys_.back()->entrySize() + 4) < kMinEntriesPerPage)
            invalid();
        trees_.push_back(std::make_unique<BTree>(index_, k, *keys_.back()));
        if (k == 0)
            definition_.primaryIndex = stored[k].def;
        else
            definition_.secondaryIndexes.push_back(stored[k].def);
    }
}

void Table::rebuildIndexes()
{
    std::vector<std::vector<unsigned char>> entries(trees_.size());
    std::size_t count = 0;
    const std::uint32_t length = recordLength();
    scan([&](std::uint32_t slot, const unsigned char* bytes) {
        // A journal that could not be replayed leaves the data file as the only account of the
        // table: it must be whole, or the table is left as it is for salvage.
        if (checkWhole_) {
            const Digest digest = record::hash(bytes, length);
            if (!std::equal(digest.begin(), digest.end(), bytes + kSlotHash))
                throw EngineError::make(errc::JournalCorrupt, name_);
        }
        const auto recordId = get<std::int32_t>(bytes, kSlotRecordId);
        for (std::size_t k = 0; k < trees_.size(); ++k) {
            std::vector<unsigned char>& flat = entries[k];
            const std::size_t size = keys_[k]->entrySize();
            flat.resize(flat.size() + size);
            keys_[k]->build(bytes, recordId, slot, flat.data() + flat.size() - size);
        }
        ++count;
    });
    if (checkWhole_ && count != data_.recordCount())
        throw EngineError::make(errc::JournalCorrupt, name_);
    std::vector<std::uint32_t> order(count);
    for (std::size_t k = 0; k < trees_.size(); ++k) {
        const IndexKey& key = *keys_[k];
        const unsigned char* flat = entries[k].data();
        const std::size_t size = key.entrySize();
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return key.compare(flat + a * size, flat + b * size) < 0; });
        for (std::size_t i = 0; i < count; ++i) {
            trees_[k]->insert(flat + order[i] * size);
            // Written pages stay cached but clean, so the cache can be kept within bounds.
            if (i % 4096 == 4095) {
                index_.flush();
                index_.trim();
            }
        }
        std::vector<unsigned char>().swap(entries[k]);
    }
    index_.flush();
    index_.trim();
}

void Table::refresh()
{
    index_.forgetHead();
    data_.trimCache();
    index_.trim();
    if (!stale_ && !data_.changedOnDisk() && !index_.changedOnDisk())
        return;
    stale_ = true;
    othersWrote_ = true;
    ++generation_;
    data_.reloadHeader();
    if (privateEnv_)
        reloadMemoryIndex();
    else
        index_.reload();
    buildTrees();
    stale_ = false;
}

// An index kept in memory knows nothing of changes made to the table since it was built: the
// index file is taken instead when it now stands for the data file, else the index is built
// again.
void Table::reloadMemoryIndex()
{
    const auto fieldCount = static_cast<int>(data_.fieldCount());
    std::unique_ptr<File> disk;
    if (env_.open(indexPath_, Access::ReadOnly, share_, Disposition::OpenExisting, disk) == 0) {
        std::unique_ptr<File> memory = index_.detach();
        index_.attach(std::move(disk));
        try {
            index_.load(fieldCount, data_.pageSize());
            journal_.load(index_.file());
            if (journal_.present() && !journal_.rebuilding()
                && journal_.expectedDataCounter() == data_.changeCounter()) {
                memory.reset();
                privateEnv_.reset();
                return;
            }
        } catch (const EngineError&) {
        }
        index_.attachPrivate(std::move(memory));
    }
    journal_.reset();
    std::vector<unsigned char> descriptors(kPagesOffset);
    io::readExact(index_.file(), 0, descriptors.data(), descriptors.size(), name_);
    remakeIndexFile(std::move(descriptors), nullptr, false);
}

TableStats Table::stats()
{
    ReadScope reading(*this);
    TableStats s;
    s.recordCount = data_.recordCount();
    s.nextSlot = data_.nextSlot();
    s.freeSlotHead = data_.freeHead();
    s.lastRecordId = data_.lastRecordId();
    s.lastAutoIncrement = data_.lastAutoIncrement();
    s.recordLength = static_cast<std::uint16_t>(data_.recordLength());
    s.changeCounter = data_.changeCounter();
    s.indexPageSize = data_.pageSize();
    s.indexPages = index_.nextPage() - 1;
    return s;
}

std::uint32_t Table::recordCount()
{
    ReadScope reading(*this);
    return data_.recordCount();
}

const unsigned char* Table::record(std::uint32_t slot, std::int32_t recordId)
{
    const unsigned char* r = data_.readSlot(slot);
    if (r[kSlotState] != kSlotInUse || get<std::uint32_t>(r, kSlotLink) != slot
        || get<std::int32_t>(r, kSlotRecordId) != recordId)
        invalid();
    return r;
}

const unsigned char* Table::peek(std::uint32_t slot)
{
    if (slot == 0 || slot >= data_.nextSlot())
        return nullptr;
    return data_.readSlot(slot);
}

void Table::checkRequired(const unsigned char* record) const
{
    const auto& fields = data_.layout().fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (definition_.fields[i].required && record::isNull(record, fields[i]))
            throw EngineError::requiredValue(cp1254::toUtf8(definition_.fields[i].name), name_);
    }
}

bool Table::keyedOnRecordId(std::size_t k) const
{
    const auto& parts = keys_[k]->parts();
    return parts.size() == 1 && parts[0].recordId;
}

bool Table::findRecordId(std::size_t k, std::int32_t recordId, RecordBytes* found)
{
    const IndexKey& key = *keys_[k];
    const int direction = key.parts()[0].descending ? -1 : 1;
    BTree& tree = *trees_[k];
    // By the key, which orders the pages and which their checks look at, not by the entry's
    // copy of the RecordID: a damaged copy in a separator must not send the search aside.
    const std::uint32_t at = key.parts()[0].offset;
    BTree::Iterator it = tree.lowerBound([&](const unsigned char* e) {
        const std::int32_t id = get<std::int32_t>(e, at);
        return direction * (id < recordId ? -1 : (id == recordId ? 0 : 1));
    });
    if (!it.valid() || get<std::int32_t>(tree.entry(it), at) != recordId)
        return false;
    if (key.recordIdOf(tree.entry(it)) != recordId)
        index_.corrupt();
    if (found) {
        const unsigned char* e = tree.entry(it);
        found->assign(e, e + key.entrySize());
    }
    return true;
}

std::int32_t Table::nextRecordId()
{
    std::int32_t id = nextCounterValue(data_.lastRecordId());
    for (std::size_t k = 0; k < trees_.size(); ++k) {
        if (!keyedOnRecordId(k))
            continue;
        // Among as many numbers as there are records and one more, one is free.
        for (std::uint32_t tries = 0; tries <= data_.recordCount() && findRecordId(k, id); ++tries)
            id = nextCounterValue(id);
        break;
    }
    return id;
}

void Table::checkUnique(const unsigned char* record, std::int32_t recordId, std::uint32_t slot)
{
    for (std::size_t k = 0; k < trees_.size(); ++k) {
        if (!keys_[k]->definition().unique)
            continue;
        const RecordBytes entry = keys_[k]->build(record, recordId, slot);
        if (trees_[k]->hasOtherWithKey(entry.data(), recordId))
            throw EngineError::duplicateKey(cp1254::toUtf8(keys_[k]->definition().name), name_);
    }
}

void Table::insert(RecordBytes& record, bool durable)
{
    WriteScope scope(*this);
    const std::uint32_t length = recordLength();

    std::uint32_t slot = data_.freeHead();
    std::uint32_t nextFree = 0;
    if (slot != 0) {
        const unsigned char* freed = data_.readSlot(slot);
        nextFree = get<std::uint32_t>(freed, kSlotLink);
        if (freed[kSlotState] != kSlotDeleted || nextFree >= data_.nextSlot() || nextFree == slot)
            invalid();
    } else {
        slot = data_.nextSlot();
        if (slot - 1 >= kMaxSlots || data_.slotOffset(slot) + length > kMaxDataFileBytes)
            throw EngineError::make(errc::TableFull, name_);
    }

    const std::int32_t recordId = nextRecordId();
    // A value the engine hands out becomes the new last value even when it wrapped round to 1;
    // keeping the larger one instead would hand out 1 again forever after the wrap.
    std::int32_t lastAutoInc = data_.lastAutoIncrement();
    const std::int32_t assigned = nextCounterValue(lastAutoInc);
    std::vector<std::int32_t> given;
    bool anyAssigned = false;
    for (const FieldLayout& f : data_.layout().fields) {
        if (f.kind != FieldKind::AutoIncrement)
            continue;
        if (record::isNull(record.data(), f)) {
            record::setInteger(record.data(), f, assigned);
            anyAssigned = true;
        } else {
            given.push_back(record::integer(record.data(), f));
        }
    }
    if (anyAssigned)
        lastAutoInc = assigned;
    for (const std::int32_t value : given)
        lastAutoInc = std::max(lastAutoInc, value);

    checkRequired(record.data());
    checkUnique(record.data(), recordId, slot);

    record[kSlotState] = kSlotInUse;
    put<std::uint32_t>(record.data(), kSlotLink, slot);
    put<std::int32_t>(record.data(), kSlotRecordId, recordId);
    const Digest digest = record::hash(record.data(), length);
    std::copy(digest.begin(), digest.end(), record.begin() + kSlotHash);

    // Readers in other processes that do not take the write lock see the writes in this order
    // as the journal puts them in place: a new slot lies beyond the header's count of slots
    // until the header is written, and a freed slot keeps its state and its link to the rest
    // of the free chain until the header no longer names it.
    const bool reused = slot != data_.nextSlot();
    if (reused)
        data_.writeSlotBody(slot, record.data());
    else
        data_.writeSlot(slot, record.data());
    if (reused)
        data_.setFreeHead(nextFree);
    else
        data_.setNextSlot(slot + 1);
    data_.setRecordCount(data_.recordCount() + 1);
    data_.setLastRecordId(recordId);
    data_.setLastAutoIncrement(lastAutoInc);
    data_.writeHeader(env_.localTimeDays());
    if (reused)
        data_.writeSlotHead(slot, kSlotInUse, slot);

    for (std::size_t k = 0; k < trees_.size(); ++k) {
        const RecordBytes entry = keys_[k]->build(record.data(), recordId, slot);
        trees_[k]->insert(entry.data());
    }
    commitChange(durable);
    keepLocateCacheOnInsert(record.data());
}

bool Table::update(const Digest& expected, RecordBytes& record, const void* owner, bool durable,
                   const std::function<void()>& afterwards)
{
    WriteScope scope(*this, owner);
    const std::uint32_t length = recordLength();
    const auto slot = get<std::uint32_t>(record.data(), kSlotLink);
    const auto recordId = get<std::int32_t>(record.data(), kSlotRecordId);
    ENGINE_ASSERT(!owner || locks_->holdsRecord(slot, owner), "T4");
    if (slot == 0 || slot >= data_.nextSlot())
        throw EngineError::make(errc::RecordChanged, name_);
    const unsigned char* current = data_.readSlot(slot);
    const RecordBytes old(current, current + length);
    if (old[kSlotState] != kSlotInUse || get<std::int32_t>(old.data(), kSlotRecordId) != recordId
        || !std::equal(expected.begin(), expected.end(), old.begin() + kSlotHash))
        throw EngineError::make(errc::RecordChanged, name_);

    checkRequired(record.data());
    checkUnique(record.data(), recordId, slot);

    record[kSlotState] = kSlotInUse;
    const Digest digest = record::hash(record.data(), length);
    std::copy(digest.begin(), digest.end(), record.begin() + kSlotHash);
    data_.writeSlot(slot, record.data());

    for (std::size_t k = 0; k < trees_.size(); ++k) {
        const RecordBytes before = keys_[k]->build(old.data(), recordId, slot);
        const RecordBytes after = keys_[k]->build(record.data(), recordId, slot);
        if (before == after)
            continue;
        if (!trees_[k]->erase(before.data()))
            invalid();
        trees_[k]->insert(after.data());
    }
    data_.writeHeader(env_.localTimeDays());
    commitChange(durable);
    keepLocateCacheOnUpdate(record.data());
    if (stale_)
        return false;
    if (afterwards)
        afterwards();
    return true;
}

bool Table::slotUnchangedSince(std::uint32_t slot, std::uint32_t since)
{
    const std::uint32_t now = data_.changeCounter();
    if (now == since)
        return true;
    if (!index_.attached())
        return false;
    return Journal::untouchedSince(index_.file(), since, now, data_.slotOffset(slot), recordLength());
}

bool Table::erase(std::uint32_t slot, std::int32_t recordId, const Seen& seen, bool durable,
                  const std::function<void()>& afterwards)
{
    WriteScope scope(*this);
    if (slot == 0 || slot >= data_.nextSlot())
        throw EngineError::make(errc::RecordChanged, name_);
    const unsigned char* current = data_.readSlot(slot);
    const RecordBytes old(current, current + recordLength());
    if (old[kSlotState] != kSlotInUse || get<std::int32_t>(old.data(), kSlotRecordId) != recordId
        || (seen.kind == Seen::Kind::Copy && !std::equal(seen.hash.begin(), seen.hash.end(), old.begin() + kSlotHash))
        || (seen.kind == Seen::Kind::Place && !slotUnchangedSince(slot, seen.counter)))
        throw EngineError::make(errc::RecordChanged, name_);
    if (data_.recordCount() == 0)
        invalid();

    for (std::size_t k = 0; k < trees_.size(); ++k) {
        const RecordBytes entry = keys_[k]->build(old.data(), recordId, slot);
        if (!trees_[k]->erase(entry.data()))
            invalid();
    }
    data_.writeSlotHead(slot, kSlotDeleted, data_.freeHead());
    data_.setFreeHead(slot);
    data_.setRecordCount(data_.recordCount() - 1);
    data_.writeHeader(env_.localTimeDays());
    commitChange(durable);
    keepLocateCacheOnErase(slot, recordId);
    if (stale_)
        return false;
    if (afterwards)
        afterwards();
    return true;
}

} // namespace fatura::engine
