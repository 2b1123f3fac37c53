/*
 * Implements the file environment in memory. Each path maps to a shared Node holding its bytes,
 * flags, counts of shared and exclusive opens, and byte-range locks. One mutex of the MemEnv
 * guards every node, and every MemFile call takes it. open checks the disposition, read-only files
 * and folders, and share modes before handing out a MemFile. A MemFile reads, writes, truncates
 * and locks its node's bytes, and sync does nothing. Folders are only the prefixes of file paths.
 * The remaining members let a caller set contents, flags and the clock, and read back the time
 * asked to sleep.
 */
#include "MemEnv.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace fatura::engine {

// A Node is shared by files_ and every MemFile and view of it, so removing a path leaves the open
// files working on the old bytes.
struct MemEnv::Node {
    std::string bytes;
    bool readOnly = false;
    bool hidden = false;
    int sharedOpens = 0;
    int exclusiveOpens = 0;
    struct Lock {
        // Locks belong to a File object, so two opens of one path conflict with each other.
        const File* owner;
        std::uint64_t offset;
        std::uint64_t length;
        LockKind kind;
    };
    std::vector<Lock> locks;
};

namespace {

std::string folderOf(const std::string& path)
{
    // A path without a slash lies in the folder "".
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string withoutTrailingSlash(std::string folder)
{
    // A lone "/" is kept. Example: "a//" becomes "a".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

bool overlaps(std::uint64_t a, std::uint64_t alen, std::uint64_t b, std::uint64_t blen)
{
    // Ranges are half-open, so ranges that only touch do not overlap: [0,10) and [10,15) fail
    // since 10 < 10 is false.
    return a < b + blen && b < a + alen;
}

// Keeps the file's bytes alive; they stay in place while nothing writes to the file.
class MemView final : public FileView {
public:
    MemView(std::shared_ptr<MemEnv::Node> node, const unsigned char* data) : node_(std::move(node)) { data_ = data; }

private:
    std::shared_ptr<MemEnv::Node> node_;
};

class MemFile final : public BasicFile {
public:
    MemFile(std::mutex& mutex, std::shared_ptr<MemEnv::Node> node, bool writable, bool exclusive)
        : mutex_(mutex), node_(std::move(node)), writable_(writable), exclusive_(exclusive)
    {
    }

    ~MemFile() override
    {
        // Closing undoes this open's count and drops every lock this file held.
        std::lock_guard guard(mutex_);
        (exclusive_ ? node_->exclusiveOpens : node_->sharedOpens)--;
        auto& locks = node_->locks;
        locks.erase(std::remove_if(locks.begin(), locks.end(), [this](const auto& l) { return l.owner == this; }),
                    locks.end());
    }

    IoResult read(std::uint64_t offset, void* buffer, std::size_t n) override
    {
        std::lock_guard guard(mutex_);
        const std::string& b = node_->bytes;
        // Reading at or past the end gives 0 bytes and no error; a read near the end is short.
        if (offset >= b.size())
            return {};
        const std::size_t count = std::min<std::uint64_t>(n, b.size() - offset);
        std::memcpy(buffer, b.data() + offset, count);
        return {count, 0};
    }

    // Every File of a node reads the same bytes, whoever wrote them.
    bool readOftenIsCurrent() override { return true; }

    std::unique_ptr<FileView> map(std::uint64_t offset, std::size_t n) override
    {
        std::lock_guard guard(mutex_);
        const std::string& b = node_->bytes;
        // Zero bytes or a range not wholly inside the file gives no view. The subtraction form
        // keeps offset + n from overflowing.
        if (n == 0 || offset > b.size() || n > b.size() - offset)
            return nullptr;
        return std::make_unique<MemView>(node_, reinterpret_cast<const unsigned char*>(b.data()) + offset);
    }

    IoResult write(std::uint64_t offset, const void* data, std::size_t n) override
    {
        std::lock_guard guard(mutex_);
        // A file opened for reading cannot write, even when its open created the path.
        if (!writable_)
            return {0, EBADF};
        std::string& b = node_->bytes;
        // Writing past the end fills the gap with zeros. Example: a 4-byte file written with 2
        // bytes at offset 10 becomes 12 bytes long, with bytes 4 to 9 zero.
        if (offset + n > b.size())
            b.resize(offset + n, '\0');
        std::memcpy(b.data() + offset, data, n);
        return {n, 0};
    }

    OsError size(std::uint64_t& bytes) override
    {
        std::lock_guard guard(mutex_);
        bytes = node_->bytes.size();
        return 0;
    }

    OsError truncate(std::uint64_t length) override
    {
        std::lock_guard guard(mutex_);
        if (!writable_)
            return EBADF;
        // Shortens the file, or lengthens it with zeros.
        node_->bytes.resize(length, '\0');
        return 0;
    }

    // Nothing to sync, as the bytes have only this one place.
    OsError sync() override { return 0; }

    OsError lock(std::uint64_t offset, std::uint64_t length, LockKind kind) override
    {
        std::lock_guard guard(mutex_);
        // An exclusive lock needs write access.
        if (kind == LockKind::Exclusive && !writable_)
            return EBADF;
        // Only another file's overlapping lock can conflict, and only when either lock is
        // exclusive; two shared locks pass. A conflict returns EAGAIN at once rather than waiting.
        for (const auto& l : node_->locks) {
            if (l.owner != this && overlaps(l.offset, l.length, offset, length)
                && (l.kind == LockKind::Exclusive || kind == LockKind::Exclusive))
                return EAGAIN;
        }
        // This file's own locks in the range are replaced first, so it can turn a shared lock into
        // an exclusive one. Neighbouring ranges are not merged.
        releaseOwn(offset, length);
        node_->locks.push_back({this, offset, length, kind});
        return 0;
    }

    OsError unlock(std::uint64_t offset, std::uint64_t length) override
    {
        std::lock_guard guard(mutex_);
        releaseOwn(offset, length);
        return 0;
    }

private:
    // Drops this file's hold on [offset, offset + length), keeping the parts of its locks on
    // either side, as POSIX does.
    void releaseOwn(std::uint64_t offset, std::uint64_t length)
    {
        const std::uint64_t end = offset + length;
        std::vector<MemEnv::Node::Lock> kept;
        for (const auto& l : node_->locks) {
            if (l.owner != this || !overlaps(l.offset, l.length, offset, length)) {
                kept.push_back(l);
                continue;
            }
            // Example: an own lock on [0,100) released over [40,60) leaves [0,40) and [60,100).
            if (l.offset < offset)
                kept.push_back({this, l.offset, offset - l.offset, l.kind});
            if (l.offset + l.length > end)
                kept.push_back({this, end, l.offset + l.length - end, l.kind});
        }
        node_->locks.swap(kept);
    }

    std::mutex& mutex_;
    std::shared_ptr<MemEnv::Node> node_;
    bool writable_;
    bool exclusive_;
};

} // namespace

MemEnv::MemEnv() = default;
MemEnv::~MemEnv() = default;

OsError MemEnv::open(const std::string& path, Access access, Share share, Disposition disposition,
                     std::unique_ptr<File>& file)
{
    std::lock_guard guard(mutex_);
    auto it = files_.find(path);
    // A missing path fails with ENOENT when only opening is asked for. Creating it inside a
    // read-only folder fails with EACCES. An existing path with CreateNew fails with EEXIST.
    if (it == files_.end()) {
        if (disposition == Disposition::OpenExisting)
            return ENOENT;
        if (readOnlyFolders_.count(folderOf(path)))
            return EACCES;
    } else if (disposition == Disposition::CreateNew) {
        return EEXIST;
    }
    std::shared_ptr<Node> node = it == files_.end() ? std::make_shared<Node>() : it->second;
    // A creating disposition counts as writing even with read access, so a read-only file cannot
    // be emptied by CreateAlways.
    const bool writes = access == Access::ReadWrite || disposition != Disposition::OpenExisting;
    if (node->readOnly && writes)
        return EACCES;
    const bool exclusive = share == Share::Exclusive;
    // Any exclusive open shuts out all others, and an exclusive open is refused while shared opens
    // exist.
    if (node->exclusiveOpens > 0 || (exclusive && node->sharedOpens > 0))
        return EAGAIN;
    // Contents are emptied only once every check has passed.
    if (disposition == Disposition::CreateAlways)
        node->bytes.clear();
    // The path is added only on success, so a failed open creates nothing.
    if (it == files_.end())
        files_.emplace(path, node);
    (exclusive ? node->exclusiveOpens : node->sharedOpens)++;
    file = std::make_unique<MemFile>(mutex_, node, access == Access::ReadWrite, exclusive);
    return 0;
}

OsError MemEnv::attributes(const std::string& path, FileAttributes& attributes)
{
    std::lock_guard guard(mutex_);
    auto it = files_.find(path);
    if (it != files_.end()) {
        attributes = {};
        attributes.readOnly = it->second->readOnly;
        attributes.hidden = it->second->hidden;
        attributes.size = it->second->bytes.size();
        return 0;
    }
    // A path that is not a file counts as a folder when some file lies below it. A folder with no
    // files in it does not exist.
    const std::string prefix = withoutTrailingSlash(path) + "/";
    auto below = files_.lower_bound(prefix);
    if (below != files_.end() && below->first.compare(0, prefix.size(), prefix) == 0) {
        attributes = {};
        attributes.directory = true;
        attributes.readOnly = readOnlyFolders_.count(withoutTrailingSlash(path)) > 0;
        return 0;
    }
    return ENOENT;
}

OsError MemEnv::setHidden(const std::string& path)
{
    std::lock_guard guard(mutex_);
    auto it = files_.find(path);
    if (it == files_.end())
        return ENOENT;
    it->second->hidden = true;
    return 0;
}

OsError MemEnv::listFolder(const std::string& folder, std::vector<std::string>& names)
{
    std::lock_guard guard(mutex_);
    names.clear();
    const std::string prefix = withoutTrailingSlash(folder) + "/";
    // The map is ordered, so the paths under prefix follow each other from lower_bound on. The
    // loop stops at the first path outside it.
    for (auto it = files_.lower_bound(prefix); it != files_.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0)
            break;
        const std::string rest = it->first.substr(prefix.size());
        // Only direct children are listed. Deeper paths, and so the names of subfolders, are left
        // out.
        if (!rest.empty() && rest.find('/') == std::string::npos)
            names.push_back(rest);
    }
    return 0;
}

void MemEnv::sleepMs(unsigned milliseconds)
{
    std::lock_guard guard(mutex_);
    // Nothing waits; the time asked for is only added up for sleptMs.
    slept_ += milliseconds;
}

double MemEnv::localTimeDays()
{
    std::lock_guard guard(mutex_);
    return now_;
}

bool MemEnv::exists(const std::string& path) const
{
    std::lock_guard guard(mutex_);
    return files_.count(path) > 0;
}

std::string MemEnv::contents(const std::string& path) const
{
    std::lock_guard guard(mutex_);
    auto it = files_.find(path);
    return it == files_.end() ? std::string() : it->second->bytes;
}

void MemEnv::setContents(const std::string& path, const std::string& bytes)
{
    std::lock_guard guard(mutex_);
    // Creates the path when missing, with no open or read-only checks. An existing node keeps its
    // flags and open files.
    auto& node = files_[path];
    if (!node)
        node = std::make_shared<Node>();
    node->bytes = bytes;
}

void MemEnv::remove(const std::string& path)
{
    std::lock_guard guard(mutex_);
    // Open files keep their node and go on working after the path is gone.
    files_.erase(path);
}

void MemEnv::setReadOnly(const std::string& path, bool readOnly)
{
    std::lock_guard guard(mutex_);
    auto it = files_.find(path);
    if (it != files_.end())
        it->second->readOnly = readOnly;
}

void MemEnv::setFolderReadOnly(const std::string& folder, bool readOnly)
{
    std::lock_guard guard(mutex_);
    if (readOnly)
        readOnlyFolders_.insert(withoutTrailingSlash(folder));
    else
        readOnlyFolders_.erase(withoutTrailingSlash(folder));
}

void MemEnv::setLocalTimeDays(double days)
{
    std::lock_guard guard(mutex_);
    now_ = days;
}

unsigned long long MemEnv::sleptMs() const
{
    std::lock_guard guard(mutex_);
    return slept_;
}

} // namespace fatura::engine
