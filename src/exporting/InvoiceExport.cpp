/*
 * Writes the in-range invoices of an archive table to a CSV or XLSX file. The constructor picks a
 * Sink, step() feeds it one invoice at a time and finish() closes it. Both sinks write into a
 * TempTarget, a hidden temporary file beside the target. It is synced and renamed onto the target
 * only in commit(), and its destructor unlinks it otherwise, so cancel() and any exception leave
 * the target untouched. step() sorts each record into unreadable, outside the range or exported,
 * and keeps the totals and the per-month, per-rate VAT summary that finish() rounds and hands to
 * the sink.
 */
#include "InvoiceExport.h"

#include "ArchiveReading.h"
#include "InvoiceDate.h"
#include "InvoiceSchema.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <locale.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace fatura::exporting {

// The QString becomes UTF-8 bytes through toStdString, which ExportError::message reads back with
// fromUtf8.
ExportError::ExportError(const QString& message) : std::runtime_error(message.toStdString()) {}

namespace {

// Turns a path into the form the platform shows its users, for the error messages.
QString shown(const std::string& path) { return QDir::toNativeSeparators(QString::fromStdString(path)); }

// Each of these errors is reported as a full disk, so a file-size limit or a quota reads the same
// as no space left.
bool diskFull(int error) { return error == ENOSPC || error == EFBIG || error == EDQUOT; }

// Maps an errno value to a Turkish message naming the path and throws it; the last branch keeps
// the raw number for any other error, such as EIO.
[[noreturn]] void failWith(int error, const std::string& path)
{
    if (diskFull(error))
        throw ExportError(QStringLiteral("\r\nDİSKTE YER KALMADI, DOSYA YAZILAMADI:\r\n%1").arg(shown(path)));
    if (error == EACCES || error == EPERM || error == EROFS)
        throw ExportError(QStringLiteral("\r\nBU KLASÖRE YAZMA İZNİNİZ YOK:\r\n%1").arg(shown(path)));
    if (error == ENOENT || error == ENOTDIR)
        throw ExportError(QStringLiteral("\r\nKLASÖR BULUNAMADI:\r\n%1").arg(shown(path)));
    throw ExportError(QStringLiteral("\r\nDOSYA YAZILAMADI (HATA %1):\r\n%2").arg(error).arg(shown(path)));
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // The folder part of a path: "a/b.csv" gives "a", "/b.csv" gives "/", and a bare "b.csv" gives
    // ".", so stat and open always get a folder name.
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The file under a hidden temporary name beside the target, renamed to the target only once
// everything is on the disk. Whatever has not been committed is removed.
class TempTarget {
public:
    // The target is cleaned and encoded to the file system's byte form before any check, so every
    // later path is built from these bytes.
    explicit TempTarget(const QString& target) : target_(QFile::encodeName(QDir::cleanPath(target)).toStdString())
    {
        const std::string folder = folderOf(target_);
        struct stat st {};
        // A missing parent folder, or a folder under the target's name, fails here with its own
        // message before anything is created, instead of as a failed rename at the very end.
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            throw ExportError(QStringLiteral("\r\nKLASÖR BULUNAMADI:\r\n%1").arg(shown(folder)));
        if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw ExportError(QStringLiteral("\r\nBU ADDA BİR KLASÖR VAR:\r\n%1").arg(shown(target_)));
        const std::string name = target_.substr(target_.rfind('/') == std::string::npos ? 0 : target_.rfind('/') + 1);
        // Builds the mkstemp template beside the target: "/home/x/ocak.csv" gives
        // "/home/x/.ocak.csv.XXXXXX". For a target in "/" the folder part is dropped so the path
        // does not start with "//". Staying in the same folder keeps the final rename on one file
        // system.
        std::string pattern = (folder == "/" ? std::string() : folder) + "/." + name + ".XXXXXX";
        fd_ = ::mkstemp(pattern.data());
        if (fd_ < 0)
            failWith(errno, target_);
        // temp_ is set only after mkstemp succeeds, and the destructor unlinks whatever temp_
        // names, so a failed mkstemp leaves nothing to remove.
        temp_ = pattern;
        // mkstemp makes the file for its owner alone; the export is an ordinary document.
        ::fchmod(fd_, 0644);
    }
    // Closes and removes an uncommitted temporary file; after commit() temp_ is empty and fd_ is
    // -1, so nothing is touched.
    ~TempTarget()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!temp_.empty())
            ::unlink(temp_.c_str());
    }
    TempTarget(const TempTarget&) = delete;
    TempTarget& operator=(const TempTarget&) = delete;

