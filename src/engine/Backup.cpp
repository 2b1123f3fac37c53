#include "Backup.h"
#include "Restore.h"

#include "Cursor.h"
#include "EngineError.h"
#include "Names.h"
#include "TableTools.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace fatura::engine {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyChunk = std::size_t(1) << 20;
// The copy waits for a gap between the changes of busy tills: it asks for the table often
// (the engine's waits cut to a twentieth) and for up to about half a minute in all.
constexpr unsigned kWaitDivisor = 20;
constexpr int kLockRounds = 400;

class QuickRetries final : public EnvWrapper {
public:
    using EnvWrapper::EnvWrapper;
    void sleepMs(unsigned milliseconds) override { target().sleepMs(std::max(1u, milliseconds / kWaitDivisor)); }
};

std::string osText(OsError error) { return std::strerror(error); }

// A folder's entries reach the disk only with the folder synced: without it a rename or a new
// file may be gone after a power cut even though the files' own bytes were synced.
void syncFolder(const fs::path& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        throw BackupError("cannot open folder " + folder.string() + " to sync it: " + osText(errno));
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems (network shares, a few FUSE ones) cannot sync a folder; their renames
    // are as safe as they can be made.
    if (result != 0 && error != EINVAL && error != ENOTSUP)
        throw BackupError("cannot sync folder " + folder.string() + ": " + osText(error));
}

void copyFile(Env& env, const std::string& from, const std::string& to)
{
    std::unique_ptr<File> source;
    if (const OsError e = env.open(from, Access::ReadOnly, Share::Shared, Disposition::OpenExisting, source))
        throw BackupError("cannot open " + from + ": " + osText(e));
    std::unique_ptr<File> copy;
    if (const OsError e = env.open(to, Access::ReadWrite, Share::Exclusive, Disposition::CreateNew, copy))
        throw BackupError("cannot create " + to + ": " + osText(e));
    std::vector<unsigned char> buffer(kCopyChunk);
    for (std::uint64_t offset = 0;; offset += kCopyChunk) {
        const IoResult in = source->read(offset, buffer.data(), buffer.size());
        if (in.error)
            throw BackupError("cannot read " + from + ": " + osText(in.error));
        if (in.bytes > 0) {
            const IoResult out = copy->write(offset, buffer.data(), in.bytes);
            if (out.error || out.bytes != in.bytes)
                throw BackupError("cannot write " + to + ": " + (out.error ? osText(out.error) : "the disk is full"));
        }
        if (in.bytes < buffer.size())
            break;
    }
    if (const OsError e = copy->sync())
        throw BackupError("cannot sync " + to + ": " + osText(e));
}

