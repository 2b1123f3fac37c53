#pragma once
// The archive in a PostgreSQL database: table fatura with the fields of the invoice record,
// REC_ID handed out by the server, browse order by REC_ID.
//
// Schema (created when missing, in one transaction, by whichever copy comes first):
//   fatura_surum (surum integer)     one row: the schema's version, kSchemaVersion
//   fatura (rec_id integer identity primary key, kayit_anahtari uuid (the save key, with a
//           unique index; version 2 on, null for invoices stored before),
//           tarih varchar(20), sayin1..3 varchar(75), vdairesi varchar(35), vno varchar(30),
//           m1..m8 float8, c1 varchar(20), c2..c8 varchar(50), f1..f8, t1..t8, yekun, kdv,
//           toplam float8, yanliz varchar(150), b1..b8 varchar(10),
//           ara_tarih, ara_sayin1, ara_vdairesi, ara_vno text generated from the four searched
//           fields with the letters folded as the find dialog compares them)
//   one text_pattern_ops index on each ara_ column, so a prefix search walks an index.
// A version-1 schema (without kayit_anahtari) is brought to version 2 when opened, under the
// same lock as the creation. A new invoice, or one stored over another till's delete, is one
// INSERT ... ON CONFLICT (kayit_anahtari) DO UPDATE: sent again under the same save key after
// its reply was lost, it stores over the invoice the first one stored.
// Numbers are float8, the double the table files hold; the server writes them back exactly.
// Texts are kept as the table files keep them (cut to the field's size, trailing blanks
// dropped, empty as null) and must be code page 1254 characters: a text another writer put in
// that the code page cannot hold is refused on loading, with the invoice on screen untouched.

#include "InvoiceStore.h"
#include "PgConnection.h"

#include <string>
#include <vector>

namespace fatura::archive {

class PgInvoiceStore final : public InvoiceStore {
public:
    static constexpr int kSchemaVersion = 2;

    explicit PgInvoiceStore(std::string conninfo);

    QString description() const override;
    void open() override;
    bool isOpen() const override;

    int count() override;
    bool isEmpty() override;
    std::int32_t firstId() override;
    Listing listing(int every) override;
    std::vector<InvoiceListRow> listRows(std::int32_t fromId, int rows) override;
    std::int32_t locate(SearchField field, const std::string& prefix) override;
    bool load(std::int32_t id, InvoiceData& invoice) override;
    std::int32_t storeNew(const InvoiceData& invoice) override;
    std::int32_t storeOver(std::int32_t id, const InvoiceData& invoice) override;
    std::int32_t remove(std::int32_t id) override;
    std::vector<InvoiceData> readAfter(std::int32_t afterId, int count) override;

    PgConnection& connection() { return db_; }

    // tablo pg-import, inside the caller's transaction, by COPY: startImport, importBatch for
    // each part of the invoices, endImport (or abortImport when the import cannot go on, before
    // the rollback). keepIds: REC_IDs kept, the next one the server hands out following the
    // highest, and an invoice without one given a new one; else every invoice gets a new one.
    void startImport(bool keepIds);
    void importBatch(const std::vector<InvoiceData>& invoices);
    void endImport();
    void abortImport() noexcept;

private:
    // Writes invoices with their REC_IDs kept (a recId of 0 gets one from the server).
    void insertKeepingIds(const std::vector<InvoiceData>& invoices);
    // After such inserts: the next REC_ID the server hands out follows the highest.
    void followHighestId();
    // Connects when needed and makes sure the schema is there and this program's.
    void ready();
    void createSchema();
    // Brings a schema of an older version to this one, under the lock createSchema takes.
    void migrate();
    // complete: both tables are there.
    void checkSchema(bool complete);
    // Reads run twice when the connection turned out to have broken since the last call: the
    // first try only finds that out.
    template <class Read>
    auto reading(Read read);
    // A write: tried again the same way when again (it is safe to send twice), else sent once.
    template <class Write>
    auto writing(bool again, Write write);

    PgConnection db_;
    bool opened_ = false;
    bool importKeepsIds_ = false;
    std::vector<InvoiceData> withoutId_; // an import's invoices without a REC_ID
};

// Code page 1254 text as UTF-8 and back; the five bytes the code page leaves undefined are the
// control characters of the same number, both ways. fromUtf8 returns false at the first
// character the code page cannot hold (strict) or puts '?' for it.
std::string cp1254ToUtf8(std::string_view text);
bool utf8ToCp1254(std::string_view utf8, std::string& out, bool strict);
// A text as the table files would keep it in a field of this size.
std::string fieldText(std::string_view text, std::size_t size);

} // namespace fatura::archive
