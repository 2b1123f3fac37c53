/*
 * Implements the fault-injecting Env declared in FaultInjectionEnv.h. open() consults the rules,
 * then wraps the file it got in a FaultFile, which asks takeFault() before each read, write, sync
 * or lock and reports writes and syncs back through noteWrite() and noteSync(). While durability
 * is tracked, those notes build per path a synced snapshot plus a list of pending writes, and
 * restoreAfterPowerCut() replays them into the wrapped Env. All rule counters, statistics and disk
 * records sit behind one mutex, since files and the test may call in from several threads.
 */
#include "FaultInjectionEnv.h"

#include <cerrno>

namespace fatura::engine {

namespace {

// An empty suffix matches every path, because comparing zero characters always yields 0.
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Replays one recorded write onto a file image. A truncation keeps its length in offset and
// resizes to it, cutting or zero-filling. A write past the end first grows the image with zeros: a
// 10-byte image with 4 bytes written at offset 12 becomes 16 bytes, with bytes 10 and 11 zero.
void applyWrite(std::string& bytes, std::uint64_t offset, const std::string& data, bool truncation)
{
    if (truncation) {
        bytes.resize(offset, '\0');
        return;
    }
    if (offset + data.size() > bytes.size())
        bytes.resize(offset + data.size(), '\0');
    bytes.replace(offset, data.size(), data);
}

// Passes through to the wrapped file unless the env has a fault for the call. A short transfer
// moves half the bytes asked for and reports no error, as an end of file or a full disk does.
class FaultFile final : public FileWrapper {
public:
    FaultFile(FaultInjectionEnv& env, std::string path, std::unique_ptr<File> base)
        : FileWrapper(std::move(base)), env_(env), path_(std::move(path))
    {
    }

    IoResult read(std::uint64_t offset, void* buffer, std::size_t n) override
    {
        OsError error = 0;
        // A fired rule with error 0 means a short transfer. Asking for 4096 bytes reads 2048, and
        // the wrapped file's result goes back with no error.
        if (env_.takeFault(FaultInjectionEnv::Op::Read, path_, error)) {
            if (error != 0)
                return {0, error};
            return target().read(offset, buffer, n / 2);
        }
        return target().read(offset, buffer, n);
    }

    std::unique_ptr<FileView> map(std::uint64_t offset, std::size_t n) override
    {
        // A read through a view cannot fail on purpose, so reads a rule may catch are not
        // offered one and go through read() above.
        if (!env_.mayMap(path_))
            return nullptr;
        return target().map(offset, n);
    }

    // The wrapped file's own, which may copy from a mapping, unless a read rule may catch the
    // read: that goes through read() above, as map() does. read() is as current as the
    // mapping on the file systems this Env wraps, so readOftenIsCurrent stays the wrapped one's.
    IoResult readOften(std::uint64_t offset, void* buffer, std::size_t n) override
    {
        // Counted before the mapping check, so ranWithoutLock sees every call whichever route it
        // then takes.
        env_.noteReadOften();
        if (!env_.mayMap(path_))
            return read(offset, buffer, n);
        return target().readOften(offset, buffer, n);
    }

    IoResult write(std::uint64_t offset, const void* data, std::size_t n) override
    {
        OsError error = 0;
        if (env_.takeFault(FaultInjectionEnv::Op::Write, path_, error)) {
            if (error != 0)
                return {0, error};
            // n is halved before noteWrite, so the tracked pending write and the bytes given to
            // the wrapped file match: a 100-byte write records and writes 50.
            n /= 2;
        }
        // The power check comes before the real write. Once the power is off, or this is the write
        // that cuts it, the wrapped file is left untouched and the caller gets EIO.
        if (!env_.noteWrite(path_, offset, data, n, false))
            return {0, EIO};
        return target().write(offset, data, n);
    }

    // The write as write() makes it, then its range synced: only that range is sure to be on
    // the disk, while earlier writes elsewhere may still be lost.
    IoResult writeSynced(std::uint64_t offset, const void* data, std::size_t n) override
    {
        OsError error = 0;
        if (env_.takeFault(FaultInjectionEnv::Op::Write, path_, error)) {
            if (error != 0)
                return {0, error};
            // Cut short: half of it written, nothing synced.
            if (!env_.noteWrite(path_, offset, data, n / 2, false))
                return {0, EIO};
            return target().write(offset, data, n / 2);
        }
        // The sync rule is consumed before writing. On a failed sync the bytes still reach the
        // wrapped file but are recorded as not durable, so a power cut may drop them, and the
        // caller gets the rule's error, or EIO if that is 0.
        const bool syncFails = env_.takeFault(FaultInjectionEnv::Op::Sync, path_, error);
        if (!env_.noteWrite(path_, offset, data, n, false, !syncFails))
            return {0, EIO};
        const IoResult written = target().write(offset, data, n);
        if (syncFails)
            return {0, error != 0 ? error : EIO};
        return written;
    }

