// Opening a table: its files opened and checked, a change cut short completed or undone from the
// journal, and an index found unsound made anew from the data file.
#include "Table.h"

#include "Database.h"
#include "EngineAssert.h"
#include "EngineError.h"
#include "FileIo.h"
#include "MemEnv.h"

#include <cerrno>
#include <cstring>
#include <exception>

namespace fatura::engine {

using namespace format;

namespace {

// Opens a table file for reading and writing, or for reading only when it carries the
// read-only attribute, when only that succeeds, or when readOnlyWanted.
std::unique_ptr<File> openTableFile(Env& env, const std::string& path, Share share, bool readOnlyWanted,
                                    const std::string& table, bool& readOnly)
{
    FileAttributes attributes;
    if (env.attributes(path, attributes) != 0)
        throw EngineError::make(errc::NotFound, table);
    readOnly = readOnlyWanted || attributes.readOnly;
    std::unique_ptr<File> file;
    OsError error = env.open(path, readOnly ? Access::ReadOnly : Access::ReadWrite, share, Disposition::OpenExisting,
                             file);
    // Only a file that may not be written is opened for reading instead: one held by another
    // process (a sharing violation) stays refused, or exclusive use would quietly become
    // shared reading.
    if ((error == EACCES || error == EPERM || error == EROFS) && !readOnly) {
        error = env.open(path, Access::ReadOnly, share, Disposition::OpenExisting, file);
        readOnly = error == 0;
    }
    if (error != 0)
        throw EngineError::fromOsError(error, table);
    return file;
}

} // namespace

std::shared_ptr<Table> Table::open(Env& env, std::shared_ptr<Database> database, const std::string& folder,
                                   const std::string& name, bool exclusive, bool readOnly)
{
    std::shared_ptr<Table> table(new Table(env, name));
    const bool checking = database == nullptr;
    table->database_ = std::move(database);
    const Share share = exclusive ? Share::Exclusive : Share::Shared;
    const std::string base = folder + name;
    const bool readOnlyAsked = checking || readOnly;
    table->indexPath_ = base + ".idx";
    table->share_ = share;

    bool dataReadOnly = false;
    table->data_.attach(openTableFile(env, base + ".dat", share, readOnlyAsked, name, dataReadOnly));
    table->locks_ = std::make_unique<TableLocks>(env, table->data_.file(), name);
    bool indexReadOnly = false;
    std::unique_ptr<File> indexFile;
    try {
        indexFile = openTableFile(env, table->indexPath_, share, readOnlyAsked, name, indexReadOnly);
    } catch (const EngineError& e) {
        if (checking || e.code() != errc::NotFound)
            throw;
    }
    const bool filesReadOnly = dataReadOnly || indexReadOnly;
    const bool writable = !readOnlyAsked && !filesReadOnly && table->database_->lockFileUsable();
    if (writable && table->loadIfSound(indexFile)) {
        // Nothing to put right: loaded under the reading lock alone.
    } else if (writable) {
        try {
            TableLocks::WriteLock writing(*table->locks_);
            table->loadFiles(std::move(indexFile), true, checking, true);
        } catch (const EngineError& e) {
            // Record locks of another process keep the write lock away: that process is alive,
            // so the journal's records are in place unless a change of it is half-made, and
            // the table is opened without replaying; the reading lock keeps writers off while
            // the headers are read.
            if (e.code() != errc::TableLock || table->index_.attached())
                throw;
            // A writer that kept the reading lock throughout has been waited for long enough.
            File& data = table->data_.file();
            if (data.lock(kReadingByte, 1, LockKind::Shared) == EAGAIN)
                throw;
            data.unlock(kReadingByte, 1);
            table->locks_->lockReading();
            try {
                if (table->repairDueAtOpen(indexFile.get()))
                    throw;
                table->loadFiles(std::move(indexFile), true, checking, false);
            } catch (...) {
                table->locks_->unlockReading();
                throw;
            }
            table->locks_->unlockReading();
        }
    } else {
        table->loadFiles(std::move(indexFile), false, checking);
    }
    table->readOnly_ = table->readOnly_ || !writable;
    // From here on every read and write of the files keeps to T1 and T2.
    table->data_.guardWith(table->locks_.get());
    table->index_.guardWith(table->locks_.get());

    if (!checking && !readOnlyAsked && !filesReadOnly) {
        Database& db = *table->database_;
        if (db.lockFileUsable() && !exclusive && !db.enter(name))
            table->readOnly_ = true;
    }
    return table;
}

// Mostly a table opened for writing needs nothing put right: the journal ring holds no records
// since its last checkpoint, no rebuild of the index was cut short, and both files are as long
// as their headers say. The files are then read under the reading lock, which keeps every
// writer of another process out as well, and the write lock is left to the changes. Whatever is
// not so (or cannot be read as it should) loads nothing here and leaves the opening to
// loadFiles under the write lock, which puts it right as before.
bool Table::loadIfSound(std::unique_ptr<File>& indexFile)
{
    if (!indexFile)
        return false;
    // A writer that keeps the table too long is an error here as under the write lock, after
    // the same wait.
    locks_->lockReading();
    bool sound = false;
    try {
        data_.load();
        fieldsTaken_ = false;
        index_.attach(std::move(indexFile));
        index_.load(static_cast<int>(data_.fieldCount()), data_.pageSize());
        journal_.load(index_.file());
        // Records since the last checkpoint are replayed whether or not the data file's counter
        // says they are in place: their writes in place are not synced before the checkpoint,
        // and a power cut may have kept some of them and lost others.
        const bool replayDue = journal_.present()
                               && (!journal_.empty() || journal_.rebuilding()
                                   || journal_.expectedDataCounter() != data_.changeCounter());
        const bool overlong = data_.lengthRead() > data_.slotOffset(data_.nextSlot())
                              || index_.lengthRead()
                                     > kPagesOffset + std::uint64_t(index_.nextPage() - 1) * index_.pageSize();
        sound = !replayDue && !overlong;
        if (sound) {
            buildTrees();
            // Where the opening cursor goes first, read under the same lock.
            firstAtOpening_ = false;
            firstRecord_.clear();
            if (primary().firstEntry(firstEntry_)) {
                const IndexKey& key = *keys_[0];
                const unsigned char* bytes = record(key.slotOf(firstEntry_.data()), key.recordIdOf(firstEntry_.data()));
                firstRecord_.assign(bytes, bytes + recordLength());
            } else {
                firstEntry_.clear();
            }
            firstAtOpening_ = true;
        }
    } catch (const EngineError&) {
        sound = false;
    } catch (...) {
        locks_->unlockReading();
        throw;
    }
    locks_->unlockReading();
    if (!sound) {
        if (index_.attached())
            indexFile = index_.detach();
        journal_.reset();
        trees_.clear();
        keys_.clear();
    }
    return sound;
}

bool Table::takeFirstAtOpening(RecordBytes& entry, RecordBytes& record)
{
    if (!firstAtOpening_)
        return false;
    firstAtOpening_ = false;
    entry = std::move(firstEntry_);
    record = std::move(firstRecord_);
    return true;
}

bool Table::repairDueAtOpen(File* indexFile)
{
    if (!indexFile)
        return true;
    try {
        std::uint32_t dataCounter = 0;
        io::readExact(data_.file(), kChangeCounter, &dataCounter, sizeof dataCounter, name_);
        if (io::sizeOf(*indexFile, name_) < kPagesOffset)
            return true;
        Journal peek(name_);
        peek.load(*indexFile);
        return peek.present() && (peek.rebuilding() || peek.expectedDataCounter() != dataCounter);
    } catch (const EngineError&) {
        return true;
    }
}

void Table::loadFiles(std::unique_ptr<File> indexFile, bool writable, bool checking, bool repair)
{
    Journal::Recovery recovery = Journal::Recovery::Nothing;
    if (writable && repair && indexFile)
        recovery = Journal::recover(data_.file(), *indexFile, name_);
    data_.load();
    fieldsTaken_ = false;
    const auto fieldCount = static_cast<int>(data_.fieldCount());
    if (recovery == Journal::Recovery::DataAhead) {
        remakeFromWholeDataFile(std::move(indexFile));
        return;
    }
    if (indexFile) {
        index_.attach(std::move(indexFile));
        try {
            index_.load(fieldCount, data_.pageSize());
            journal_.load(index_.file());
        } catch (const EngineError& e) {
            if (checking || e.code() != errc::ReadFailed)
                throw;
            // An index file cut short is made anew, as one that is missing.
            remakeIndexFile({}, index_.detach(), writable);
            return;
        }
        const bool disagrees = journal_.present()
                               && (journal_.rebuilding() || journal_.expectedDataCounter() != data_.changeCounter());
        if (disagrees && !checking) {
            // Written by this engine for another state of the data file (another table's, or
            // a change made without it): its descriptors stay, its pages are made anew.
            std::vector<unsigned char> descriptors(kPagesOffset);
            io::readExact(index_.file(), 0, descriptors.data(), descriptors.size(), name_);
            remakeIndexFile(std::move(descriptors), index_.detach(), writable);
            return;
        }
        buildTrees();
        if (writable && repair)
            cutOverlongFiles();
        return;
    }
    if (checking)
        throw EngineError::make(errc::NotFound, name_);
    remakeIndexFile({}, nullptr, writable);
}

void Table::remakeIndexFile(std::vector<unsigned char> descriptors, std::unique_ptr<File> disk, bool writable)
{
    rebuilt_ = true;
    auto memory = std::make_unique<MemEnv>();
    // A failure after the index took the memory file must not free the file's Env under it.
    struct KeepOnFailure {
        std::unique_ptr<MemEnv>& memory;
        std::vector<std::unique_ptr<Env>>& failed;
        int exceptions = std::uncaught_exceptions();
        ~KeepOnFailure()
        {
            if (std::uncaught_exceptions() > exceptions && memory)
                failed.push_back(std::move(memory));
        }
    } keep{memory, failedEnvs_};
    std::unique_ptr<File> file;
    if (memory->open("index", Access::ReadWrite, Share::Shared, Disposition::CreateAlways, file) != 0)
        throw EngineError::make(errc::OutOfMemory, name_);
    const auto fieldCount = static_cast<int>(data_.fieldCount());
    if (descriptors.empty()) {
        IndexDef primary;
        primary.keyFields = {kRecordIdField};
        primary.keyDescending = {false};
        primary.unique = true;
        IndexFile::writeNew(*file, primary, {}, name_);
    } else {
        std::memset(descriptors.data() + kJnMagic, 0, kJnEnd - kJnMagic);
        put<std::uint32_t>(descriptors.data(), kIxNextPage, 1);
        put<std::uint32_t>(descriptors.data(), kIxFreePageHead, 0);
        for (std::uint32_t k = 0; k <= kFullTextSlot; ++k)
            put<std::uint32_t>(descriptors.data(), kHeaderSize + k * kDescriptorSize + kIdRoot, 0);
        io::writeExact(*file, 0, descriptors.data(), descriptors.size(), name_);
    }
    index_.attachPrivate(std::move(file));
    index_.load(fieldCount, data_.pageSize());
    index_.clearPages();
    index_.flush();
    buildTrees();
    rebuildIndexes();

    if (writable && !disk) {
        if (env_.open(indexPath_, Access::ReadWrite, share_, Disposition::CreateAlways, disk) != 0)
            disk.reset();
    }
    if (!writable || !disk) {
        // Kept in memory: nothing may be written, or nothing can be.
        privateEnv_ = std::move(memory);
        journal_.reset();
        readOnly_ = true;
        return;
    }

    const std::uint32_t page = data_.pageSize();
    index_.appendRing(Journal::ringBytesFor(recordLength(), trees_.size(), page) / page, journal_,
                      data_.changeCounter(), true);
    const std::string image = memory->contents("index");
    // The header first, saying that the rebuild is under way, so that a rebuild cut short is
    // made again; the pages; then the header saying it is done.
    File& target = *disk;
    io::writeExact(target, 0, image.data(), kHeaderSize, name_);
    if (target.sync() != 0 || target.truncate(image.size()) != 0)
        throw EngineError::make(errc::WriteFailed, name_);
    io::writeExact(target, kHeaderSize, image.data() + kHeaderSize, image.size() - kHeaderSize, name_);
    journal_.checkpoint(data_.file(), target, true);
    if (target.sync() != 0)
        throw EngineError::make(errc::WriteFailed, name_);
    index_.attach(std::move(disk));
    index_.load(fieldCount, page);
    buildTrees();
    journal_.load(index_.file());
    cutOverlongFiles();
}

void Table::remakeFromWholeDataFile(std::unique_ptr<File> disk)
{
    // The index definitions are kept where the file still holds them.
    std::vector<unsigned char> descriptors(kPagesOffset);
    if (disk->read(0, descriptors.data(), descriptors.size()).bytes != descriptors.size()
        || descriptors[kVersionByte] != kVersion
        || std::memcmp(descriptors.data() + kSignature, signatureDigest(), 16) != 0)
        descriptors.clear();
    checkWhole_ = true;
    try {
        remakeIndexFile(std::move(descriptors), std::move(disk), true);
    } catch (...) {
        checkWhole_ = false;
        throw;
    }
    checkWhole_ = false;
}

void Table::cutOverlongFiles()
{
    const std::uint64_t dataLength = data_.slotOffset(data_.nextSlot());
    if (io::sizeOf(data_.file(), name_) > dataLength && data_.file().truncate(dataLength) != 0)
        throw EngineError::make(errc::WriteFailed, name_);
    const std::uint64_t indexLength = kPagesOffset + std::uint64_t(index_.nextPage() - 1) * index_.pageSize();
    if (io::sizeOf(index_.file(), name_) > indexLength && index_.file().truncate(indexLength) != 0)
        throw EngineError::make(errc::WriteFailed, name_);
}

} // namespace fatura::engine
