#pragma once
// The invoice archive as the main window uses it: the store of the program folder (the table
// files, or a PostgreSQL server named in fatura_arsiv.ini), the edit mode, the current record
// of the find dialog, and the two operations behind "KAYDET" and "BUL".
//
// The invoice on screen, once stored or loaded, is known by its identity rather than by a
// current record: the find dialog moves the current record freely, and a later save must still
// reach the invoice the user is looking at, or add it anew when it is gone.
//
// Every call may throw the store's errors; callers run them through guarded().

#include "InvoiceStore.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace fatura::engine {
class Cursor;
}

namespace fatura::archive {

class InvoiceFields;

// "BUL" chose an invoice that another copy of the program deleted after the list showed it.
inline constexpr const char* kChosenInvoiceGone =
    "\r\nSEÇİLEN FATURA BAŞKA BİR KOPYADA SİLİNDİ.\r\n\r\nEkrandaki fatura değiştirilmedi.";

class InvoiceArchive {
public:
    static constexpr char kNew = 'Y';
    static constexpr char kStored = 'D';

    explicit InvoiceArchive(InvoiceFields& fields);
    ~InvoiceArchive();

    // Opens the archive of programFolder (start-up). A failure with the table files leaves the
    // table closed, and every later operation fails with the closed-dataset error under the
    // name tfatura; with a server, every later operation tries to connect again.
    void open(const QString& programFolder);
    InvoiceStore& store() { return *store_; }
    // True when the archive is on a PostgreSQL server rather than in table files.
    bool onServer() const { return onServer_; }
    // The folder the table files were opened in, as the engine takes it; empty before a good
    // open and for an archive on a server.
    const std::string& folder() const { return folder_; }
    // The table files' cursor tfatura, for tests that look beneath the store; throws for an
    // archive on a server.
    engine::Cursor& table();

    char editMode() const { return mode_; }
    // The form was cleared for a new invoice: its first save gets a new save key.
    void setEditModeNew()
    {
        mode_ = kNew;
        saveKey_.clear();
    }
    // The identity of the invoice loaded or last stored; 0 before the first.
    std::int32_t storedRecordId() const { return stored_; }
    // The record the find dialog stands on, which "BUL" loads; 0 for none.
    std::int32_t currentId() const { return current_; }
    void setCurrentId(std::int32_t id) { current_ = id; }

    // "KAYDET". parent carries the message boxes.
    void save(QWidget* parent);

    // "BUL": chooseRecord shows the find dialog modally and tells whether the user chose the
    // current record. A chosen invoice deleted meanwhile is not loaded: StoreError with
    // kChosenInvoiceGone.
    void find(QWidget* parent, const std::function<bool()>& chooseRecord);

private:
    // Puts the invoice with this id on the invoice page; false, with the page untouched, when
    // it was deleted meanwhile.
    bool loadRecord(std::int32_t id);

    InvoiceFields& fields_;
    std::unique_ptr<InvoiceStore> store_;
    std::string folder_;
    bool onServer_ = false;
    char mode_ = kNew;
    std::int32_t stored_ = 0;
    std::int32_t current_ = 0;
    // The save key of the invoice on screen: made at its first save, kept while it stays on
    // screen (a save whose reply was lost is sent again under it), dropped with a new or a
    // loaded invoice.
    std::string saveKey_;
};

} // namespace fatura::archive
