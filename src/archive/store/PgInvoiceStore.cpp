/*
 * Keeps the archive in a PostgreSQL table named fatura, reached through one PgConnection. Each
 * field of invoiceRecordMap() becomes a lower-case column, and four stored, case-folded search
 * columns with prefix indexes serve the find dialog. Reads go through reading(), which calls
 * ready() to connect and to check or create the schema, and runs the read once more on a fresh
 * session when a connection that had looked good turns out broken. Writes go through writing(),
 * which sends a statement again only when it stores the same thing however often it arrives: a
 * delete, or an insert carrying a save key that ON CONFLICT turns into an update. An import runs
 * startImport, importBatch any number of times, then endImport or abortImport.
 */
#include "PgInvoiceStore.h"

#include "CodePage1254.h"
#include "Cp1254.h"
#include "InvoiceRecord.h"

#include <QStringList>

#include <array>
#include <charconv>
#include <unordered_map>

namespace fatura::archive {

namespace {

// Generated columns holding each search field folded, in SearchField order; locate() matches
// prefixes against them with LIKE.
constexpr const char* kSearchColumns[kSearchFields] = {"ara_tarih", "ara_sayin1", "ara_vdairesi", "ara_vno"};
const std::string kSaveKeyColumn = "kayit_anahtari";
// Not a column: the row the shape check adds for the save key's unique index.
const std::string kUniqueKey = "(unique)";
// The unique index that ON CONFLICT in onSameKey() relies on; createSchema() and migrate() make
// it, and checkSchema() refuses a table without it.
const std::string kSaveKeyIndex = "CREATE UNIQUE INDEX fatura_kayit_anahtari ON fatura (kayit_anahtari);";

// Lowers ASCII letters only, turning a record field name such as "VDAIRESI" into its column name
// "vdairesi"; every other byte is kept as it is.
std::string lower(std::string_view name)
{
    std::string s(name);
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// The record's fields after REC_ID as columns, in record order.
const std::string& columnList()
{
    // Built once, on the first call. valueParams() and readRow() walk the same map in the same
    // order, so the column list, the bound parameters and the columns read back line up.
    static const std::string list = [] {
        std::string s;
        for (const InvoiceFieldMap& m : invoiceRecordMap())
            s += (s.empty() ? "" : ", ") + lower(m.field);
        return s;
    }();
    return list;
}

std::string placeholder(std::size_t number, InvoiceFieldKind kind)
{
    // The cast tells the server each parameter's type without a separate type array:
    // placeholder(3, Text) gives "$3::text", and a number field gives "$3::float8".
    return '$' + std::to_string(number) + (kind == InvoiceFieldKind::Text ? "::text" : "::float8");
}

// The letters as the find dialog compares them, as one translate() of the server's.
std::string foldExpression(const std::string& column)
{
    // Collects every byte from 1 to 255 that the fold table maps to another byte into two parallel
    // strings, both converted to UTF-8. translate() then maps character for character on the
    // server the way the table maps byte for byte on the client. coalesce makes a null field fold
    // to an empty text rather than to null.
    const unsigned char* fold = engine::cp1254::upperTurkishI();
    std::string from, to;
    for (int c = 1; c < 256; ++c)
        if (fold[c] != c) {
            from += cp1254ToUtf8(std::string(1, char(c)));
            to += cp1254ToUtf8(std::string(1, char(fold[c])));
        }
    return "translate(coalesce(" + column + ", ''), '" + from + "', '" + to + "')";
}

// Escapes LIKE's wildcards and its default escape character, so the prefix matches only itself,
// then appends '%'. For example, "50%_a" becomes "50\%\_a%".
std::string likePrefix(std::string_view utf8)
{
    std::string pattern;
    for (char c : utf8) {
        if (c == '\\' || c == '%' || c == '_')
            pattern += '\\';
        pattern += c;
    }
    return pattern + '%';
}

// to_chars without a precision writes the shortest text that reads back as the same double, e.g.
// "0.1"; 64 bytes hold any double.
std::string numberText(double value)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

// Makes one parameter per field of invoiceRecordMap(), in its order, and treats values missing at
// the end of invoice.values as empty texts. A text is cut as fieldText() cuts it, and an empty
// result goes as null. A number slot holding no double (null or text) goes as null.
std::vector<PgParam> valueParams(const InvoiceData& invoice)
{
    std::vector<PgParam> params;
    const auto map = invoiceRecordMap();
    for (std::size_t i = 0; i < map.size(); ++i) {
        const InvoiceValue& v = i < invoice.values.size() ? invoice.values[i] : InvoiceValue(std::string());
        if (map[i].kind == InvoiceFieldKind::Text) {
            const std::string* text = std::get_if<std::string>(&v);
            const std::string kept = fieldText(text ? *text : std::string(), map[i].size);
            params.push_back(kept.empty() ? PgParam() : PgParam(cp1254ToUtf8(kept)));
        } else {
            const double* number = std::get_if<double>(&v);
            params.push_back(number ? PgParam(numberText(*number)) : PgParam());
        }
    }
    return params;
}

// Columns from first on hold rec_id and then the record's fields.
void readRow(const PgResult& r, int row, InvoiceData& invoice)
{
    // On the server, rec_id is both the identity and the REC_ID field.
    invoice.id = std::int32_t(r.integer(row, 0));
    invoice.recId = invoice.id;
    invoice.values.clear();
    int column = 1;
    for (const InvoiceFieldMap& m : invoiceRecordMap()) {
        if (m.kind == InvoiceFieldKind::Number) {
            // A null number stays std::monostate rather than becoming 0, so storing the invoice
            // back keeps it null.
            if (r.isNull(row, column))
                invoice.values.emplace_back(std::monostate());
            else
                invoice.values.emplace_back(r.number(row, column));
            ++column;
            continue;
        }
        std::string text;
        // Strict conversion: a character with no code page 1254 byte throws instead of loading a
        // '?' that a later save would write back over the server's character.
        if (!utf8ToCp1254(r.text(row, column++), text, true))
            throw StoreError(QStringLiteral("\r\nSUNUCUDAKİ %1 NUMARALI FATURANIN %2 ALANINDA BU PROGRAMIN "
                                            "YAZAMAYACAĞI BİR KARAKTER VAR.\r\n\r\nFatura yüklenmedi; ekrandaki "
                                            "fatura değişmedi. Alanı başka bir yazılımla düzeltin.")
                                 .arg(invoice.id)
                                 .arg(QString::fromLatin1(m.field.data(), qsizetype(m.field.size())))
                                 .toStdString());
        invoice.values.emplace_back(std::move(text));
    }
}

// The end of an INSERT storing over the invoice already stored under the same save key. A
// null key (none given) never meets another.
const std::string& onSameKey()
{
    // The conflicting row gets every record field from the proposed row (EXCLUDED), while its
    // rec_id and save key stay. Each field name is compared with the first one's, so ", " goes
    // before every assignment except the first.
    static const std::string sql = [] {
        std::string s = "ON CONFLICT (" + kSaveKeyColumn + ") DO UPDATE SET ";
        for (const InvoiceFieldMap& m : invoiceRecordMap()) {
            const std::string column = lower(m.field);
            if (m.field != invoiceRecordMap().front().field)
                s += ", ";
            s += column;
            s += " = EXCLUDED.";
            s += column;
        }
        return s;
    }();
    return sql;
}

PgParam saveKeyParam(const InvoiceData& invoice)
{
    // An empty key goes as null. A unique index never treats two nulls as equal, so each keyless
    // insert adds a row.
    return invoice.saveKey.empty() ? PgParam() : PgParam(invoice.saveKey);
}

const std::string& selectInvoice()
{
    // The trailing space lets callers append their WHERE clause directly.
    static const std::string sql = "SELECT rec_id, " + columnList() + " FROM fatura ";
    return sql;
}

} // namespace

std::string cp1254ToUtf8(std::string_view text) { return engine::cp1254::toUtf8(text); }

// Walks the text's UTF-16 units, and each one the code page has becomes its byte. In strict mode
// the first missing one returns false, with out holding only the bytes before it; otherwise it
// becomes '?', and a surrogate pair counts as one character.
bool utf8ToCp1254(std::string_view utf8, std::string& out, bool strict)
{
    out.clear();
    const QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        unsigned char byte = 0;
        if (codepage::fromUnicode(text[i].unicode(), byte)) {
            out += char(byte);
            continue;
        }
        if (strict)
            return false;
        out += '?';
        // A character beyond the 16-bit plane is one character, one mark.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
    }
    return true;
}

// Cuts a text as the table files hold it: at most size bytes, ending before the first NUL, with
// trailing blanks dropped. For example, size 4 and "AB  X" give "AB".
std::string fieldText(std::string_view text, std::size_t size)
{
    text = text.substr(0, size);
    text = text.substr(0, text.find('\0'));
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return std::string(text);
}

PgInvoiceStore::PgInvoiceStore(std::string conninfo) : db_(std::move(conninfo)) {}

QString PgInvoiceStore::description() const { return QStringLiteral("PostgreSQL sunucusu: ") + db_.serverName(); }

// A connection whose status is no longer OK reads as closed until the next action reconnects
// through ready().
bool PgInvoiceStore::isOpen() const { return opened_ && db_.isConnected(); }

void PgInvoiceStore::open()
{
    opened_ = true;
    // Dropping any session first makes ready() open a new one, so the encoding and schema checks
    // always run here.
    db_.disconnect();
    ready();
}

void PgInvoiceStore::ready()
{
    // ensure() returns true only for a new session, so the checks below run once per connection,
    // not once per statement.
    if (!db_.ensure())
        return;
    try {
        const PgResult state = db_.exec(
            "SELECT to_regclass('fatura') IS NOT NULL, to_regclass('fatura_surum') IS NOT NULL, "
            "current_setting('server_encoding')");
        // The third column. Only a UTF8 or WIN1254 database is accepted; any other encoding is
        // refused before the tables are looked at.
        const QString encoding = QString::fromUtf8(state.text(0, 2));
        if (encoding != QLatin1String("UTF8") && encoding != QLatin1String("WIN1254"))
            throw StoreError(QStringLiteral("\r\nARŞİV VERİTABANININ KODLAMASI %1.\r\n\r\nSunucu: %2\r\n"
                                            "Arşiv için UTF8 kodlamalı bir veritabanı gerekir.")
                                 .arg(encoding, db_.serverName())
                                 .toStdString());
        const bool table = state.text(0, 0) == "t";
        const bool version = state.text(0, 1) == "t";
        // Neither table exists, so this is a fresh database and the schema is created. One table
        // without the other is refused by checkSchema(false).
        if (!table && !version) {
            createSchema();
            return;
        }
        checkSchema(table && version);
    } catch (...) {
        // The next action checks again, on a fresh session.
        db_.disconnect();
        throw;
    }
}

void PgInvoiceStore::createSchema()
{
    // Two tills starting on an empty database at once: the second waits and finds it made.
    db_.exec("BEGIN");
    // The lock is held to the transaction's end. A till that waited on it finds the table here
    // that the first till committed, and only checks it.
    db_.exec("SELECT pg_advisory_xact_lock(20260101)");
    if (db_.exec("SELECT to_regclass('fatura') IS NOT NULL").text(0, 0) == "t") {
        db_.exec("COMMIT");
        checkSchema(true);
        return;
    }
    // rec_id is an identity GENERATED BY DEFAULT, so the server numbers new invoices while imports
    // may still give their own. The save key is a nullable uuid, each text field a varchar of its
    // record size, each number a double, and the four search columns are stored generated texts.
    std::string sql = "CREATE TABLE fatura_surum (surum integer NOT NULL);"
                      "INSERT INTO fatura_surum VALUES ("
                      + std::to_string(kSchemaVersion)
                      + ");"
                        "CREATE TABLE fatura (rec_id integer GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, "
                      + kSaveKeyColumn + " uuid";
    for (const InvoiceFieldMap& m : invoiceRecordMap())
        sql += ", " + lower(m.field)
               + (m.kind == InvoiceFieldKind::Text ? " varchar(" + std::to_string(m.size) + ")" : " double precision");
    for (int f = 0; f < kSearchFields; ++f)
        sql += std::string(", ") + kSearchColumns[f] + " text GENERATED ALWAYS AS ("
               + foldExpression(lower(kSearchFieldNames[std::size_t(f)])) + ") STORED";
    sql += ");";
    // text_pattern_ops lets LIKE 'prefix%' use the index whatever the database's collation is.
    for (const char* column : kSearchColumns)
        sql += std::string("CREATE INDEX fatura_") + column + " ON fatura (" + column + " text_pattern_ops);";
    sql += kSaveKeyIndex;
    // run() sends all the CREATE statements in one round trip, inside the transaction begun above.
    db_.run(sql);
    db_.exec("COMMIT");
}

void PgInvoiceStore::migrate()
{
    // Under the lock the schema's creation takes: of several tills starting at once, the first
    // changes the schema, the others find it changed.
    db_.exec("BEGIN");
    db_.exec("SELECT pg_advisory_xact_lock(20260101)");
    // Only version 1 has a step. When another till has already raised the version, the transaction
    // changes nothing and just commits.
    const PgResult v = db_.exec("SELECT max(surum) FROM fatura_surum");
    if (!v.isNull(0, 0) && v.integer(0, 0) == 1)
        // Version 2: the save key, null for every invoice stored before.
        db_.run("ALTER TABLE fatura ADD COLUMN " + kSaveKeyColumn + " uuid;" + kSaveKeyIndex
                + "UPDATE fatura_surum SET surum = 2;");
    db_.exec("COMMIT");
}

void PgInvoiceStore::checkSchema(bool complete)
{
    const auto otherShape = [this](const QString& why) {
        return StoreError(
            QStringLiteral("\r\nSUNUCUDAKİ ARŞİV TABLOSU BU PROGRAMINKİ GİBİ DEĞİL.\r\n\r\nSunucu: %1\r\n%2")
                .arg(db_.serverName(), why)
                .toStdString());
    };
    if (!complete)
        throw otherShape(QStringLiteral("fatura ve fatura_surum tablolarından biri eksik."));
    const PgResult v = db_.exec("SELECT max(surum) FROM fatura_surum");
    // An empty fatura_surum gives null, read as 0 and refused below.
    const std::int64_t version = v.isNull(0, 0) ? 0 : v.integer(0, 0);
    if (version > kSchemaVersion)
        throw StoreError(
            QStringLiteral("\r\nSUNUCUDAKİ ARŞİV BU PROGRAMDAN YENİ (ŞEMA SÜRÜMÜ %1).\r\n\r\nSunucu: %2\r\n"
                           "Programın yeni sürümünü kurun; arşive dokunulmadı.")
                .arg(version)
                .arg(db_.serverName())
                .toStdString());
    if (version < 1)
        throw otherShape(QStringLiteral("fatura_surum tablosunda sürüm yok."));
    // An older schema is migrated under the lock, then its shape is checked like a current one.
    if (version < kSchemaVersion)
        migrate();
    // The save key's unique index is what keeps a save sent twice one invoice.
    const PgResult columns = db_.exec(
        "SELECT attname, format_type(atttypid, atttypmod) FROM pg_attribute "
        "WHERE attrelid = 'fatura'::regclass AND attnum > 0 AND NOT attisdropped "
        "UNION ALL SELECT '"
        + kUniqueKey + "', 'on " + kSaveKeyColumn
        + "' FROM pg_index "
          "WHERE indrelid = 'fatura'::regclass AND indisunique AND indnatts = 1 AND indpred IS NULL "
          "AND indkey[0] = (SELECT attnum FROM pg_attribute WHERE attrelid = 'fatura'::regclass "
          "AND attname = '"
        + kSaveKeyColumn + "')");
    // Maps each column name to its formatted type. A pseudo-row named "(unique)" with the type "on
    // kayit_anahtari" appears only when a single-column unique index without a predicate exists on
    // the save key. Columns the program does not expect are tolerated.
    std::unordered_map<std::string, std::string> types;
    for (int r = 0; r < columns.rows(); ++r)
        types.emplace(columns.text(r, 0), columns.text(r, 1));
    // rec_id, the save key, its unique index, the record fields and then the search columns, each
    // with the exact text format_type() gives.
    std::vector<std::pair<std::string, std::string>> expected{{"rec_id", "integer"},
                                                              {kSaveKeyColumn, "uuid"},
                                                              {kUniqueKey, "on " + kSaveKeyColumn}};
    for (const InvoiceFieldMap& m : invoiceRecordMap())
        expected.emplace_back(lower(m.field), m.kind == InvoiceFieldKind::Text
                                                  ? "character varying(" + std::to_string(m.size) + ")"
                                                  : "double precision");
    for (const char* column : kSearchColumns)
        expected.emplace_back(column, "text");
    QStringList wrong;
    for (const auto& [name, type] : expected) {
        const auto it = types.find(name);
        if (it == types.end() && name == kUniqueKey)
            wrong << QStringLiteral("kayit_anahtari alanının benzersiz dizini yok");
        else if (it == types.end())
            wrong << QString::fromStdString(name) + QStringLiteral(" alanı yok");
        else if (it->second != type)
            wrong << QStringLiteral("%1: %2 (%3 olmalı)")
                         .arg(QString::fromStdString(name), QString::fromStdString(it->second),
                              QString::fromStdString(type));
    }
    // At most five problems are shown, one per line.
    if (!wrong.isEmpty())
        throw otherShape(wrong.mid(0, 5).join(QStringLiteral("\r\n")));
}

template <class Write>
auto PgInvoiceStore::writing(bool again, Write write)
{
    // A connection that broke since the last action shows only when the statement is sent.
    // Sending it again on a new one is safe only for a statement that stores the same thing
    // however often it arrives; any other is sent once, and its failure told.
    if (again)
        return reading(write);
    // With again false, the write is sent once: a connection found broken now is thrown as
    // StoreUnreachable, and the write is not repeated.
    ready();
    return write();
}

template <class Read>
auto PgInvoiceStore::reading(Read read)
{
    // A second try is made only when the connection looked good beforehand. For example, after a
    // server restart the first exec fails, fail() drops the connection, and ready() reconnects so
    // the read runs again. A failure on a connection just made, and any StoreError, is thrown as
    // it is.
    const bool wasConnected = db_.isConnected();
    try {
        ready();
        return read();
    } catch (const StoreUnreachable&) {
        if (!wasConnected)
            throw;
    }
    ready();
    return read();
}

int PgInvoiceStore::count()
{
    return reading([this] { return int(db_.exec("SELECT count(*) FROM fatura").integer(0, 0)); });
}

bool PgInvoiceStore::isEmpty()
{
    return reading([this] { return db_.exec("SELECT NOT EXISTS (SELECT FROM fatura)").text(0, 0) == "t"; });
}

std::int32_t PgInvoiceStore::firstId()
{
    return reading(
        [this] { return std::int32_t(db_.exec("SELECT coalesce(min(rec_id), 0) FROM fatura").integer(0, 0)); });
}

Listing PgInvoiceStore::listing(int every)
{
    return reading([this, every] {
        // The identities gathered into one array and every every-th picked from it: several times
        // quicker on the server than numbering the rows with a window function.
        const PgResult r = db_.exec("SELECT a[i], cardinality(a) FROM (SELECT array_agg(rec_id ORDER BY rec_id) AS a "
                                    "FROM fatura) s, generate_series(1, cardinality(a), $1::integer) AS i ORDER BY i",
                                    {std::to_string(every)});
        Listing result;
        for (int row = 0; row < r.rows(); ++row)
            result.marks.push_back(std::int32_t(r.integer(row, 0)));
        result.count = r.rows() ? int(r.integer(0, 1)) : 0;
        return result;
    });
}

std::vector<InvoiceListRow> PgInvoiceStore::listRows(std::int32_t fromId, int rows)
{
    return reading([&] {
        // rec_id >= fromId, so a deleted fromId starts the page at the next invoice.
        const PgResult r = db_.exec("SELECT rec_id, tarih, sayin1, vdairesi, vno FROM fatura WHERE rec_id >= $1 "
                                    "ORDER BY rec_id LIMIT $2",
                                    {std::to_string(fromId), std::to_string(rows)});
        std::vector<InvoiceListRow> result(std::size_t(r.rows()));
        for (int row = 0; row < r.rows(); ++row) {
            InvoiceListRow& out = result[std::size_t(row)];
            out.id = std::int32_t(r.integer(row, 0));
            // Only shown: a character the code page lacks shows as '?', and loading refuses it.
            for (int f = 0; f < kSearchFields; ++f)
                utf8ToCp1254(r.text(row, f + 1), out.texts[std::size_t(f)], false);
        }
        return result;
    });
}

std::int32_t PgInvoiceStore::locate(SearchField field, const std::string& prefix)
{
    const auto f = std::size_t(field);
    std::size_t size = 0;
    for (const InvoiceFieldMap& m : invoiceRecordMap())
        if (m.field == kSearchFieldNames[f])
            size = m.size;
    // The prefix is cut to the field's size, which also drops its trailing blanks, and folded byte
    // by byte with the same table as the generated columns. Both sides of the LIKE are therefore
    // folded alike.
    std::string folded = fieldText(prefix, size);
    const unsigned char* fold = engine::cp1254::upperTurkishI();
    for (char& c : folded)
        c = char(fold[static_cast<unsigned char>(c)]);
    const std::string sql = std::string("SELECT rec_id FROM fatura WHERE ") + kSearchColumns[f]
                            + " LIKE $1 ORDER BY rec_id LIMIT 1";
    return reading([&] {
        const PgResult r = db_.exec(sql, {likePrefix(cp1254ToUtf8(folded))});
        return r.rows() ? std::int32_t(r.integer(0, 0)) : 0;
    });
}

bool PgInvoiceStore::load(std::int32_t id, InvoiceData& invoice)
{
    return reading([&] {
        const PgResult r = db_.exec(selectInvoice() + "WHERE rec_id = $1", {std::to_string(id)});
        if (r.rows() == 0)
            return false;
        // Read into a local copy, so invoice stays untouched when readRow() throws on a character
        // the code page lacks.
        InvoiceData read;
        readRow(r, 0, read);
        invoice = std::move(read);
        return true;
    });
}

std::int32_t PgInvoiceStore::storeNew(const InvoiceData& invoice)
{
    // The save key makes the statement safe to send again: an invoice already stored under it
    // (by a save whose reply was lost) is stored over.
    static const std::string sql = [] {
        // $1 is the save key and the fields follow from $2. The statement is prepared once per
        // connection under the name fatura_yeni.
        std::string s = "INSERT INTO fatura (" + kSaveKeyColumn + ", " + columnList() + ") VALUES ($1::uuid";
        std::size_t n = 1;
        for (const InvoiceFieldMap& m : invoiceRecordMap())
            s += ", " + placeholder(++n, m.kind);
        return s + ") " + onSameKey() + " RETURNING rec_id";
    }();
    std::vector<PgParam> params{saveKeyParam(invoice)};
    for (PgParam& p : valueParams(invoice))
        params.push_back(std::move(p));
    // A keyless insert is sent only once, because repeating it would store the invoice twice.
    return writing(!invoice.saveKey.empty(),
                   [&] { return std::int32_t(db_.execPrepared("fatura_yeni", sql, params).integer(0, 0)); });
}

std::int32_t PgInvoiceStore::storeOver(std::int32_t id, const InvoiceData& invoice)
{
    // One statement, so one short transaction: the invoice is updated where it still is and
    // inserted anew where another till deleted it meanwhile, under the save key as storeNew.
    static const std::string sql = [] {
        std::string set, values;
        // $1 is the identity and $2 the save key; the fields start at $3. The SET list and the
        // VALUES list share the same placeholders.
        std::size_t n = 2;
        for (const InvoiceFieldMap& m : invoiceRecordMap()) {
            const std::string p = placeholder(++n, m.kind);
            set += (set.empty() ? "" : ", ") + lower(m.field) + " = " + p;
            values += ", " + p;
        }
        // Trace: when id 7 is still there, u updates it and returns 7, i inserts nothing, and the
        // result is 7. When id 7 is gone, u is empty and i inserts the row, or updates the row
        // stored under the same save key, returning that rec_id.
        return "WITH u AS (UPDATE fatura SET " + set
               + " WHERE rec_id = $1::integer RETURNING rec_id), "
                 "i AS (INSERT INTO fatura ("
               + kSaveKeyColumn + ", " + columnList() + ") SELECT $2::uuid" + values
               + " WHERE NOT EXISTS (SELECT FROM u) " + onSameKey()
               + " RETURNING rec_id) "
                 "SELECT rec_id FROM u UNION ALL SELECT rec_id FROM i";
    }();
    std::vector<PgParam> params{std::to_string(id), saveKeyParam(invoice)};
    for (PgParam& p : valueParams(invoice))
        params.push_back(std::move(p));
    return writing(!invoice.saveKey.empty(),
                   [&] { return std::int32_t(db_.execPrepared("fatura_uzerine", sql, params).integer(0, 0)); });
}

std::int32_t PgInvoiceStore::remove(std::int32_t id)
{
    // Deleting twice deletes once: safe to send again.
    return writing(true, [&] {
        // The subqueries see the table as it was before the delete, so the strict comparisons
        // leave the deleted id out. Example: with ids 3, 5, 8, removing 5 gives 8, removing 8
        // gives 5, and removing the only id gives 0.
        const PgResult r = db_.exec("WITH d AS (DELETE FROM fatura WHERE rec_id = $1::integer) "
                                    "SELECT coalesce((SELECT min(rec_id) FROM fatura WHERE rec_id > $1::integer), "
                                    "(SELECT max(rec_id) FROM fatura WHERE rec_id < $1::integer), 0)",
                                    {std::to_string(id)});
        return std::int32_t(r.integer(0, 0));
    });
}

std::vector<InvoiceData> PgInvoiceStore::readAfter(std::int32_t afterId, int count)
{
    return reading([&] {
        // With afterId 0 the read starts at the lowest rec_id above 0.
        const PgResult r = db_.exec(selectInvoice() + "WHERE rec_id > $1 ORDER BY rec_id LIMIT $2",
                                    {std::to_string(afterId), std::to_string(count)});
        std::vector<InvoiceData> result(std::size_t(r.rows()));
        for (int row = 0; row < r.rows(); ++row)
            readRow(r, row, result[std::size_t(row)]);
        return result;
    });
}

void PgInvoiceStore::startImport(bool keepIds)
{
    // Connects and checks the schema before the copy starts, because a copy is never sent again.
    // With keepIds, each row starts with its rec_id.
    ready();
    importKeepsIds_ = keepIds;
    withoutId_.clear();
    db_.startCopy("COPY fatura (" + std::string(keepIds ? "rec_id, " : "") + columnList() + ") FROM STDIN");
}

void PgInvoiceStore::importBatch(const std::vector<InvoiceData>& invoices)
{
    std::string rows;
    rows.reserve(invoices.size() * 512);
    for (const InvoiceData& invoice : invoices) {
        if (importKeepsIds_) {
            // Handed one by the server after the others, whose REC_IDs it must not take.
            if (invoice.recId == 0) {
                withoutId_.push_back(invoice);
                continue;
            }
            // The REC_ID goes first, matching the COPY column list.
            rows += std::to_string(invoice.recId);
            rows += '\t';
        }
        bool first = true;
        // The values are already UTF-8 and cut to size; a null is written as COPY's \N.
        for (const PgParam& value : valueParams(invoice)) {
            if (!first)
                rows += '\t';
            first = false;
            if (!value) {
                rows += "\\N";
                continue;
            }
            // COPY's text format: the column and row separators and the escape itself escaped.
            for (const char c : *value) {
                switch (c) {
                case '\\': rows += "\\\\"; break;
                case '\t': rows += "\\t"; break;
                case '\n': rows += "\\n"; break;
                case '\r': rows += "\\r"; break;
                default: rows += c;
                }
            }
        }
        rows += '\n';
    }
    // One copyData per batch; a failed send throws StoreUnreachable through fail().
    db_.copyData(rows);
}

void PgInvoiceStore::endImport()
{
    db_.endCopy();
    // Moves the identity past the highest imported REC_ID before the invoices held aside are given
    // DEFAULT, so they cannot collide with imported ones.
    if (importKeepsIds_)
        followHighestId();
    // withoutId_ fills only when ids are kept; otherwise this inserts nothing.
    insertKeepingIds(withoutId_);
    withoutId_.clear();
}

void PgInvoiceStore::abortImport() noexcept
{
    db_.abortCopy();
    withoutId_.clear();
}

void PgInvoiceStore::insertKeepingIds(const std::vector<InvoiceData>& invoices)
{
    ready();
    // Each row takes one parameter per field, plus one for its rec_id.
    const std::size_t fields = invoiceRecordMap().size() + 1;
    // As many rows per statement as keep the parameters well under the protocol's 65535.
    constexpr std::size_t kRows = 500;
    for (std::size_t start = 0; start < invoices.size(); start += kRows) {
        const std::size_t end = std::min(invoices.size(), start + kRows);
        std::string sql = "INSERT INTO fatura (rec_id, " + columnList() + ") OVERRIDING SYSTEM VALUE VALUES ";
        std::vector<PgParam> params;
        params.reserve((end - start) * fields);
        // n counts parameters across the whole statement. A DEFAULT row takes no number for
        // rec_id, so its fields follow straight after the previous row's.
        std::size_t n = 0;
        for (std::size_t i = start; i < end; ++i) {
            sql += i == start ? "(" : ", (";
            // No REC_ID of its own: the server hands one out.
            if (invoices[i].recId != 0) {
                sql += '$' + std::to_string(++n) + "::integer";
                params.push_back(std::to_string(invoices[i].recId));
            } else {
                sql += "DEFAULT";
            }
            for (const InvoiceFieldMap& m : invoiceRecordMap())
                sql += ", " + placeholder(++n, m.kind);
            sql += ')';
            for (PgParam& p : valueParams(invoices[i]))
                params.push_back(std::move(p));
        }
        db_.exec(sql, params);
    }
}

void PgInvoiceStore::followHighestId()
{
    // With is_called false, the next value handed out is max + 1: a highest REC_ID of 120 gives
    // 121 next, and an empty table gives 1.
    db_.exec("SELECT setval(pg_get_serial_sequence('fatura', 'rec_id'), coalesce(max(rec_id), 0) + 1, false) "
             "FROM fatura");
}

} // namespace fatura::archive
