#include "PosixEnv.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace fatura::engine {

namespace {

// The byte that carries the sharing mode: above every record and table lock.
constexpr off_t kShareByte = 4294967295LL;

OsError ofdLock(int fd, short type, std::uint64_t offset, std::uint64_t length)
{
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno == EINTR)
            continue;
        // A conflict is reported as EAGAIN or EACCES depending on the system; callers see one.
        return errno == EACCES ? EAGAIN : errno;
    }
    return 0;
}

class MappedRange final : public FileView {
public:
    MappedRange(void* base, std::size_t length, std::size_t skip) : base_(base), length_(length)
    {
        data_ = static_cast<const unsigned char*>(base) + skip;
    }
    ~MappedRange() override { ::munmap(base_, length_); }

private:
    void* base_;
    std::size_t length_;
};

// Only a file system of this machine keeps a mapping coherent with the locks and writes of
// other processes; on a network share a view could show bytes another machine has changed since.
bool onLocalFileSystem(int fd)
{
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53UL:     // ext2, ext3, ext4
    case 0x58465342UL: // xfs
    case 0x9123683EUL: // btrfs
    case 0x01021994UL: // tmpfs
    case 0xF2F52010UL: // f2fs
        return true;
    default: return false;
    }
}

// The first kKeptMapBytes of a file, mapped once and kept for the process: every scan without
// an index starts at a table's first records, and a mapping made afresh for each one costs more
// in page faults than copying the bytes would. The mapping holds the file itself, so its device
// and inode numbers name it for as long as it lives, even past the last descriptor. It also
// keeps the space of a file removed meanwhile from being freed, so it keeps a descriptor of its
// own (that never holds a lock) to notice that.
struct KeptMapping {
    dev_t device = 0;
    ino_t inode = 0;
    int fd = -1;
    const unsigned char* base = nullptr;
    KeptMapping() = default;
    KeptMapping(const KeptMapping&) = delete;
    KeptMapping& operator=(const KeptMapping&) = delete;
    ~KeptMapping()
    {
        if (base)
            ::munmap(const_cast<unsigned char*>(base), kKeptMapBytes);
        if (fd >= 0)
            ::close(fd);
    }
    bool removed() const
    {
        struct stat st {};
        return ::fstat(fd, &st) != 0 || st.st_nlink == 0;
    }
};

class KeptView final : public FileView {
public:
    KeptView(std::shared_ptr<const KeptMapping> mapping, std::size_t offset) : mapping_(std::move(mapping))
    {
        data_ = mapping_->base + offset;
    }

private:
    std::shared_ptr<const KeptMapping> mapping_;
};

// The few files whose beginnings the process keeps mapped, the most recently used last.
class KeptMappings {
public:
    static KeptMappings& instance()
    {
        static auto* kept = new KeptMappings;
        return *kept;
    }

    // The mapping of the file open as fd, which is (device, inode).
    std::shared_ptr<const KeptMapping> get(int fd, dev_t device, ino_t inode)
    {
        std::lock_guard guard(mutex_);
        const auto same = [&](const std::shared_ptr<const KeptMapping>& m) {
            return m->device == device && m->inode == inode;
        };
        const auto at = std::find_if(kept_.begin(), kept_.end(), same);
        if (at != kept_.end()) {
            std::rotate(at, at + 1, kept_.end());
            return kept_.back();
        }
        // Files removed since they were mapped give back their space now rather than when
        // newer files push them out, which may be long after.
        kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                                   [](const std::shared_ptr<const KeptMapping>& m) { return m->removed(); }),
                    kept_.end());
        // A mapping holds the open file description it was made from, and with it that
        // description's locks, past the close of its descriptor: the sharing lock of a table
        // closed long ago would keep other processes from using it alone. So the mapping is
        // made from a description of its own, opened afresh, that never holds a lock.
        const std::string path = "/proc/self/fd/" + std::to_string(fd);
        auto mapping = std::make_shared<KeptMapping>();
        do {
            mapping->fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        } while (mapping->fd < 0 && errno == EINTR);
        if (mapping->fd < 0)
            return nullptr;
        struct stat ownSt {};
        if (::fstat(mapping->fd, &ownSt) != 0 || ownSt.st_dev != device || ownSt.st_ino != inode)
            return nullptr;
        void* base = ::mmap(nullptr, kKeptMapBytes, PROT_READ, MAP_SHARED, mapping->fd, 0);
        if (base == MAP_FAILED)
            return nullptr;
        mapping->device = device;
        mapping->inode = inode;
        mapping->base = static_cast<const unsigned char*>(base);
        if (kept_.size() >= kMostFiles)
            kept_.erase(kept_.begin());
        kept_.push_back(mapping);
        return mapping;
    }

    // Whether the file system of device, where fd lies, is one of this machine; asked once a
    // device.
    bool local(int fd, dev_t device)
    {
        std::lock_guard guard(mutex_);
        const auto known = local_.find(device);
        if (known != local_.end())
            return known->second;
        const bool answer = onLocalFileSystem(fd);
        local_.emplace(device, answer);
        return answer;
    }

