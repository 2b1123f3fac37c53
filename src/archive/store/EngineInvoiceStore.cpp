#include "EngineInvoiceStore.h"

#include "InvoiceRecord.h"
#include "InvoiceSchema.h"

#include <QFile>

namespace fatura::archive {

namespace {

std::int32_t currentOf(const engine::Cursor& c) { return c.hasCurrent() ? c.currentRecordId() : 0; }

} // namespace

EngineInvoiceStore::EngineInvoiceStore(std::string folder, bool readOnly)
    : folder_(std::move(folder)), readOnly_(readOnly)
{
}

QString EngineInvoiceStore::description() const
{
    return QFile::decodeName(QByteArray::fromStdString(folder_)) + QStringLiteral("fatura.dat");
}

void EngineInvoiceStore::open()
{
    engine::OpenOptions options;
    options.readOnly = readOnly_;
    table_.open(folder_, kInvoiceTableName, options);
}

bool EngineInvoiceStore::isOpen() const { return table_.isOpen(); }

int EngineInvoiceStore::count() { return int(table_.recordCount()); }

std::int32_t EngineInvoiceStore::firstId()
{
    table_.first();
    return currentOf(table_);
}

engine::Cursor& EngineInvoiceStore::reader(engine::Cursor& cursor)
{
    if (!cursor.isOpen()) {
        // Checked on the window's cursor first, so that a closed archive fails with its error.
        table_.recordCount();
        engine::OpenOptions options;
        options.readOnly = true;
        cursor.open(folder_, kInvoiceTableName, options);
    }
    return cursor;
}

Listing EngineInvoiceStore::listing(int every)
{
    engine::Cursor& c = reader(lister_);
    Listing result;
    c.first();
    if (!c.hasCurrent())
        return result;
    // Walking the index is cheap; reading a record is not, so only the marks are read.
    result.marks.push_back(c.currentRecordId());
    int rows = 1;
    for (;;) {
        const int moved = c.moveBy(every);
        rows += moved;
        if (moved < every)
            break;
        result.marks.push_back(c.currentRecordId());
    }
    result.count = rows;
    return result;
}

std::vector<InvoiceListRow> EngineInvoiceStore::listRows(std::int32_t fromId, int rows)
{
    engine::Cursor& c = reader(lister_);
    std::vector<InvoiceListRow> result;
    if (!c.gotoRecordId(fromId))
        return result;
    for (int i = 0; i < rows; ++i) {
        if (i > 0 && !c.next())
            break;
        InvoiceListRow row;
        for (int f = 0; f < kSearchFields; ++f)
            row.texts[std::size_t(f)] = c.getText(kSearchFieldNames[std::size_t(f)]);
        // After the texts: a record another copy deleted just now gives way to the next one
        // when its first field is read.
        row.id = c.currentRecordId();
        result.push_back(std::move(row));
    }
    return result;
}

void EngineInvoiceStore::endListing() { lister_.close(); }

void EngineInvoiceStore::prepareSearch()
{
    // The first search then keeps the beginnings of all four searched fields, so the first
    // keystroke in another box does not read the whole table again.
    table_.expectLocates({kSearchFieldNames.begin(), kSearchFieldNames.end()});
}

std::int32_t EngineInvoiceStore::locate(SearchField field, const std::string& prefix)
{
    if (!table_.locate(kSearchFieldNames[std::size_t(field)], prefix, true, true, engine::LocateLetters::TurkishI))
        return 0;
    return table_.currentRecordId();
}

bool EngineInvoiceStore::load(std::int32_t id, InvoiceData& invoice)
{
    // The cursor's copy of its record may be older than the file: another copy of the program
    // can have changed or deleted it since. Read it again by its identity.
    if (!table_.gotoRecordId(id))
        return false;
    InvoiceData read;
    readInvoice(table_, read);
    // Deleted by another copy between finding it and reading it: the cursor has gone on to
    // the next record, which is not the one asked for.
    if (table_.currentRecordId() != id)
        return false;
    invoice = std::move(read);
    return true;
}

void EngineInvoiceStore::write(const InvoiceData& invoice)
{
    const auto map = invoiceRecordMap();
    for (std::size_t i = 0; i < map.size() && i < invoice.values.size(); ++i) {
        if (const auto* text = std::get_if<std::string>(&invoice.values[i]))
            table_.setText(map[i].field, *text);
        else if (const auto* number = std::get_if<double>(&invoice.values[i]))
            table_.setNumber(map[i].field, *number);
        else
            table_.setNull(map[i].field);
    }
}

void EngineInvoiceStore::post(const InvoiceData& invoice)
{
    try {
        write(invoice);
        table_.post();
    } catch (...) {
        // No half-written record may stay pending for the next move to post.
        table_.cancel();
        throw;
    }
}

std::int32_t EngineInvoiceStore::storeNew(const InvoiceData& invoice)
{
    table_.append();
    post(invoice);
    return table_.currentRecordId();
}

std::int32_t EngineInvoiceStore::storeOver(std::int32_t id, const InvoiceData& invoice)
{
    // Deleted since, here or by another copy: what is on screen becomes a new record instead
    // of being lost.
    if (id != 0 && table_.gotoRecordId(id))
        table_.edit();
    else
        table_.append();
    post(invoice);
    return table_.currentRecordId();
}

std::int32_t EngineInvoiceStore::remove(std::int32_t id)
{
    if (!table_.gotoRecordId(id)) {
        // Gone already: the list stands on its neighbour as the engine would have left it.
        if (!table_.hasCurrent())
            table_.first();
        return currentOf(table_);
    }
    table_.deleteRecord();
    return currentOf(table_);
}

std::vector<InvoiceData> EngineInvoiceStore::readAfter(std::int32_t afterId, int count)
{
    engine::Cursor& c = reader(walker_);
    std::vector<InvoiceData> result;
    bool more = false;
    if (afterId == 0) {
        c.first();
        more = c.hasCurrent();
    } else {
        if (currentOf(c) != afterId && !c.gotoRecordId(afterId))
            throw StoreError(
                "\r\nARŞİV OKUNURKEN SON OKUNAN FATURA BAŞKA BİR KOPYADA SİLİNDİ.\r\n\r\nİşlemi yeniden başlatın.");
        more = c.next();
    }
    for (int i = 0; more && i < count; ++i) {
        InvoiceData invoice;
        readInvoice(c, invoice);
        invoice.id = c.currentRecordId();
        result.push_back(std::move(invoice));
        if (i + 1 < count)
            more = c.next();
    }
    if (result.empty() || int(result.size()) < count)
        walker_.close();
    return result;
}

void readInvoice(const engine::Cursor& cursor, InvoiceData& invoice)
{
    invoice.values.clear();
    for (const InvoiceFieldMap& m : invoiceRecordMap()) {
        if (m.kind == InvoiceFieldKind::Text)
            invoice.values.emplace_back(cursor.getText(m.field));
        else if (cursor.isNull(m.field))
            invoice.values.emplace_back(std::monostate());
        else
            invoice.values.emplace_back(cursor.getNumber(m.field));
    }
    invoice.id = cursor.currentRecordId();
    invoice.recId = std::int32_t(cursor.getNumber("REC_ID"));
}

} // namespace fatura::archive