    // No fault rule catches a truncation; only the power-off can fail it. Its length goes in as
    // the offset.
    OsError truncate(std::uint64_t length) override
    {
        if (!env_.noteWrite(path_, length, nullptr, 0, true))
            return EIO;
        return target().truncate(length);
    }

    OsError sync() override
    {
        OsError error = 0;
        if (env_.takeFault(FaultInjectionEnv::Op::Sync, path_, error))
            return error;
        if (const OsError e = target().sync())
            return e;
        // The snapshot is taken only after the wrapped sync succeeds, from the wrapped file's
        // current bytes, and it clears the pending list. With the power off the call reports EIO
        // even though the real sync went through.
        return env_.noteSync(path_, target()) ? 0 : EIO;
    }

    OsError lock(std::uint64_t offset, std::uint64_t length, LockKind kind) override
    {
        OsError error = 0;
        if (env_.takeFault(FaultInjectionEnv::Op::Lock, path_, error))
            return error;
        const OsError e = target().lock(offset, length, kind);
        // Only granted locks are counted, so ranWithoutLock compares locks actually taken.
        if (e == 0)
            env_.noteLock();
        return e;
    }

private:
    FaultInjectionEnv& env_;
    std::string path_;
};

// Reads the whole file in one call from offset 0 into a buffer of the reported size; the results
// of size() and read() are not checked.
std::string contentsOf(File& file)
{
    std::uint64_t size = 0;
    file.size(size);
    std::string bytes(size, '\0');
    file.read(0, bytes.data(), bytes.size());
    return bytes;
}

} // namespace

FaultInjectionEnv::FaultInjectionEnv(Env& base) : EnvWrapper(base) {}

int FaultInjectionEnv::locksTaken()
{
    std::lock_guard guard(mutex_);
    return locksTaken_;
}

int FaultInjectionEnv::readsOften()
{
    std::lock_guard guard(mutex_);
    return readsOften_;
}

void FaultInjectionEnv::noteLock()
{
    std::lock_guard guard(mutex_);
    ++locksTaken_;
}

void FaultInjectionEnv::noteReadOften()
{
    std::lock_guard guard(mutex_);
    ++readsOften_;
}

void FaultInjectionEnv::addFault(const Fault& fault)
{
    std::lock_guard guard(mutex_);
    rules_.push_back({fault});
}

void FaultInjectionEnv::clearFaults()
{
    std::lock_guard guard(mutex_);
    rules_.clear();
}

void FaultInjectionEnv::failOpen(const std::string& pathSuffix, OsError error, int times)
{
    // skip 0 makes the very first matching open fail.
    addFault({Op::Open, pathSuffix, error, 0, times});
}

void FaultInjectionEnv::shortReads(const std::string& pathSuffix, int skip)
{
    // Error 0 with times -1: after skip matching reads, every later read is short.
    addFault({Op::Read, pathSuffix, 0, skip, -1});
}

void FaultInjectionEnv::shortWrites(const std::string& pathSuffix, int skip)
{
    addFault({Op::Write, pathSuffix, 0, skip, -1});
}

void FaultInjectionEnv::setMapping(bool allowed)
{
    std::lock_guard guard(mutex_);
    mapping_ = allowed;
}

bool FaultInjectionEnv::mayMap(const std::string& path)
{
    std::lock_guard guard(mutex_);
    if (!mapping_)
        return false;
    // A read rule that can still fire, unlimited or below its times, forbids views, so those reads
    // reach read() where the fault can apply.
    for (const Rule& rule : rules_) {
        if (rule.fault.op == Op::Read && endsWith(path, rule.fault.pathSuffix)
            && (rule.fault.times < 0 || rule.fired < rule.fault.times))
            return false;
    }
    return true;
}

bool FaultInjectionEnv::takeFault(Op op, const std::string& path, OsError& error)
{
    std::lock_guard guard(mutex_);
    for (Rule& rule : rules_) {
        if (rule.fault.op != op || !endsWith(path, rule.fault.pathSuffix))
            continue;
        // Rules are tried in the order added. A rule still skipping ends the search and lets the
        // call through, so later rules for the same call are not consulted. With skip 2, calls 1
        // and 2 pass and call 3 fails. An exhausted rule is passed over to the next one.
        if (rule.seen++ < rule.fault.skip)
            return false;
        if (rule.fault.times >= 0 && rule.fired >= rule.fault.times)
            continue;
        ++rule.fired;
        error = rule.fault.error;
        return true;
    }
    return false;
}

int FaultInjectionEnv::faultsFired()
{
    std::lock_guard guard(mutex_);
    int fired = 0;
    for (const Rule& rule : rules_)
        fired += rule.fired;
    return fired;
}

OsError FaultInjectionEnv::open(const std::string& path, Access access, Share share, Disposition disposition,
                                std::unique_ptr<File>& file)
{
    OsError error = 0;
    // A failing open is decided before the wrapped Env is asked, so no file is opened at all.
    if (takeFault(Op::Open, path, error))
        return error;
    std::unique_ptr<File> base;
    if (const OsError e = target().open(path, access, share, disposition, base))
        return e;
    {
        std::lock_guard guard(mutex_);
        // Only the first open of a path while tracking takes the snapshot; later opens keep its
        // recorded state. Paths first opened before trackDurability() are not in disks_, and
        // noteWrite and noteSync ignore them.
        if (tracking_ && !disks_.count(path))
            disks_[path].synced = contentsOf(*base);
    }
    file = std::make_unique<FaultFile>(*this, path, std::move(base));
    return 0;
}

OsError FaultInjectionEnv::attributes(const std::string& path, FileAttributes& attributes)
{
    OsError error = 0;
    if (takeFault(Op::Attributes, path, error))
        return error;
    return target().attributes(path, attributes);
}

OsError FaultInjectionEnv::listFolder(const std::string& folder, std::vector<std::string>& names)
{
    OsError error = 0;
    if (takeFault(Op::ListFolder, folder, error))
        return error;
    return target().listFolder(folder, names);
}

void FaultInjectionEnv::trackDurability()
{
    std::lock_guard guard(mutex_);
    tracking_ = true;
    // Dropping earlier records means only files opened from now on take part in a power cut.
    disks_.clear();
}

void FaultInjectionEnv::powerOffAfter(int writes)
{
    std::lock_guard guard(mutex_);
    // noteWrite counts truncations as well as writes. With powerOffAfter(2), the first two pass as
    // writesLeft_ goes from 2 to 1 and then to 0; the third finds 0 and cuts the power.
    writesLeft_ = writes;
    writesSeen_ = 0;
    off_ = false;
}

bool FaultInjectionEnv::poweredOff()
{
    std::lock_guard guard(mutex_);
    return off_;
}

int FaultInjectionEnv::writesSeen()
{
    std::lock_guard guard(mutex_);
    return writesSeen_;
}

bool FaultInjectionEnv::noteWrite(const std::string& path, std::uint64_t offset, const void* data, std::size_t n,
                                  bool truncation, bool durable)
{
    std::lock_guard guard(mutex_);
    if (off_)
        return false;
    // The value -1 fails the first test, so it is never decremented and the power stays on.
    if (writesLeft_ >= 0 && writesLeft_-- == 0) {
        off_ = true;
        return false;
    }
    ++writesSeen_;
    auto it = disks_.find(path);
    // A truncation stores no bytes; applyWrite reads its length from offset.
    if (tracking_ && it != disks_.end())
        it->second.pending.push_back(
            {offset, std::string(static_cast<const char*>(data), truncation ? 0 : n), truncation, durable});
    return true;
}

bool FaultInjectionEnv::noteSync(const std::string& path, File& file)
{
    std::lock_guard guard(mutex_);
    if (off_)
        return false;
    auto it = disks_.find(path);
    if (tracking_ && it != disks_.end()) {
        it->second.synced = contentsOf(file);
        it->second.pending.clear();
    }
    return true;
}

void FaultInjectionEnv::restoreAfterPowerCut(Survivors survivors, std::uint64_t seed)
{
    std::map<std::string, Disk> disks;
    {
        std::lock_guard guard(mutex_);
        // Taking the records and resetting under the lock before any file is rewritten means the
        // rewrites below go straight to the wrapped Env, untracked.
        disks.swap(disks_);
        tracking_ = false;
        writesLeft_ = -1;
        off_ = false;
    }
    std::mt19937_64 random(seed);
    for (auto& [path, disk] : disks) {
        std::string bytes = disk.synced;
        for (const PendingWrite& w : disk.pending) {
            // Durable writes always survive. Under Random each other pending write draws one bit
            // from a generator seeded by seed, in path order then write order, so the same seed
            // keeps the same writes; None and All draw nothing.
            const bool kept = w.durable || survivors == Survivors::All
                              || (survivors == Survivors::Random && (random() & 1));
            if (kept)
                applyWrite(bytes, w.offset, w.bytes, w.truncation);
        }
        std::unique_ptr<File> file;
        // CreateAlways replaces the whole file with the rebuilt image. If that open fails, the
        // file is left as the wrapped Env holds it.
        if (target().open(path, Access::ReadWrite, Share::Shared, Disposition::CreateAlways, file) == 0)
            file->write(0, bytes.data(), bytes.size());
    }
}

} // namespace fatura::engine