    int fd() const { return fd_; }
    const std::string& tempPath() const { return temp_; }
    const std::string& target() const { return target_; }
    // Used when another writer opens the file by name; commit() then reopens it for the sync.
    void closeFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Loops until every byte is written, because write may take only part of the buffer, and a
    // call cut off by a signal (EINTR) is retried. Any other error throws with the target's name
    // and leaves the temporary file for the destructor.
    void write(const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                failWith(errno, target_);
            }
            data += n;
            size -= std::size_t(n);
        }
    }

    // The data is synced and the descriptor closed, with a close error treated as a write failure,
    // before the rename. This order means the target name never points at a file whose bytes are
    // not yet on the disk.
    void commit()
    {
        if (fd_ < 0) {
            // The descriptor was closed by closeFd, so a read-only one is opened just to sync the
            // file's data.
            fd_ = ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0)
                failWith(errno, target_);
        }
        if (::fsync(fd_) != 0)
            failWith(errno, target_);
        const int closed = ::close(fd_);
        fd_ = -1;
        if (closed != 0)
            failWith(errno, target_);
        if (::rename(temp_.c_str(), target_.c_str()) != 0)
            failWith(errno, target_);
        // From here on the file has its final name, so the destructor must not unlink anything.
        temp_.clear();
        // The new name is the folder's: without this a power cut may keep the file unnamed.
        const int dir = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Syncing the folder is best effort: the file is already in place, so a failure here is
        // not reported.
        if (dir >= 0) {
            ::fsync(dir);
            ::close(dir);
        }
    }

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
};


} // namespace

// Returns the user's message for a bad range, or an empty string when the range is usable; a
// one-day range, with from equal to to, passes.
QString checkRange(const ExportRange& range)
{
    if (!range.from.isValid() || !range.to.isValid())
        return QStringLiteral("\r\nTARİH ARALIĞI GEÇERSİZ.");
    if (range.to < range.from)
        return QStringLiteral("\r\nBİTİŞ TARİHİ BAŞLANGIÇ TARİHİNDEN ÖNCE OLAMAZ.");
    return {};
}

const QStringList& invoiceColumnTitles()
{
    // Built once on first use. The CSV header and the "Faturalar" sheet both take their titles, in
    // this order, from here, so the columns the sinks write must follow it.
    static const QStringList titles = {
        QStringLiteral("Tarih"),         QStringLiteral("Kayıt No"),  QStringLiteral("Müşteri"),
        QStringLiteral("Vergi Dairesi"), QStringLiteral("Vergi No"),  QStringLiteral("Ara Toplam"),
        QStringLiteral("KDV Oranı (%)"), QStringLiteral("KDV"),       QStringLiteral("Toplam"),
        QStringLiteral("Yazıyla"),       QStringLiteral("Oran Notu"),
    };
    return titles;
}

