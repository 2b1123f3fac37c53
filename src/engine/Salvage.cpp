/*
 * Rebuilds a table from a damaged data file by reading its record slots straight from a stream and
 * copying only the slots that check out into a freshly created table. salvageTable creates the
 * destination table and appends each good record through a Cursor opened without per-record
 * syncing. It then syncs the new .dat and .idx files once. Its result counts kept and deleted
 * slots and lists skipped slot numbers in rising order, which slotRanges turns into compact text.
 */
#include "Salvage.h"

#include "Cursor.h"
#include "EngineError.h"
#include "Format.h"
#include "Record.h"
#include "TableTools.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace fatura::engine {
namespace {

namespace fs = std::filesystem;
using namespace format;

void syncFile(const std::string& path)
{
    // Opened read-only just to reach fsync; the errno of whichever call failed goes into the
    // thrown message.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot sync " + path + ": " + std::strerror(error));
    }
    ::close(fd);
}

// Puts every field of the stored record into the cursor's new record as it is stored.
void copyFields(Cursor& into, const TableDefinition& definition, const RecordLayout& layout, const unsigned char* rec)
{
    for (std::size_t i = 0; i < layout.fields.size(); ++i) {
        const FieldLayout& f = layout.fields[i];
        const std::string& name = definition.fields[i].name;
        // Integer fields pass through number() as doubles.
        if (record::isNull(rec, f))
            into.setNull(name);
        else if (f.isText())
            into.setText(name, record::text(rec, f));
        else
            into.setNumber(name, record::number(rec, f));
    }
}

} // namespace

std::string slotRanges(const std::vector<std::uint32_t>& slots)
{
    std::string text;
    for (std::size_t i = 0; i < slots.size();) {
        std::size_t j = i;
        // Extends the run while numbers rise by one, so slots must come in rising order; e.g. 3,
        // 4, 5, 9 gives "3-5, 9".
        while (j + 1 < slots.size() && slots[j + 1] == slots[j] + 1)
            ++j;
        if (!text.empty())
            text += ", ";
        text += std::to_string(slots[i]);
        if (j > i)
            text += "-" + std::to_string(slots[j]);
        i = j + 1;
    }
    return text;
}

SalvageResult salvageTable(const std::string& dataFile, const TableDefinition& definition,
                           const std::string& destFolder, const std::string& tableName)
{
    const RecordLayout layout = RecordLayout::of(definition);
    // Slots start after the header and one descriptor per field of the given definition.
    const std::uint64_t first = kHeaderSize + std::uint64_t(definition.fields.size()) * kDescriptorSize;
    const std::uint32_t length = layout.length;

    std::ifstream in(dataFile, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + dataFile + ": " + std::strerror(errno));
    std::error_code error;
    const std::uint64_t size = fs::file_size(dataFile, error);
    if (error)
        throw std::runtime_error("cannot read the size of " + dataFile + ": " + error.message());

    std::error_code ignored;
    fs::create_directories(destFolder, ignored);
    createTable(destFolder, tableName, definition);

    SalvageResult result;
    // Only whole slots count, and at most kMaxSlots; e.g. 1000 bytes past first with length 40
    // give 25 slots, and a file no longer than first gives 0.
    result.slotCount = size > first ? std::uint32_t(std::min<std::uint64_t>((size - first) / length, kMaxSlots)) : 0;
    {
        Cursor into;
        OpenOptions options;
        options.sync = false; // one sync of both files at the end instead of one per record
        into.open(destFolder, tableName, options);
        RecordBytes rec(length);
        in.seekg(std::streamoff(first));
        for (std::uint32_t slot = 1; slot <= result.slotCount; ++slot) {
            if (!in.read(reinterpret_cast<char*>(rec.data()), length))
                throw std::runtime_error("cannot read slot " + std::to_string(slot) + " of " + dataFile);
            // Deleted slots are counted without checking their link or digest.
            if (rec[kSlotState] == kSlotDeleted) {
                ++result.deleted;
                continue;
            }
            const Digest digest = record::hash(rec.data(), length);
            // A slot is kept only if it is in use, links to its own number and carries the MD5 of
            // its field area.
            if (rec[kSlotState] != kSlotInUse || get<std::uint32_t>(rec.data(), kSlotLink) != slot
                || !std::equal(digest.begin(), digest.end(), rec.data() + kSlotHash)) {
                result.skipped.push_back(slot);
                continue;
            }
            into.append();
            copyFields(into, definition, layout, rec.data());
            try {
                into.post();
            } catch (const EngineError& e) {
                // A record whose key an earlier slot already took is skipped; any other engine
                // error stops the salvage.
                if (e.code() != errc::DuplicateKey)
                    throw;
                into.cancel();
                result.skipped.push_back(slot);
                continue;
            }
            ++result.kept;
        }
    }
    const std::string base = (fs::path(destFolder) / tableName).string();
    syncFile(base + ".dat");
    syncFile(base + ".idx");
    return result;
}

} // namespace fatura::engine
