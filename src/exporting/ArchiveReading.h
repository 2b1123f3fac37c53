#pragma once
// The whole archive read in steps through the store seam, for the export and the overview: the
// table files of a folder, or the server its fatura_arsiv.ini names.

#include "ExportInvoice.h"
#include "InvoiceStore.h"

#include <memory>
#include <string>
#include <vector>

namespace fatura::exporting {

struct ExportTable {
    std::unique_ptr<archive::InvoiceStore> store;
    InvoiceReader reader;
    std::vector<archive::InvoiceData> batch;
    std::size_t at = 0;

    // Invoices read from the store at once: each read is a round trip to a server.
    static constexpr int kBatch = 500;

    // Reads the first invoices; batch is empty for an empty archive.
    void start();
    // The next invoice; false at the end of the archive.
    bool advance();
    const archive::InvoiceData& current() const { return batch[at]; }
};

// Opens the archive of folder (as the engine takes it) for reading only; throws the store's
// errors.
std::unique_ptr<ExportTable> openArchive(const std::string& folder);

} // namespace fatura::exporting
