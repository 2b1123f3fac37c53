#include "InvoiceArchive.h"

#include "ArchiveChoice.h"
#include "CodePage.h"
#include "EngineInvoiceStore.h"
#include "InvoiceFields.h"
#include "InvoiceRecord.h"
#include "Platform.h"

#include <QFile>
#include <QUuid>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace fatura::archive {

namespace {

QString controlName(const InvoiceFieldMap& m)
{
    return QString::fromLatin1(m.control.data(), qsizetype(m.control.size()));
}

// Blanks and control characters at either end do not make a date.
bool isBlank(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0x20; });
}

} // namespace

InvoiceArchive::InvoiceArchive(InvoiceFields& fields)
    : fields_(fields), store_(std::make_unique<EngineInvoiceStore>(std::string()))
{
}

InvoiceArchive::~InvoiceArchive() = default;

void InvoiceArchive::open(const QString& programFolder)
{
    folder_.clear();
    current_ = 0;
    store_ = makeStore(programFolder);
    onServer_ = dynamic_cast<EngineInvoiceStore*>(store_.get()) == nullptr;
    store_->open();
    if (!onServer_)
        folder_ = QFile::encodeName(programFolder).toStdString();
}

engine::Cursor& InvoiceArchive::table()
{
    auto* files = dynamic_cast<EngineInvoiceStore*>(store_.get());
    if (!files)
        throw std::logic_error("the archive is not in table files");
    return files->table();
}

void InvoiceArchive::save(QWidget* parent)
{
    fields_.focusDate();
    if (isBlank(fields_.text(QStringLiteral("TARIH")))) {
        platform().boxes->warn(parent, QStringLiteral("\r\nFATURA TARİHİNİ GİRMEK ZORUNDASINIZ."));
        fields_.focusDate();
        return;
    }
    InvoiceData invoice;
    for (const InvoiceFieldMap& m : invoiceRecordMap()) {
        const QString control = controlName(m);
        if (m.kind == InvoiceFieldKind::Text)
            invoice.values.emplace_back(toCp1254(fields_.text(control), m.control));
        else
            invoice.values.emplace_back(double(fields_.number(control)));
    }
    if (saveKey_.empty())
        saveKey_ = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    invoice.saveKey = saveKey_;
    // The invoice loaded or stored last may have been deleted since, here or by another copy
    // of the program: then the store keeps what is on screen as a new record.
    const std::int32_t id = mode_ == kStored ? store_->storeOver(stored_, invoice) : store_->storeNew(invoice);
    stored_ = id;
    current_ = id;
    mode_ = kStored;
}

void InvoiceArchive::find(QWidget* parent, const std::function<bool()>& chooseRecord)
{
    if (store_->isEmpty()) {
        platform().boxes->warn(parent, QStringLiteral("\r\nKAYITLI FATURA YOK."));
        return;
    }
    if (!chooseRecord() || current_ == 0)
        return;
    // Another copy of the program can have changed or deleted the invoice since the list showed
    // it: it is read again by its identity, and nothing is loaded when it is gone.
    const std::int32_t chosen = current_;
    if (!loadRecord(chosen))
        // The page keeps its invoice; the next opening of the list stands on the one that took
        // the deleted one's place.
        throw StoreError(kChosenInvoiceGone);
    stored_ = chosen;
    mode_ = kStored;
    saveKey_.clear();
}

bool InvoiceArchive::loadRecord(std::int32_t id)
{
    // Everything is read and checked before the page is touched, so that a field that cannot
    // be read leaves the invoice on screen whole.
    InvoiceData invoice;
    if (!store_->load(id, invoice))
        return false;
    const auto map = invoiceRecordMap();
    for (std::size_t i = 0; i < map.size(); ++i)
        if (const double* number = std::get_if<double>(&invoice.values[i]); number && !std::isfinite(*number))
            // A number field refuses such a value; the page would be left half loaded.
            throw std::domain_error("Field '" + std::string(map[i].field) + "' holds no finite number");
    for (std::size_t i = 0; i < map.size(); ++i) {
        const InvoiceValue& v = invoice.values[i];
        if (map[i].kind == InvoiceFieldKind::Text) {
            const auto* text = std::get_if<std::string>(&v);
            fields_.setText(controlName(map[i]), text ? fromCp1254(*text) : QString());
        } else {
            const auto* number = std::get_if<double>(&v);
            fields_.setNumber(controlName(map[i]), number ? *number : 0.0);
        }
    }
    return true;
}

} // namespace fatura::archive