bool isDayName(const std::string& entry, const std::string& prefix)
{
    if (entry.size() != prefix.size() + 10 || entry.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = 0; i < 10; ++i) {
        const char c = entry[prefix.size() + i];
        if ((i == 4 || i == 7) ? c != '-' : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

std::string uniqueSuffix()
{
    std::random_device random;
    return std::to_string(::getpid()) + "-" + std::to_string(random());
}

// Removes a folder or file of ours when the backup did not get to the end. Never copied or
// moved: a copy left behind would remove what the original still stands for.
struct RemoveUnlessKept {
    explicit RemoveUnlessKept(fs::path p) : path(std::move(p)) {}
    RemoveUnlessKept(const RemoveUnlessKept&) = delete;
    RemoveUnlessKept& operator=(const RemoveUnlessKept&) = delete;
    fs::path path;
    bool keep = false;
    ~RemoveUnlessKept()
    {
        if (!keep) {
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }
};

// What a backup cut short by a crash or a power cut leaves: its hidden temporary folder, or
// the day's earlier backup moved aside. Removed once an hour old, when no backup of another
// till sharing the folder can still be writing it.
void removeLeftovers(const fs::path& root, const std::string& name)
{
    const std::string prefix = "." + name + "-";
    const auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (entry.compare(0, prefix.size(), prefix) != 0
            || (entry.find(".tmp-") == std::string::npos && entry.find(".old-") == std::string::npos))
            continue;
        std::error_code ignored;
        const auto written = fs::last_write_time(it->path(), ignored);
        if (!ignored && now - written > std::chrono::hours(1))
            fs::remove_all(it->path(), ignored);
    }
}

} // namespace

std::string backupName(const std::string& tableName, const std::string& date)
{
    return names::bareTableName(tableName) + "-" + date;
}

std::vector<std::string> listBackups(const std::string& backupRoot, const std::string& tableName)
{
    const std::string prefix = names::bareTableName(tableName) + "-";
    std::vector<std::string> days;
    std::error_code error;
    for (fs::directory_iterator it(backupRoot, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        std::error_code ignored;
        if (isDayName(entry, prefix) && it->is_directory(ignored))
            days.push_back(entry);
    }
    std::sort(days.begin(), days.end());
    return days;
}

BackupResult backupTable(const std::string& folder, const std::string& tableName, const std::string& backupRoot,
                         const std::string& date, const BackupOptions& options)
{
    Env& env = options.env ? *options.env : *Env::defaultEnv();
    const std::string name = names::bareTableName(tableName);
    if (!isDayName(name + "-" + date, name + "-"))
        throw BackupError("the date of a backup is written YYYY-MM-DD, not '" + date + "'");
    const fs::path root(backupRoot);
    std::error_code error;
    fs::create_directories(root, error);
    if (!fs::is_directory(root))
        throw BackupError("the backup folder " + root.string() + " is not a folder"
                          + (error ? " and cannot be made: " + error.message() : std::string()));

    removeLeftovers(root, name);
    const fs::path day = root / backupName(name, date);
    RemoveUnlessKept temp{root / ("." + backupName(name, date) + ".tmp-" + uniqueSuffix())};
    if (!fs::create_directory(temp.path, error))
        throw BackupError("cannot make " + temp.path.string() + ": " + (error ? error.message() : "it exists"));

    const std::string source = names::folderPath(folder);
    {
        QuickRetries quick(env);
        Cursor table;
        OpenOptions open;
        open.env = &quick;
        for (int attempt = 1;; ++attempt) {
            try {
                // Opening may have to wait for the table as well, to look at a journal that
                // a busy writer keeps filling.
                if (!table.isOpen())
                    table.open(folder, name, open);
                table.whileTableLocked([&] {
                    copyFile(env, source + name + ".dat", (temp.path / (name + ".dat")).string());
                    copyFile(env, source + name + ".idx", (temp.path / (name + ".idx")).string());
                });
                break;
            } catch (const EngineError& e) {
                if (e.code() != errc::TableLock || attempt == kLockRounds)
                    throw;
            }
        }
    }
    syncFolder(temp.path);
    const std::vector<std::string> faults = verifyTable(temp.path.string(), name, &env);
    if (!faults.empty())
        throw BackupError("the copy in " + temp.path.string() + " failed its check: " + faults.front());

    // The day's earlier backup goes aside, not away, until the new one has its name.
    RemoveUnlessKept earlier{root / ("." + backupName(name, date) + ".old-" + uniqueSuffix())};
    const bool replacing = fs::exists(day, error);
    if (replacing) {
        fs::rename(day, earlier.path, error);
        if (error)
            throw BackupError("cannot move the earlier backup " + day.string() + " aside: " + error.message());
    }
    fs::rename(temp.path, day, error);
    if (error) {
        if (replacing) {
            std::error_code ignored;
            fs::rename(earlier.path, day, ignored);
        }
        throw BackupError("cannot rename " + temp.path.string() + " to " + day.string() + ": " + error.message());
    }
    temp.keep = true;
    syncFolder(root);

    BackupResult result;
    result.folder = day.string();
    std::vector<std::string> days = listBackups(backupRoot, name);
    days.erase(std::remove(days.begin(), days.end(), day.filename().string()), days.end());
    const std::size_t others = options.keep > 1 ? std::size_t(options.keep - 1) : 0;
    for (std::size_t i = 0; i + others < days.size(); ++i) {
        fs::remove_all(root / days[i], error);
        if (error)
            throw BackupError("the backup " + day.string() + " is made, but the old backup " + (root / days[i]).string()
                              + " cannot be removed: " + error.message());
        result.removed.push_back((root / days[i]).string());
    }
    return result;
}

std::string restoreTable(const std::string& backupFolder, const std::string& folder, const std::string& tableName,
                         const std::string& stamp, Env* envIn)
{
    Env& env = envIn ? *envIn : *Env::defaultEnv();
    const std::string name = names::bareTableName(tableName);
    const fs::path backup(backupFolder);
    std::error_code error;
    if (!fs::is_regular_file(backup / (name + ".dat"), error))
        throw BackupError(backupFolder + " holds no backup: " + name + ".dat is missing");
    const std::vector<std::string> faults = verifyTable(backupFolder, name, &env);
    if (!faults.empty())
        throw BackupError("the backup " + backupFolder + " failed its check: " + faults.front());

    const fs::path target(folder);
    if (!fs::is_directory(target, error))
        throw BackupError(folder + " is not a folder");
    const std::vector<std::string> files{name + ".dat", name + ".idx"};

    // Held exclusively until the new files are in place: no copy of the program may have the
    // table open meanwhile, nor open it half moved.
    std::vector<std::unique_ptr<File>> held;
    for (const std::string& file : files) {
        const std::string path = (target / file).string();
        if (!fs::exists(target / file, error))
            continue;
        std::unique_ptr<File> f;
        const OsError e = env.open(path, Access::ReadWrite, Share::Exclusive, Disposition::OpenExisting, f);
        if (e == EAGAIN)
            throw BackupError("the archive in " + folder
                              + " is open in a program; close every copy of the program first");
        if (e)
            throw BackupError("cannot open " + path + " for the restore: " + osText(e));
        held.push_back(std::move(f));
    }

    // The backup's files first, under temporary names: a failure here leaves the table as it is.
    std::vector<std::unique_ptr<RemoveUnlessKept>> copies;
    for (const std::string& file : files) {
        copies.push_back(std::make_unique<RemoveUnlessKept>(target / ("." + file + ".restore-" + uniqueSuffix())));
        if (fs::exists(backup / file, error))
            copyFile(env, (backup / file).string(), copies.back()->path.string());
    }

    std::string aside;
    if (!held.empty()) {
        const fs::path earlier = target / (name + "-onceki-" + stamp);
        if (!fs::create_directory(earlier, error))
            throw BackupError("cannot make " + earlier.string()
                              + " for the current files: " + (error ? error.message() : "it exists"));
        for (const std::string& file : files) {
            if (!fs::exists(target / file, error))
                continue;
            fs::rename(target / file, earlier / file, error);
            if (error) {
                std::error_code ignored;
                for (const std::string& back : files)
                    if (fs::exists(earlier / back, ignored))
                        fs::rename(earlier / back, target / back, ignored);
                throw BackupError("cannot move " + (target / file).string() + " aside: " + error.message());
            }
        }
        aside = earlier.string();
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!fs::exists(copies[i]->path, error))
            continue;
        fs::rename(copies[i]->path, target / files[i], error);
        if (error)
            throw BackupError("cannot put " + files[i] + " in place: " + error.message()
                              + (aside.empty() ? std::string() : "; the earlier files are in " + aside));
        copies[i]->keep = true;
    }
    syncFolder(target);
    return aside;
}

} // namespace fatura::engine
