/*
 * Wraps reads, writes and size queries on a File so that a failure, or a transfer shorter than
 * asked, throws an engine error naming the table: ReadFailed for reads and sizes, WriteFailed for
 * writes.
 */
#include "FileIo.h"

#include "EngineError.h"

namespace fatura::engine::io {

void readExact(File& file, std::uint64_t offset, void* buffer, std::size_t n, const std::string& table)
{
    if (file.read(offset, buffer, n).bytes != n)
        throw EngineError::make(errc::ReadFailed, table);
}

void readOftenExact(File& file, std::uint64_t offset, void* buffer, std::size_t n, const std::string& table)
{
    // The same all-or-nothing rule as readExact, applied to File::readOften.
    if (file.readOften(offset, buffer, n).bytes != n)
        throw EngineError::make(errc::ReadFailed, table);
}

void writeExact(File& file, std::uint64_t offset, const void* data, std::size_t n, const std::string& table)
{
    if (file.write(offset, data, n).bytes != n)
        throw EngineError::make(errc::WriteFailed, table);
}

std::uint64_t sizeOf(File& file, const std::string& table)
{
    std::uint64_t bytes = 0;
    // A failed size query counts as a read failure.
    if (file.size(bytes) != 0)
        throw EngineError::make(errc::ReadFailed, table);
    return bytes;
}

} // namespace fatura::engine::io
