#pragma once
// Getting back what can be read from a damaged table: every record whose slot in the data file
// is intact, read by the slot geometry of the table's definition alone, so that a data file
// whose header or descriptors are destroyed, or whose index file is lost, still gives up its
// records.

#include "TableDefinition.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fatura::engine {

struct SalvageResult {
    std::uint32_t slotCount = 0;        // whole slots the file holds
    std::uint32_t kept = 0;             // records written into the new table
    std::uint32_t deleted = 0;          // slots marked deleted: no record to keep
    std::vector<std::uint32_t> skipped; // damaged slots, ascending
};

// Reads dataFile slot by slot as a file of the table definition describes (slot n at
// 512 + F * 768 + (n - 1) * L). A slot is a record kept when it is marked in use, holds its own
// number and its RecordHash matches its fields; any other slot that is not marked deleted is
// skipped as damaged, as is a record whose REC_ID-like unique values another kept record has.
// The records kept are written, in slot order and with every field value (auto-increment values
// such as REC_ID included), into a new table tableName in destFolder (made when missing), which
// must not hold that table yet. An empty or foreign file gives a table with no records.
// Throws EngineError or std::runtime_error when dataFile cannot be read or the new table written.
SalvageResult salvageTable(const std::string& dataFile, const TableDefinition& definition,
                           const std::string& destFolder, const std::string& tableName);

// "3, 7-9, 12": slot numbers as ranges, for a summary.
std::string slotRanges(const std::vector<std::uint32_t>& slots);

} // namespace fatura::engine