private:
    static constexpr std::size_t kMostFiles = 8;
    std::mutex mutex_;
    std::vector<std::shared_ptr<const KeptMapping>> kept_;
    std::map<dev_t, bool> local_;
};

// A page of a mapping that lies past the end of its file (cut short by someone else) raises
// SIGBUS when touched. Copies from kept mappings run under this guard, which turns that into a
// failed copy the caller answers by reading; any other SIGBUS goes where it went before.
thread_local sigjmp_buf* tCopyGuard = nullptr;
struct sigaction gEarlierBusAction;

void onBusError(int signal, siginfo_t* info, void* context)
{
    if (sigjmp_buf* guard = tCopyGuard) {
        tCopyGuard = nullptr;
        siglongjmp(*guard, 1);
    }
    if (gEarlierBusAction.sa_flags & SA_SIGINFO) {
        if (gEarlierBusAction.sa_sigaction) {
            gEarlierBusAction.sa_sigaction(signal, info, context);
            return;
        }
    } else if (gEarlierBusAction.sa_handler == SIG_IGN) {
        return;
    } else if (gEarlierBusAction.sa_handler != SIG_DFL) {
        gEarlierBusAction.sa_handler(signal);
        return;
    }
    // The default action: put it back and let it end the process, as it would have without
    // this handler.
    ::sigaction(SIGBUS, &gEarlierBusAction, nullptr);
    ::raise(signal);
}

bool installBusGuard()
{
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    ::sigemptyset(&action.sa_mask);
    // Left by a jump, the handler must not leave SIGBUS blocked behind it.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    return ::sigaction(SIGBUS, &action, &gEarlierBusAction) == 0;
}

// False when a page of the source was not there to read.
bool copyGuarded(void* to, const unsigned char* from, std::size_t n)
{
    static const bool installed = installBusGuard();
    if (!installed)
        return false;
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0)
        return false;
    // The fences keep the compiler from dropping the guard as a store nobody reads: the
    // handler does.
    tCopyGuard = &guard;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, n);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tCopyGuard = nullptr;
    return true;
}

class PosixFile final : public BasicFile {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }

    IoResult read(std::uint64_t offset, void* buffer, std::size_t n) override
    {
        IoResult r;
        auto* p = static_cast<char*>(buffer);
        while (r.bytes < n) {
            const ssize_t got = ::pread(fd_, p + r.bytes, n - r.bytes, static_cast<off_t>(offset + r.bytes));
            if (got < 0) {
                if (errno == EINTR)
                    continue;
                r.error = errno;
                break;
            }
            if (got == 0)
                break;
            r.bytes += static_cast<std::size_t>(got);
        }
        return r;
    }

    IoResult readOften(std::uint64_t offset, void* buffer, std::size_t n) override
    {
        if (n > 0 && offset + n <= kKeptMapBytes && kept() && copyGuarded(buffer, kept_->base + offset, n))
            return {n, 0};
        return read(offset, buffer, n);
    }

    bool readOftenIsCurrent() override { return kept() != nullptr; }

    std::unique_ptr<FileView> map(std::uint64_t offset, std::size_t n) override
    {
        struct stat st {};
        // Touching a mapped page past the end of the file kills the process; refuse instead.
        if (n == 0 || ::fstat(fd_, &st) != 0 || offset + n > static_cast<std::uint64_t>(st.st_size))
            return nullptr;
        identify(st);
        if (!KeptMappings::instance().local(fd_, device_))
            return nullptr;
        if (offset + n <= kKeptMapBytes && kept())
            return std::make_unique<KeptView>(kept_, static_cast<std::size_t>(offset));
        static const std::uint64_t page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
        const std::uint64_t start = offset - offset % page;
        const std::size_t skip = static_cast<std::size_t>(offset - start);
        void* base = ::mmap(nullptr, n + skip, PROT_READ, MAP_SHARED, fd_, static_cast<off_t>(start));
        if (base == MAP_FAILED)
            return nullptr;
        ::madvise(base, n + skip, MADV_SEQUENTIAL);
        return std::make_unique<MappedRange>(base, n + skip, skip);
    }

    IoResult write(std::uint64_t offset, const void* data, std::size_t n) override
    {
        IoResult r;
        const auto* p = static_cast<const char*>(data);
        while (r.bytes < n) {
            const ssize_t put = ::pwrite(fd_, p + r.bytes, n - r.bytes, static_cast<off_t>(offset + r.bytes));
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                r.error = errno;
                break;
            }
            if (put == 0) {
                r.error = ENOSPC;
                break;
            }
            r.bytes += static_cast<std::size_t>(put);
        }
        return r;
    }

    OsError size(std::uint64_t& bytes) override
    {
        struct stat st {};
        if (::fstat(fd_, &st) != 0)
            return errno;
        identify(st);
        bytes = static_cast<std::uint64_t>(st.st_size);
        return 0;
    }

    OsError truncate(std::uint64_t length) override
    {
        while (::ftruncate(fd_, static_cast<off_t>(length)) != 0) {
            if (errno != EINTR)
                return errno;
        }
        return 0;
    }

    OsError sync() override { return ::fdatasync(fd_) == 0 ? 0 : errno; }

    IoResult writeSynced(std::uint64_t offset, const void* data, std::size_t n) override
    {
        // One call that writes and syncs only this range, data and what reading it back needs.
        iovec part{const_cast<void*>(data), n};
        ssize_t put = 0;
        do
            put = ::pwritev2(fd_, &part, 1, static_cast<off_t>(offset), RWF_DSYNC);
        while (put < 0 && errno == EINTR);
        if (put == static_cast<ssize_t>(n))
            return {n, 0};
        // A kernel or file system without the flag, or a short write: write it all again and
        // sync the file.
        return BasicFile::writeSynced(offset, data, n);
    }

    OsError lock(std::uint64_t offset, std::uint64_t length, LockKind kind) override
    {
        return ofdLock(fd_, kind == LockKind::Exclusive ? F_WRLCK : F_RDLCK, offset, length);
    }

    OsError unlock(std::uint64_t offset, std::uint64_t length) override
    {
        return ofdLock(fd_, F_UNLCK, offset, length);
    }