namespace {

// The first characters on which a spreadsheet may start reading a cell as a formula.
bool formulaStart(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// A field holding the separator ';', a quote or a line break must be quoted.
bool needsQuotes(std::string_view text) { return text.find_first_of(";\"\r\n") != std::string_view::npos; }

} // namespace

// Quotes are added only when needed, and the defusing apostrophe goes inside them so it stays part
// of the field. For example, =1+2 becomes '=1+2, a;b becomes "a;b", and -5"x becomes "'-5""x" with
// the inner quote doubled. An empty field adds nothing.
void appendCsvField(std::string& out, std::string_view utf8)
{
    const bool defuse = !utf8.empty() && formulaStart(utf8.front());
    if (!needsQuotes(utf8)) {
        if (defuse)
            out.push_back('\'');
        out.append(utf8);
        return;
    }
    out.push_back('"');
    if (defuse)
        out.push_back('\'');
    for (char c : utf8) {
        if (c == '"')
            out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

// The QString form of appendCsvField; the text goes through UTF-8 and back.
QString csvField(const QString& text)
{
    std::string out;
    appendCsvField(out, text.toStdString());
    return QString::fromStdString(out);
}

// Receives the export: invoice() once per exported invoice in browse order, then finish() once
// with the rounded summary. wantsItems() tells step() whether item lines need reading at all.
class InvoiceExport::Sink {
public:
    virtual ~Sink() = default;
    virtual bool wantsItems() const = 0;
    virtual void invoice(const ExportInvoice& invoice) = 0;
    virtual void finish(const ExportSummary& summary) = 0;
};

namespace {

// Builds the CSV text in memory and writes it to the temporary file in chunks, so memory stays
// near kFlushAt whatever the number of invoices; the file is committed only in finish().
class CsvSink : public InvoiceExport::Sink {
public:
    explicit CsvSink(const QString& target) : file_(target)
    {
        // The UTF-8 byte order mark comes first, so a spreadsheet reads the Turkish letters as
        // UTF-8; fields are separated by ';'.
        buffer_ = "\xEF\xBB\xBF";
        bool firstTitle = true;
        for (const QString& title : invoiceColumnTitles()) {
            if (!firstTitle)
                buffer_.push_back(';');
            firstTitle = false;
            appendCsvField(buffer_, title.toStdString());
        }
        buffer_ += "\r\n";
    }

    bool wantsItems() const override { return false; }

    void invoice(const ExportInvoice& v) override
    {
        std::string& out = buffer_;
        const QDate& d = v.date;
        const int y = d.year(); // four digits: the dates read have years 1..9999
        // The date is built digit by digit as dd.mm.yyyy with each part zero-padded: day 5 gives
        // 05 and year 987 gives 0987.
        const char date[10] = {char('0' + d.day() / 10),   char('0' + d.day() % 10),   '.',
                               char('0' + d.month() / 10), char('0' + d.month() % 10), '.',
                               char('0' + y / 1000 % 10),  char('0' + y / 100 % 10),   char('0' + y / 10 % 10),
                               char('0' + y % 10)};
        out.append(date, 10);
        out.push_back(';');
        char number[16];
        // to_chars writes plain decimal digits whatever the locale, so no group separators appear.
        out.append(number, std::to_chars(number, number + sizeof number, v.recId).ptr);
        out.push_back(';');
        appendCsvField(out, v.customer);
        out.push_back(';');
        appendCsvField(out, v.taxOffice);
        out.push_back(';');
        appendCsvField(out, v.taxNumber);
        out.push_back(';');
        appendAmount(out, v.subtotal);
        out.push_back(';');
        // Without a rate the column is left empty rather than holding a number.
        if (v.hasRate)
            out.append(number, std::to_chars(number, number + sizeof number, v.rate).ptr);
        out.push_back(';');
        appendAmount(out, v.vat);
        out.push_back(';');
        appendAmount(out, v.total);
        out.push_back(';');
        appendCsvField(out, v.words);
        out.push_back(';');
        appendCsvField(out, v.rateNote);
        out += "\r\n";
        // Checked after each whole row, so a flush at 1 << 18 = 262144 bytes never splits a row
        // between writes.
        if (out.size() >= kFlushAt)
            flush();
    }

    // Writes what is left of the buffer, then syncs and renames; the summary is not written into
    // the CSV.
    void finish(const ExportSummary&) override
    {
        flush();
        file_.commit();
    }

private:
    void flush()
    {
        file_.write(buffer_.data(), buffer_.size());
        buffer_.clear();
    }

    static constexpr std::size_t kFlushAt = 1 << 18;
    TempTarget file_;
    std::string buffer_;
};

// libxlsxwriter prints numbers into the XML with the C library, which writes "0,7" under
// tr_TR.UTF-8: a file no spreadsheet opens. Every call into it runs under the C locale, set for
// this thread alone and only for the length of the call.
class CNumbers {
public:
    // uselocale returns the thread's previous locale, which the destructor puts back, so nested
    // CNumbers restore in the right order.
    CNumbers() : saved_(uselocale(cLocale())) {}
    ~CNumbers() { uselocale(saved_); }
    CNumbers(const CNumbers&) = delete;
    CNumbers& operator=(const CNumbers&) = delete;

private:
    static locale_t cLocale()
    {
        // Created once on first use and shared by every CNumbers.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
        return c;
    }
    locale_t saved_;
};

// Excel's last row, counted from 0.
constexpr lxw_row_t kLastRow = 1048575;

// Writes the workbook with libxlsxwriter in constant-memory mode. Invoices and their item lines
// are written as they arrive; the totals, the VAT summary and any unreadable dates follow in
// finish(). In that mode each sheet's rows must go out in increasing order, which nextRow() keeps
// by handing them out one after another. Column widths are gathered while writing and set just
// before the workbook closes.
class XlsxSink : public InvoiceExport::Sink {
public:
    explicit XlsxSink(const QString& target) : file_(target)
    {
        CNumbers c;
        // libxlsxwriter writes the file itself by name; the temporary file only holds the name.
        file_.closeFd();
        // Kept in a member because options.tmpdir points into this string's data.
        folder_ = folderOf(file_.target());
        lxw_workbook_options options{};
        // Rows go to the disk as they are written, so a hundred thousand invoices need no
        // more memory than one; the spill files sit on the target's disk, so a disk that
        // fills makes the final write fail instead of leaving a short sheet unnoticed.
        options.constant_memory = LXW_TRUE;
        options.tmpdir = folder_.data();
        book_ = workbook_new_opt(file_.tempPath().c_str(), &options);
        // Falls back to EIO so a message is still given when errno is 0.
        if (!book_)
            failWith(errno ? errno : EIO, file_.target());
        // The formats belong to the workbook and are made before any sheet, so every cell write
        // can use them.
        bold_ = workbook_add_format(book_);
        format_set_bold(bold_);
        date_ = workbook_add_format(book_);
        format_set_num_format(date_, "dd.mm.yyyy");
        month_ = workbook_add_format(book_);
        format_set_num_format(month_, "mm.yyyy");
        money_ = workbook_add_format(book_);
        format_set_num_format(money_, "#,##0.00");
        whole_ = workbook_add_format(book_);
        format_set_num_format(whole_, "0");
        boldMoney_ = workbook_add_format(book_);
        format_set_bold(boldMoney_);
        format_set_num_format(boldMoney_, "#,##0.00");

        // Sheets appear in the order they are added; the unreadable-dates sheet, added in
        // finish(), comes last.
        invoices_ = sheet("Faturalar", invoiceColumnTitles());
        items_ = sheet("Kalemler", {QStringLiteral("Tarih"), QStringLiteral("Kayıt No"), QStringLiteral("Miktar"),
                                    QStringLiteral("Birim"), QStringLiteral("Açıklama"), QStringLiteral("Birim Fiyat"),
                                    QStringLiteral("Tutar")});
        vat_ = sheet("KDV Özeti",
                     {QStringLiteral("Ay"), QStringLiteral("KDV Oranı (%)"), QStringLiteral("Fatura Sayısı"),
                      QStringLiteral("Ara Toplam"), QStringLiteral("KDV"), QStringLiteral("Toplam")});
    }

    // book_ is still set here only when finish() did not close the workbook, as on cancel. Freeing
    // it discards the unfinished book, and file_ is destroyed after this body, which removes the
    // temporary file.
    ~XlsxSink() override
    {
        CNumbers c;
        if (book_)
            lxw_workbook_free(book_);
    }

    bool wantsItems() const override { return true; }

    void invoice(const ExportInvoice& v) override
    {
        CNumbers c;
        Sheet& s = invoices_;
        const lxw_row_t row = nextRow(s);
        writeDate(s, row, 0, v.date);
        // The record number's width is its decimal length.
        writeNumber(s, row, 1, v.recId, whole_, QString::number(v.recId).size());
        writeText(s, row, 2, v.customer);
        writeText(s, row, 3, v.taxOffice);
        writeText(s, row, 4, v.taxNumber);
        writeMoney(s, row, 5, v.subtotal);
        if (v.hasRate)
            writeNumber(s, row, 6, v.rate, whole_, 3);
        writeMoney(s, row, 7, v.vat);
        writeMoney(s, row, 8, v.total);
        writeText(s, row, 9, v.words);
        writeText(s, row, 10, v.rateNote);

        // Each item line repeats its invoice's date and record number, so rows on "Kalemler" can
        // be matched to "Faturalar".
        for (const ItemLine& item : v.items) {
            Sheet& k = items_;
            const lxw_row_t r = nextRow(k);
            writeDate(k, r, 0, v.date);
            writeNumber(k, r, 1, v.recId, whole_, QString::number(v.recId).size());
            writeMoney(k, r, 2, item.quantity);
            writeText(k, r, 3, item.unit);
            writeText(k, r, 4, item.description);
            writeMoney(k, r, 5, item.price);
            writeMoney(k, r, 6, item.amount);
            // Summed as read; totalRow passes the sum through roundCents when it writes it.
            itemSum_ += item.amount;
        }
    }

    void finish(const ExportSummary& summary) override
    {
        CNumbers c;
        // The invoice totals come from the summary, already rounded in InvoiceExport::finish; the
        // item total comes from itemSum_.
        totalRow(invoices_, {{5, summary.subtotal}, {7, summary.vat}, {8, summary.total}});
        totalRow(items_, {{6, itemSum_}});

        double subtotal = 0, vat = 0, total = 0;
        // The map is ordered by year, month and rate, so rows go out month by month, with a
        // month's no-rate row (rate -1) first.
        for (const auto& [key, row] : summary.vatSummary) {
            Sheet& s = vat_;
            const lxw_row_t r = nextRow(s);
            // A month is written as its first day at midnight and shown through mm.yyyy, whose 7
            // characters set the width.
            lxw_datetime month{key.year, key.month, 1, 0, 0, 0};
            check(worksheet_write_datetime(s.sheet, r, 0, &month, month_));
            widen(s, 0, 7);
            if (key.rate >= 0)
                writeNumber(s, r, 1, key.rate, whole_, 3);
            writeNumber(s, r, 2, row.invoices, whole_, QString::number(row.invoices).size());
            writeMoney(s, r, 3, row.subtotal);
            writeMoney(s, r, 4, row.vat);
            writeMoney(s, r, 5, row.total);
            // These totals add up the rounded rows, the same values the summed cells hold.
            subtotal += row.subtotal;
            vat += row.vat;
            total += row.total;
        }
        totalRow(vat_, {{3, subtotal}, {4, vat}, {5, total}});

        // The sheet of unreadable dates exists only when there are some, and it is written whole
        // here, since every record has been read by now.
        if (!summary.unreadable.empty()) {
            Sheet unreadable = sheet("Okunamayan Tarihler",
                                     {QStringLiteral("Kayıt No"), QStringLiteral("Girilen Tarih"),
                                      QStringLiteral("Müşteri")});
            for (const UnreadableDate& u : summary.unreadable) {
                const lxw_row_t r = nextRow(unreadable);
                writeNumber(unreadable, r, 0, u.recId, whole_, QString::number(u.recId).size());
                writeText(unreadable, r, 1, u.text.toStdString());
                writeText(unreadable, r, 2, u.customer.toStdString());
            }
            widths(unreadable);
            spilled(unreadable);
        }
        widths(invoices_);
        widths(items_);
        widths(vat_);

        // Rows spilled to the disk are written with stdio, whose failures the library does not
        // look at: a disk that fills now would give a short sheet in a file said to be sound.
        for (Sheet* s : {&invoices_, &items_, &vat_})
            spilled(*s);

        // Cleared so that a value left over from an earlier call is not reported as the cause of a
        // close failure.
        errno = 0;
        const lxw_error closed = workbook_close(book_);
        book_ = nullptr; // workbook_close frees it, whatever it returns
        if (closed != LXW_NO_ERROR)
            failWith(errno ? errno : EIO, file_.target());
        // The file is synced and renamed onto the target only after the library has written and
        // closed it.
        file_.commit();
    }

private:
    // Per-sheet writing state: rows is also the next free row, and width holds the widest cell
    // seen so far in each title column, in characters.
    struct Sheet {
        lxw_worksheet* sheet = nullptr;
        lxw_row_t rows = 0; // rows written, the title row included
        std::vector<int> width;
    };

    // Adds a worksheet with a bold title row in row 0 and seeds the widths from the titles. The
    // title row is frozen so it stays in view, and data rows start at row 1.
    Sheet sheet(const char* name, const QStringList& titles)
    {
        Sheet s;
        s.sheet = workbook_add_worksheet(book_, name);
        if (!s.sheet)
            failWith(EIO, file_.target());
        s.width.assign(std::size_t(titles.size()), 0);
        for (int c = 0; c < titles.size(); ++c) {
            check(worksheet_write_string(s.sheet, 0, lxw_col_t(c), titles[c].toUtf8().constData(), bold_));
            widen(s, c, int(titles[c].size()));
        }
        worksheet_freeze_panes(s.sheet, 1, 0);
        s.rows = 1;
        return s;
    }

    // Throws a message asking for a shorter range once row 1048575 is used. The total row is
    // handed out here too, so a sheet filled to the last row fails in finish().
    lxw_row_t nextRow(Sheet& s)
    {
        if (s.rows > kLastRow)
            throw ExportError(
                QStringLiteral("\r\nSEÇİLEN ARALIK BİR EXCEL SAYFASINA SIĞMIYOR.\r\nDAHA KISA BİR ARALIK SEÇİN."));
        return s.rows++;
    }

    // Turns a library error into an ExportError carrying the library's own text, so any failed
    // cell write stops the export.
    void check(lxw_error error)
    {
        if (error != LXW_NO_ERROR)
            throw ExportError(QStringLiteral("\r\nDOSYA YAZILAMADI:\r\n%1\r\n(%2)")
                                  .arg(shown(file_.target()), QString::fromUtf8(lxw_strerror(error))));
    }

    static void widen(Sheet& s, int column, int characters)
    {
        int& w = s.width[std::size_t(column)];
        w = std::max(w, characters);
    }

    // An empty text leaves the cell blank instead of writing an empty string.
    void writeText(Sheet& s, lxw_row_t row, int column, const std::string& utf8)
    {
        if (utf8.empty())
            return;
        // A string cell is never read as a formula, whatever it begins with.
        check(worksheet_write_string(s.sheet, row, lxw_col_t(column), utf8.c_str(), nullptr));
        widen(s, column, utf8Length(utf8));
    }

    void writeNumber(Sheet& s, lxw_row_t row, int column, double value, lxw_format* format, qsizetype characters)
    {
        check(worksheet_write_number(s.sheet, row, lxw_col_t(column), value, format));
        widen(s, column, int(characters));
    }

    // The width leaves room for the group separators that #,##0.00 adds: a 10-character amount
    // text gives 10 + (10 - 4) / 3 = 12.
    void writeMoney(Sheet& s, lxw_row_t row, int column, double value)
    {
        const qsizetype digits = amountText(value).size();
        writeNumber(s, row, column, roundCents(value), money_, digits + (digits - 4) / 3);
    }

    // Written as a real date cell at midnight, shown as dd.mm.yyyy, 10 characters wide.
    void writeDate(Sheet& s, lxw_row_t row, int column, const QDate& date)
    {
        lxw_datetime d{date.year(), date.month(), date.day(), 0, 0, 0};
        check(worksheet_write_datetime(s.sheet, row, lxw_col_t(column), &d, date_));
        widen(s, column, 10);
    }

    // The SUM of each column over the data rows, with the sum computed here as the value a
    // reader sees before the spreadsheet recalculates.
    void totalRow(Sheet& s, std::initializer_list<std::pair<int, double>> sums)
    {
        // first and last are taken before nextRow adds the total row, so the formula covers only
        // data rows. With three data rows, rows is 4, and column 5 gets =SUM(F2:F4) in the total
        // row, F5.
        const lxw_row_t first = 1;
        const lxw_row_t last = s.rows - 1;
        const lxw_row_t row = nextRow(s);
        check(worksheet_write_string(s.sheet, row, 0, "TOPLAM", bold_));
        for (const auto& [column, sum] : sums) {
            // With no data rows there is no range to sum, so a plain 0 is written instead of a
            // formula.
            if (last < first) {
                check(worksheet_write_number(s.sheet, row, lxw_col_t(column), 0, boldMoney_));
                continue;
            }
            char from[32], to[32];
            lxw_rowcol_to_cell(from, first, lxw_col_t(column));
            lxw_rowcol_to_cell(to, last, lxw_col_t(column));
            const std::string formula = std::string("=SUM(") + from + ":" + to + ")";
            check(worksheet_write_formula_num(s.sheet, row, lxw_col_t(column), formula.c_str(), boldMoney_,
                                              roundCents(sum)));
            const qsizetype digits = amountText(sum).size();
            widen(s, column, int(digits + (digits - 4) / 3));
        }
    }

    // optimize_tmpfile is the sheet's spill file in constant-memory mode; a failed flush or an
    // earlier stdio error on it throws here.
    void spilled(Sheet& s)
    {
        FILE* spill = s.sheet->optimize_tmpfile;
        if (spill && (std::fflush(spill) != 0 || std::ferror(spill)))
            failWith(errno ? errno : EIO, file_.target());
    }

    // Each column is set to its widest cell plus 2, capped at 60 characters.
    void widths(Sheet& s)
    {
        for (std::size_t c = 0; c < s.width.size(); ++c)
            worksheet_set_column(s.sheet, lxw_col_t(c), lxw_col_t(c), std::min(s.width[c] + 2, 60), nullptr);
    }

    TempTarget file_;
    std::string folder_;
    lxw_workbook* book_ = nullptr;
    lxw_format* bold_ = nullptr;
    lxw_format* date_ = nullptr;
    lxw_format* month_ = nullptr;
    lxw_format* money_ = nullptr;
    lxw_format* whole_ = nullptr;
    lxw_format* boldMoney_ = nullptr;
    Sheet invoices_;
    Sheet items_;
    Sheet vat_;
    double itemSum_ = 0;
};

} // namespace


// The range and the file name are checked before the archive is opened, and the archive is opened
// before the temporary file is created; a throw at any point frees what the earlier steps made.
InvoiceExport::InvoiceExport(const std::string& folder, const ExportRange& range, ExportFormat format,
                             const QString& target, const QString& regionalFormat)
    : range_(range), dates_(regionalFormat), folder_(folder)
{
    if (const QString problem = checkRange(range); !problem.isEmpty())
        throw ExportError(problem);
    if (target.trimmed().isEmpty())
        throw ExportError(QStringLiteral("\r\nDOSYA ADI GİRİLMEDİ."));
    table_ = openArchive(folder);
    if (format == ExportFormat::Csv)
        sink_ = std::make_unique<CsvSink>(target);
    else
        sink_ = std::make_unique<XlsxSink>(target);
    // Taken before the cursor starts and used only by progress(). An empty first batch means there
    // is nothing to read, and step() returns true at once.
    count_ = std::uint32_t(table_->store->count());
    table_->start();
    atEnd_ = table_->batch.empty();
}

// After finish() the sink is already gone and the file renamed, so this removes nothing then.
InvoiceExport::~InvoiceExport() { cancel(); }

bool InvoiceExport::step(int records)
{
    // A finished or cancelled export has no sink and counts as done.
    if (!sink_)
        return true;
    const InvoiceReader& reader = table_->reader;
    const bool items = sink_->wantsItems();
    for (int i = 0; i < records && !atEnd_; ++i) {
        const archive::InvoiceData& cursor = table_->current();
        invoice_.dateText = reader.dateText(cursor);
        invoice_.date = dates_.read(invoice_.dateText);
        // A record with an unreadable date is read without items only so that its record number,
        // stored date text and customer can be listed.
        if (!invoice_.date.isValid()) {
            reader.read(cursor, invoice_, false);
            summary_.unreadable.push_back(
                {invoice_.recId, fromCp1254(invoice_.dateText), QString::fromStdString(invoice_.customer)});
        } else if (invoice_.date < range_.from || invoice_.date > range_.to) {
            ++summary_.outsideRange;
        } else {
            // Item lines are read only when the sink writes them, as XLSX does.
            reader.read(cursor, invoice_, items);
            sink_->invoice(invoice_);
            ++summary_.exported;
            summary_.itemLines += int(invoice_.items.size());
            summary_.subtotal += invoice_.subtotal;
            summary_.vat += invoice_.vat;
            summary_.total += invoice_.total;
            // Invoices without a rate share the key rate -1 for their month.
            VatSummaryRow& row = summary_.vatSummary[{invoice_.date.year(), invoice_.date.month(),
                                                      invoice_.hasRate ? invoice_.rate : -1}];
            ++row.invoices;
            row.subtotal += invoice_.subtotal;
            row.vat += invoice_.vat;
            row.total += invoice_.total;
        }
        // Every record counts, written or not, so progress covers the whole table.
        ++read_;
        atEnd_ = !table_->advance();
    }
    return atEnd_;
}

double InvoiceExport::progress() const
{
    if (atEnd_ || count_ == 0)
        return 1.0;
    // Clamped at 1 in case read_ passes count_.
    return std::min(1.0, double(read_) / double(count_));
}

void InvoiceExport::finish()
{
    // finish() needs a live sink and every record read; a second call, or one after cancel(),
    // finds no sink and throws.
    if (!sink_ || !atEnd_)
        throw std::logic_error("InvoiceExport::finish before every record was read");
    // The table is released before any writing, so its cursor is closed even if writing the file
    // fails.
    releaseTable();
    // The sums are rounded once, after every record was added, so the sink writes the same figures
    // that summary() returns.
    summary_.subtotal = roundCents(summary_.subtotal);
    summary_.vat = roundCents(summary_.vat);
    summary_.total = roundCents(summary_.total);
    for (auto& [key, row] : summary_.vatSummary) {
        row.subtotal = roundCents(row.subtotal);
        row.vat = roundCents(row.vat);
        row.total = roundCents(row.total);
    }
    try {
        sink_->finish(summary_);
    } catch (...) {
        cancel();
        throw;
    }
    // The committed sink's temporary name is already gone, so destroying it leaves the new file in
    // place.
    sink_.reset();
    finished_ = true;
}

void InvoiceExport::releaseTable() noexcept { table_.reset(); }

void InvoiceExport::cancel() noexcept
{
    // Destroying the sink removes an uncommitted temporary file; a second call, or one after
    // finish(), does nothing more.
    sink_.reset();
    table_.reset();
}

} // namespace fatura::exporting
