/*
 * Table model over an InvoiceStore's listing, read lazily in runs of kRun rows. list() takes the
 * row count and the marks, the identity at the first row of each run; run() reads a run's rows on
 * demand and caches the most recently used ones. Each read is checked against the marks, and a
 * mismatch queues staleListing. attach, reload and detach wrap list() in a model reset. rowOf and
 * rowAfter map identities back to rows by binary search over the marks.
 */
#include "InvoiceListModel.h"

#include "CodePage.h"
#include "Platform.h"

#include <QApplication>
#include <QMetaObject>

#include <algorithm>

namespace fatura::archive {

namespace {

// Once a seventeenth run is read, the least recently used one is dropped.
constexpr std::size_t kRunsKept = 16;

} // namespace

InvoiceListModel::InvoiceListModel(QObject* parent) : QAbstractTableModel(parent) {}

void InvoiceListModel::attach(InvoiceStore& store)
{
    beginResetModel();
    store_ = &store;
    try {
        list();
    } catch (...) {
        store_ = nullptr;
        list();
        endResetModel();
        throw;
    }
    endResetModel();
}

void InvoiceListModel::detach()
{
    beginResetModel();
    if (store_)
        store_->endListing();
    store_ = nullptr;
    list();
    endResetModel();
}

void InvoiceListModel::reload()
{
    beginResetModel();
    try {
        list();
    } catch (...) {
        // After a failed reload the model shows no rows, but store_ stays set so a later reload
        // can try again.
        count_ = 0;
        endResetModel();
        throw;
    }
    endResetModel();
}

void InvoiceListModel::list()
{
    count_ = 0;
    ascending_ = true;
    marks_.clear();
    all_.clear();
    runs_.clear();
    rowsRead_ = 0;
    reported_ = false;
    if (!store_)
        return;
    Listing listing = store_->listing(kRun);
    count_ = listing.count;
    marks_ = std::move(listing.marks);
    // Ascending marks are what let rowOf and rowAfter binary-search them.
    ascending_ = std::is_sorted(marks_.begin(), marks_.end());
    if (!ascending_) {
        // Without order by identity an identity cannot be placed between two marks, so every
        // one is kept; an archive this program makes never takes this way.
        listing = store_->listing(1);
        all_ = std::move(listing.marks);
        count_ = int(all_.size());
        marks_.clear();
        // Rebuilds marks_ as every kRun-th identity so run-based code still finds each run's first
        // row.
        for (std::size_t i = 0; i < all_.size(); i += kRun)
            marks_.push_back(all_[i]);
    }
}

std::int32_t InvoiceListModel::recordIdAt(int row) const
{
    if (row < 0 || row >= count_)
        return 0;
    if (!ascending_)
        return all_[std::size_t(row)];
    // A run's first row is its mark, so it needs no read.
    if (row % kRun == 0)
        return marks_[std::size_t(row / kRun)];
    const Run& r = run(row / kRun);
    const auto at = std::size_t(row % kRun);
    // A run that failed or came back short gives 0 here.
    return at < r.ids.size() ? r.ids[at] : 0;
}

int InvoiceListModel::rowOf(std::int32_t recordId) const
{
    if (recordId == 0 || count_ == 0)
        return -1;
    if (!ascending_) {
        const auto it = std::find(all_.begin(), all_.end(), recordId);
        return it == all_.end() ? -1 : int(it - all_.begin());
    }
    // Example with runs of 100 rows and marks 5, 230, 480: id 300 gives upper_bound at 480 and
    // index 1, so the id is searched in rows 100 to 199.
    const auto mark = std::upper_bound(marks_.begin(), marks_.end(), recordId);
    if (mark == marks_.begin())
        return -1;
    const int index = int(mark - marks_.begin()) - 1;
    const Run& r = run(index);
    const auto it = std::find(r.ids.begin(), r.ids.end(), recordId);
    return it == r.ids.end() ? -1 : index * kRun + int(it - r.ids.begin());
}

int InvoiceListModel::rowAfter(std::int32_t recordId) const
{
    if (count_ == 0 || !ascending_)
        return -1;
    const auto mark = std::upper_bound(marks_.begin(), marks_.end(), recordId);
    // An identity below every mark places the row at 0.
    if (mark == marks_.begin())
        return 0;
    const int index = int(mark - marks_.begin()) - 1;
    const Run& r = run(index);
    const auto it = std::upper_bound(r.ids.begin(), r.ids.end(), recordId);
    // An identity past a run's last one gives the next run's first row, clamped to the last row.
    return std::min(index * kRun + int(it - r.ids.begin()), count_ - 1);
}

const InvoiceListModel::Run& InvoiceListModel::run(int index) const
{
    // A hit is rotated to the front, keeping the list in most recently used order.
    const auto known = std::find_if(runs_.begin(), runs_.end(), [index](const Run& r) { return r.index == index; });
    if (known != runs_.end()) {
        if (known != runs_.begin())
            std::rotate(runs_.begin(), known, known + 1);
        return runs_.front();
    }
    Run fresh;
    fresh.index = index;
    readRun(fresh);
    runs_.push_front(std::move(fresh));
    if (runs_.size() > kRunsKept)
        runs_.pop_back();
    return runs_.front();
}

void InvoiceListModel::readRun(Run& r) const
{
    // run() is reached from const paths such as data(), and queuing calls on the model needs a
    // non-const pointer.
    auto* self = const_cast<InvoiceListModel*>(this);
    const int first = r.index * kRun;
    // The last run may hold fewer than kRun rows.
    const int rows = std::min(kRun, count_ - first);
    const auto stale = [&] {
        r.failed = true;
        r.ids.clear();
        r.texts.clear();
        QMetaObject::invokeMethod(self, &InvoiceListModel::staleListing, Qt::QueuedConnection);
    };
    // Runs are read while the view paints, where an exception cannot pass; a store error is
    // shown from the event loop instead, once per listing.
    try {
        // One row beyond the run tells whether a record was added or removed inside it by
        // another copy, which shifts every row after it.
        const std::vector<InvoiceListRow> read = store_->listRows(marks_[std::size_t(r.index)], rows + 1);
        const std::size_t nextMark = std::size_t(r.index) + 1;
        // With a next mark, the extra row must be exactly that mark. For the last run, exactly
        // rows rows must come back; one more means a record was added after it.
        const bool shifted = nextMark < marks_.size()
                                 ? int(read.size()) != rows + 1 || read[std::size_t(rows)].id != marks_[nextMark]
                                 : int(read.size()) != rows;
        // The first row read must be the mark itself, or records before it changed.
        if (read.empty() || read.front().id != marks_[std::size_t(r.index)] || shifted)
            return stale();
        for (int i = 0; i < rows; ++i) {
            const InvoiceListRow& row = read[std::size_t(i)];
            std::array<QString, kColumns> texts;
            for (int c = 0; c < kColumns; ++c)
                texts[std::size_t(c)] = fromCp1254(row.texts[std::size_t(c)]);
            r.ids.push_back(row.id);
            r.texts.push_back(std::move(texts));
            ++rowsRead_;
        }
    } catch (const std::exception& e) {
        r.failed = true;
        r.ids.clear();
        r.texts.clear();
        // Only the first failure of a listing is shown; list() re-arms reported_.
        if (!reported_) {
            reported_ = true;
            const QString text = errorText(e);
            QMetaObject::invokeMethod(
                self, [text] { showStandardError(QApplication::activeWindow(), text); }, Qt::QueuedConnection);
        }
    }
}

int InvoiceListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int InvoiceListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

QVariant InvoiceListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count_)
        return {};
    const Run& r = run(index.row() / kRun);
    const auto at = std::size_t(index.row() % kRun);
    // Rows of a failed or short run show blank.
    if (at >= r.texts.size())
        return {};
    return r.texts[at][std::size_t(index.column())];
}

QVariant InvoiceListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= kColumns)
        return {};
    return QString::fromLatin1(kFields[std::size_t(section)]);
}

Qt::ItemFlags InvoiceListModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

} // namespace fatura::archive