private:
    // The file's device and inode come with every fstat made anyway (its size is asked when a
    // table is opened), so that finding its kept mapping costs no call of its own.
    void identify(const struct stat& st)
    {
        if (identified_)
            return;
        device_ = st.st_dev;
        inode_ = st.st_ino;
        identified_ = true;
    }

    // This file's kept mapping, looked for once; null where the file offers none.
    const KeptMapping* kept()
    {
        if (triedKept_)
            return kept_.get();
        triedKept_ = true;
        if (!identified_) {
            struct stat st {};
            if (::fstat(fd_, &st) != 0)
                return nullptr;
            identify(st);
        }
        if (KeptMappings::instance().local(fd_, device_))
            kept_ = KeptMappings::instance().get(fd_, device_, inode_);
        return kept_.get();
    }

    int fd_;
    bool identified_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool triedKept_ = false;
    std::shared_ptr<const KeptMapping> kept_; // this file's beginning, once read through it
};

} // namespace

Env* Env::defaultEnv()
{
    static PosixEnv* env = new PosixEnv;
    return env;
}

OsError PosixEnv::open(const std::string& path, Access access, Share share, Disposition disposition,
                       std::unique_ptr<File>& file)
{
    int flags = O_CLOEXEC | (access == Access::ReadWrite ? O_RDWR : O_RDONLY);
    if (disposition == Disposition::CreateNew)
        flags |= O_CREAT | O_EXCL;
    else if (disposition == Disposition::CreateAlways)
        flags |= O_CREAT;
    int fd;
    do {
        fd = ::open(path.c_str(), flags, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return errno;

    // An exclusive holder keeps a write lock on the share byte, shared holders read locks;
    // a file opened for reading only cannot carry a write lock and is shared at most.
    const bool exclusive = share == Share::Exclusive && access == Access::ReadWrite;
    if (const OsError e = ofdLock(fd, exclusive ? F_WRLCK : F_RDLCK, kShareByte, 1)) {
        ::close(fd);
        return e;
    }
    // Truncate only once the sharing check passed, so a refused open destroys nothing.
    if (disposition == Disposition::CreateAlways && ::ftruncate(fd, 0) != 0) {
        const OsError e = errno;
        ::close(fd);
        return e;
    }
    file = std::make_unique<PosixFile>(fd);
    return 0;
}

OsError PosixEnv::attributes(const std::string& path, FileAttributes& attributes)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    attributes.readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    attributes.hidden = false;
    attributes.directory = S_ISDIR(st.st_mode);
    attributes.size = static_cast<std::uint64_t>(st.st_size);
    return 0;
}

OsError PosixEnv::setHidden(const std::string&) { return 0; }

OsError PosixEnv::listFolder(const std::string& folder, std::vector<std::string>& names)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return errno;
    names.clear();
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(dir);
    return 0;
}

void PosixEnv::sleepMs(unsigned milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

double PosixEnv::localTimeDays()
{
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    ::localtime_r(&ts.tv_sec, &local);
    const double localSeconds = static_cast<double>(ts.tv_sec + local.tm_gmtoff) + ts.tv_nsec / 1e9;
    constexpr double kUnixEpochDays = 25569.0; // 1970-01-01 counted from 1899-12-30
    return kUnixEpochDays + localSeconds / 86400.0;
}

} // namespace fatura::engine
