#include "ArchiveReading.h"

#include "ArchiveChoice.h"

#include <QFile>

namespace fatura::exporting {

void ExportTable::start()
{
    batch = store->readAfter(0, kBatch);
    at = 0;
}

bool ExportTable::advance()
{
    if (++at < batch.size())
        return true;
    const std::int32_t last = batch.empty() ? 0 : batch.back().id;
    batch = store->readAfter(last, kBatch);
    at = 0;
    return !batch.empty();
}

std::unique_ptr<ExportTable> openArchive(const std::string& folder)
{
    auto table = std::make_unique<ExportTable>();
    // The table files are opened for reading only, beside the window's own cursor.
    table->store = archive::makeStore(QFile::decodeName(QByteArray::fromStdString(folder)), true);
    table->store->open();
    return table;
}

} // namespace fatura::exporting
