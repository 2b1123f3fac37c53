#pragma once
// The store seam: every archive operation of the program behind one interface, so that the
// main window, the find dialog, the export and the overview work the same on the table files
// and on a PostgreSQL server.
//
// An invoice is known by its identity: the engine's RecordID in the table files, REC_ID on a
// server. Browse order is the store's own order: the table's primary index (ascending RecordID
// in every archive this program makes), ascending REC_ID on a server. Texts cross the seam as
// code page 1254 bytes, as the table files hold them.
//
// Every call may throw: the engine's errors, or StoreError with a Turkish text for the user.
// Callers run user actions through guarded(); nothing here shows a dialog.

#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace fatura::archive {

// A failure the user is told about in Turkish (what() is UTF-8, starting with a line break).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server could not be reached or the connection broke; the next action tries again.
class StoreUnreachable : public StoreError {
public:
    using StoreError::StoreError;
};

// A number field may be null in an archive another program wrote (the program itself always
// writes a number): std::monostate, read as 0 and kept as null when copied.
using InvoiceValue = std::variant<std::monostate, std::string, double>;

// One invoice: the values of invoiceRecordMap(), in its order. Read from a store, texts are what
// the store holds (cut to the field's size, trailing blanks dropped, null read as empty).
struct InvoiceData {
    std::int32_t id = 0;    // identity in the store; 0 for one not stored yet
    std::int32_t recId = 0; // the REC_ID field (the same as id on a server)
    std::vector<InvoiceValue> values;
    // The invoice on screen's save key (a UUID as text), the same for every save of it, so that
    // a save sent again after its outcome was lost stores it once. Empty: none. Never read back.
    std::string saveKey;
};

// The four columns of the find dialog's list.
enum class SearchField { Tarih, Sayin1, VergiDairesi, VergiHesapNo };
inline constexpr int kSearchFields = 4;
// Field names of the record, in SearchField order.
inline constexpr std::array<const char*, kSearchFields> kSearchFieldNames{"TARIH", "SAYIN1", "VDAIRESI", "VNO"};

struct InvoiceListRow {
    std::int32_t id = 0;
    std::array<std::string, kSearchFields> texts;
};

struct Listing {
    int count = 0;
    // Identities of rows 0, every, 2 * every, ... in browse order.
    std::vector<std::int32_t> marks;
};

class InvoiceStore {
public:
    virtual ~InvoiceStore() = default;

    // Which archive this is, for the window's tooltip and for messages.
    virtual QString description() const = 0;
    // Opens the archive (start-up); throws when it cannot. A store that failed to open fails
    // every later call the same way, a server store trying to connect again each time.
    virtual void open() = 0;
    virtual bool isOpen() const = 0;

    virtual int count() = 0;
    // Cheaper than count() on a server, which counts by reading.
    virtual bool isEmpty() { return count() == 0; }
    // The first invoice in browse order; 0 when there is none.
    virtual std::int32_t firstId() = 0;
    // The whole browse order in marks, every-th row, without reading the invoices.
    virtual Listing listing(int every) = 0;
    // Up to rows invoices of the list, in browse order, starting with the one whose identity is
    // fromId; the first row is another invoice (or none) when fromId was deleted.
    virtual std::vector<InvoiceListRow> listRows(std::int32_t fromId, int rows) = 0;
    // Whether the invoice with this identity is still there, without reading it whole (another
    // copy may have deleted it since the list showed it).
    virtual bool exists(std::int32_t id)
    {
        const std::vector<InvoiceListRow> rows = listRows(id, 1);
        return !rows.empty() && rows.front().id == id;
    }
    // Releases what listing and listRows hold between openings of the find dialog.
    virtual void endListing() {}
    // The find dialog is about to search its four fields one at a time.
    virtual void prepareSearch() {}
    // The first invoice in browse order whose field begins with prefix (code page 1254),
    // letters compared without regard to case, i, İ, ı and I all alike; 0 when none does.
    virtual std::int32_t locate(SearchField field, const std::string& prefix) = 0;

    // Reads the invoice with this identity; false, with invoice untouched, when it is gone.
    virtual bool load(std::int32_t id, InvoiceData& invoice) = 0;
    // Stores invoice.values as a new invoice; returns its identity. On a server, an invoice
    // with a save key already stored under that key is stored over instead.
    virtual std::int32_t storeNew(const InvoiceData& invoice) = 0;
    // Stores invoice.values over the invoice with this identity, or as a new one when that is
    // gone (under the save key, as storeNew); returns the identity stored.
    virtual std::int32_t storeOver(std::int32_t id, const InvoiceData& invoice) = 0;
    // Deletes the invoice; returns the one that takes its place in the list (the next one,
    // else the one before), 0 when the archive is empty then.
    virtual std::int32_t remove(std::int32_t id) = 0;

    // Up to count invoices in browse order after the one with identity afterId (from the
    // start when afterId is 0), for reading the whole archive in steps.
    virtual std::vector<InvoiceData> readAfter(std::int32_t afterId, int count) = 0;
};

} // namespace fatura::archive
