/*
 * Builds the find dialog's widgets and keeps the list's selection and the archive's current record
 * in step. Typing in a search box locates an invoice through the store and makes it current, and
 * followTable then moves the list onto that record. Clicking a row goes the other way through
 * rowChosen, and following_ keeps the two directions from feeding each other. Each showing
 * attaches the model and each hiding detaches it. A delete, or an invoice removed by another copy,
 * reloads the list before it follows the table again. The buttons set or clear goToRecord_ before
 * closing, and chooseRecord returns that flag once exec ends.
 */
#include "Tfatura_bul.h"

#include "CodePage.h"
#include "InvoiceArchive.h"
#include "InvoiceListModel.h"
#include "Platform.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTableView>

#include <algorithm>
#include <string>
#include <vector>

namespace fatura::archive {

namespace {

constexpr QRgb kSearchBoxColour = 0xEAE7D5; // 234, 231, 213

// Each entry's position is the box index that search turns into SearchField(box), so reordering
// entries changes which field a box searches.
struct BoxSpec {
    const char* name;
    const char* field;
    int left, width;
};
constexpr BoxSpec kSearchBoxes[Tfatura_bul::kBoxes] = {
    {"S1", "TARIH", 8, 77}, {"S2", "SAYIN1", 87, 174}, {"S3", "VDAIRESI", 263, 99}, {"S4", "VNO", 364, 99}};

// The order of kButtons is also the order of buttons_ and the order used in the tab chain, so
// FATURA SİL comes last in tab order although its left edge puts it third on screen.
struct ButtonSpec {
    const char* caption;
    int left, width;
};
// In tab order.
constexpr ButtonSpec kButtons[] = {
    {"KAYDA GİT", 8, 75}, {"YENİ SORGU", 88, 84}, {"ÇIKIŞ", 408, 75}, {"FATURA SİL", 184, 75}};

// The focus rule widens the border to 2px so that keyboard focus shows while tabbing across the
// buttons.
constexpr const char* kButtonStyle =
    "QPushButton { background-color: rgb(244, 244, 240); border: 1px solid rgb(0, 60, 116); border-radius: 3px; }"
    "QPushButton:hover { background-color: rgb(255, 240, 207); border-color: rgb(229, 151, 0); }"
    "QPushButton:pressed { background-color: rgb(226, 226, 218); }"
    "QPushButton:focus { border-width: 2px; }";

// Captions are stored as UTF-8 literals; button() compares widget texts against strings built the
// same way, so a caption here and its lookup in the constructor must be spelt identically or
// button() returns nullptr.
QString caption(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

// The customized flags keep the title, system menu and close box but no minimize or maximize
// buttons; together with setFixedSize the dialog cannot be resized.
Tfatura_bul::Tfatura_bul(InvoiceArchive& archive, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      archive_(archive)
{
    setObjectName(QStringLiteral("fatura_bul"));
    setWindowTitle(QStringLiteral("FATURA BUL"));
    // Every child is placed by absolute setGeometry against this 491 by 404 area; there is no
    // layout manager.
    setFixedSize(491, 404);
    setModal(true);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    setFont(font);

    for (int i = 0; i < kBoxes; ++i) {
        auto* box = new QLineEdit(this);
        box->setObjectName(QString::fromLatin1(kSearchBoxes[i].name));
        box->setGeometry(kSearchBoxes[i].left, 8, kSearchBoxes[i].width, 21);
        QPalette pal = box->palette();
        pal.setColor(QPalette::Base, QColor::fromRgb(kSearchBoxColour));
        box->setPalette(pal);
        boxes_[i] = box;
        // textChanged also fires for clear(), so newQuery runs search once for each box that held
        // text, and each of those runs makes the first invoice current.
        connectGuarded(box, &QLineEdit::textChanged, this, [this, i] { search(i); });
    }

    model_ = new InvoiceListModel(this);
    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("LISTE"));
    list_->setGeometry(8, 32, 473, 321);
    list_->setModel(model_);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With tab navigation off, Tab leaves the list for the next widget in the chain set below
    // instead of moving between cells.
    list_->setTabKeyNavigation(false);
    list_->setShowGrid(true);
    list_->setWordWrap(false);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setCornerButtonEnabled(false);
    list_->verticalHeader()->hide();
    // Fixed rows keep the header from measuring hundreds of thousands of them.
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list_->verticalHeader()->setDefaultSectionSize(17);
    list_->horizontalHeader()->setHighlightSections(false);
    list_->horizontalHeader()->setStretchLastSection(false);
    for (int c = 0; c < InvoiceListModel::kColumns; ++c)
        list_->setColumnWidth(c, InvoiceListModel::kWidths[std::size_t(c)]);
    // Copying the active highlight colours into the inactive group keeps the current row visibly
    // selected while the focus sits in a search box.
    QPalette listPalette = list_->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        listPalette.setColor(QPalette::Inactive, role, listPalette.color(QPalette::Active, role));
    list_->setPalette(listPalette);
    list_->installEventFilter(this);
    // currentRowChanged also fires when followTable moves the selection; rowChosen ignores those
    // changes through following_.
    connectGuarded(list_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this] { rowChosen(list_->currentIndex().row()); });
    // Only a visible dialog relists here; a hidden one is detached, and the next showEvent
    // attaches and lists afresh anyway.
    connectGuarded(model_, &InvoiceListModel::staleListing, this, [this] {
        if (isVisible()) {
            model_->reload();
            followTable();
        }
    });

    for (const ButtonSpec& spec : kButtons) {
        auto* b = new QPushButton(caption(spec.caption), this);
        b->setGeometry(spec.left, 368, spec.width, 25);
        b->setStyleSheet(QString::fromLatin1(kButtonStyle));
        buttons_.append(b);
    }
    connectGuarded(button(caption("KAYDA GİT")), &QPushButton::clicked, this, [this] { goToRecordAndClose(); });
    connectGuarded(button(caption("YENİ SORGU")), &QPushButton::clicked, this, [this] { newQuery(); });
    connectGuarded(button(caption("FATURA SİL")), &QPushButton::clicked, this, [this] { deleteAsked(); });
    connectGuarded(button(caption("ÇIKIŞ")), &QPushButton::clicked, this, [this] { exitWithoutRecord(); });

    // The tab chain runs S1 to S4, then the list, then the buttons in kButtons order.
    QWidget* order[] = {boxes_[0],   boxes_[1],   boxes_[2],   boxes_[3],  list_,
                        buttons_[0], buttons_[1], buttons_[2], buttons_[3]};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

Tfatura_bul::~Tfatura_bul() = default;

QPushButton* Tfatura_bul::button(const QString& text) const
{
    for (QPushButton* b : buttons_)
        if (b->text() == text)
            return b;
    return nullptr;
}

bool Tfatura_bul::chooseRecord()
{
    // goToRecord_ is set by goToRecordAndClose and cleared by reject before exec returns, so the
    // result reflects how this opening ended.
    exec();
    return goToRecord_;
}

void Tfatura_bul::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Adding pos() turns the gap between the two centres into a new top-left: a screen centred at
    // (960, 540), a frame centred at (300, 250) and pos (50, 50) give (710, 340).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    // The table may have changed since the last opening, here or in another copy.
    guarded(this, [this] {
        InvoiceStore& store = archive_.store();
        // Attaching first means rowCount below already counts what the table holds now, including
        // invoices added by another copy.
        model_->attach(store);
        store.prepareSearch();
        // Opened on an empty archive, there is no current record even after another copy added
        // invoices: it stands on the first, as the list's first row.
        if (archive_.currentId() == 0 && model_->rowCount() > 0)
            archive_.setCurrentId(store.firstId());
        followTable();
    });
    // Only the first opening puts the focus in S1; later openings do not move it, in keeping with
    // the boxes keeping their texts.
    if (!opened_) {
        opened_ = true;
        boxes_[0]->setFocus(Qt::OtherFocusReason);
    }
}

void Tfatura_bul::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    // The dialog is hidden rather than destroyed between uses, so this is where the listing is
    // given up.
    model_->detach();
}

void Tfatura_bul::reject()
{
    // Escape and the close box arrive here as well as ÇIKIŞ, so every way out except KAYDA GİT
    // clears the flag.
    goToRecord_ = false;
    QDialog::reject();
}

bool Tfatura_bul::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Only Ctrl+Delete is taken; returning true stops the view from seeing it, and a plain
        // Delete passes on to the view.
        if (key->key() == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
            guarded(this, [this] { deleteConfirmed(); });
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tfatura_bul::search(int box)
{
    InvoiceStore& store = archive_.store();
    const QString text = boxes_[box]->text();
    // Emptying a box, by hand or through newQuery, returns to the first invoice instead of keeping
    // the last match.
    if (text.isEmpty()) {
        archive_.setCurrentId(store.firstId());
    } else {
        std::string bytes;
        // A character the code page lacks is in no stored text: nothing can match.
        if (!tryCp1254(text, bytes))
            return;
        // Turkish letters: "istanbul" finds İSTANBUL and "ışık" finds IŞIK, as a user expects.
        const std::int32_t found = store.locate(SearchField(box), bytes);
        // No match leaves the current record and the selection where the previous keystroke put
        // them.
        if (found == 0)
            return;
        archive_.setCurrentId(found);
    }
    followTable();
}

void Tfatura_bul::goToRecordAndClose()
{
    // On an empty archive there is nothing to load, so the dialog stays open and the flag is
    // untouched.
    if (archive_.store().isEmpty())
        return;
    goToRecord_ = true;
    accept();
}

void Tfatura_bul::newQuery()
{
    for (QLineEdit* box : boxes_)
        box->clear();
    boxes_[0]->setFocus(Qt::OtherFocusReason);
}

// The button asks through askWarning and Ctrl+Delete through confirm; both stop on an empty
// archive and both delete only on Yes.
void Tfatura_bul::deleteAsked()
{
    if (archive_.store().isEmpty())
        return;
    if (platform().boxes->askWarning(this, QStringLiteral("\r\nAKTİF FATURA SİLİNECEK.\r\n\r\nDEVAM EDİLSİN Mİ?"))
        == MessageBoxes::Answer::Yes)
        deleteCurrent();
}

void Tfatura_bul::deleteConfirmed()
{
    if (archive_.store().isEmpty())
        return;
    if (platform().boxes->confirm(this, QStringLiteral("Delete record?")) == MessageBoxes::Answer::Yes)
        deleteCurrent();
}

void Tfatura_bul::exitWithoutRecord() { reject(); }

void Tfatura_bul::deleteCurrent()
{
    InvoiceStore& store = archive_.store();
    std::int32_t id = archive_.currentId();
    // Opened before any search, the list stands on its first row.
    if (id == 0)
        id = store.firstId();
    if (id != 0)
        archive_.setCurrentId(store.remove(id));
    // The listing's marks are stale after a delete, so the model is reloaded before followTable
    // looks the new current record up.
    model_->reload();
    followTable();
}

void Tfatura_bul::followTable(int formerRow)
{
    const std::int32_t id = archive_.currentId();
    int row = model_->rowOf(id);
    // The current record is not listed, so either the list is older than the table or the record
    // is gone.
    if (row < 0 && id != 0) {
        // Added or deleted by another copy since the list was made.
        model_->reload();
        row = model_->rowOf(id);
        if (row < 0 && !archive_.store().exists(id)) {
            // Deleted: the invoice that took its place becomes current, as after a delete here,
            // so that "KAYDA GİT" loads one that is there.
            const int count = model_->rowCount();
            // Example: formerRow 120 with 100 rows left clamps to row 99, and formerRow -1 clamps
            // to row 0; clamping is used only when rowAfter finds no row.
            row = model_->rowAfter(id);
            if (row < 0 && count > 0)
                row = std::clamp(formerRow, 0, count - 1);
            // An empty list leaves no current record at all.
            archive_.setCurrentId(row < 0 ? 0 : model_->recordIdAt(row));
        }
    }
    // following_ stays true until the method returns, early return included, so the
    // currentRowChanged caused below is not taken for a user's choice.
    const QScopedValueRollback<bool> following(following_, true);
    if (row < 0) {
        // A current record of 0, or one that still cannot be listed, leaves no row selected.
        list_->selectionModel()->clear();
        return;
    }
    const QModelIndex index = model_->index(row, 0);
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->scrollTo(index);
}

void Tfatura_bul::rowChosen(int row)
{
    // Moves made by followTable and a cleared selection (row -1) are ignored.
    if (following_ || row < 0)
        return;
    const std::int32_t id = model_->recordIdAt(row);
    // recordIdAt gives 0 for a row that cannot be read; the current record then stays as it was.
    if (id == 0)
        return;
    // Loading reads the invoice again anyway; this only asks whether it is still there.
    archive_.setCurrentId(id);
    if (archive_.store().exists(id))
        return;
    // Deleted by another copy since the list was made: once the view has done with the click,
    // the list is made again and stands on the invoice that took its place.
    QMetaObject::invokeMethod(
        this,
        [this, row] {
            guarded(this, [this, row] {
                // The dialog may have been closed between the click and this queued call; a hidden
                // dialog relists at its next opening.
                if (!isVisible())
                    return;
                model_->reload();
                // The clicked row serves as formerRow, so when no row follows the deleted identity
                // the selection stays near the place of the click.
                followTable(row);
            });
        },
        Qt::QueuedConnection);
}

} // namespace fatura::archive
