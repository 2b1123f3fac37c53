#pragma once
// The archive in the table files fatura.dat and fatura.idx of a folder: the default store,
// exactly the files and the engine's behaviour the program has always had.
//
// The window's changes go through the cursor tfatura, kept open from open() on; the find
// dialog's list and the reading of the whole archive have read-only cursors of their own, so
// that neither ever moves the other.

#include "Engine.h"
#include "InvoiceStore.h"

#include <string>

namespace fatura::archive {

class EngineInvoiceStore final : public InvoiceStore {
public:
    // folder as the engine takes it (encoded, with or without the trailing '/'). readOnly: for
    // reading only (the export, the overview); the files are never written.
    explicit EngineInvoiceStore(std::string folder, bool readOnly = false);

    QString description() const override;
    void open() override;
    bool isOpen() const override;

    int count() override;
    std::int32_t firstId() override;
    Listing listing(int every) override;
    std::vector<InvoiceListRow> listRows(std::int32_t fromId, int rows) override;
    void endListing() override;
    void prepareSearch() override;
    std::int32_t locate(SearchField field, const std::string& prefix) override;
    bool load(std::int32_t id, InvoiceData& invoice) override;
    std::int32_t storeNew(const InvoiceData& invoice) override;
    std::int32_t storeOver(std::int32_t id, const InvoiceData& invoice) override;
    std::int32_t remove(std::int32_t id) override;
    std::vector<InvoiceData> readAfter(std::int32_t afterId, int count) override;

    const std::string& folder() const { return folder_; }
    // The window's cursor, for tests that look at the engine's state beneath the store.
    engine::Cursor& table() { return table_; }

private:
    engine::Cursor& reader(engine::Cursor& cursor);
    void write(const InvoiceData& invoice);
    void post(const InvoiceData& invoice);

    std::string folder_;
    bool readOnly_ = false;
    engine::Cursor table_{"tfatura"};
    engine::Cursor lister_{"tfatura"};
    engine::Cursor walker_{"tfatura"};
};

// Reads the current record of cursor into invoice (values in record order).
void readInvoice(const engine::Cursor& cursor, InvoiceData& invoice);

} // namespace fatura::archive
