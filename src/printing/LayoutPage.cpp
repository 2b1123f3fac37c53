/*
 * Builds page AYAR. A toolbar ticks, clears, saves, nudges and forwards requests for the sample,
 * the designer and going back. One check box per layout entry has its position text as its caption
 * and stands where that entry's field stands on the invoice page. Captions move between the boxes
 * and layout files: the settings file in the program folder, or any file the chooser names. Nudges
 * change the captions of the ticked boxes only, and nothing reaches a file until a save button is
 * pressed.
 */
#include "LayoutPage.h"

#include "FileError.h"
#include "Palette.h"
#include "Platform.h"
#include "ProfileText.h"
#include "SpinEdit.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QToolButton>

#include <algorithm>

namespace fatura {

namespace {

const QColor kToolbarColour(224, 220, 194);
const QColor kCaptionColour(192, 172, 135);
const QColor kPriceHeadColour(88, 184, 126);
const QColor kCheckBoxColour(228, 224, 201);
const QColor kNoteColour(0, 128, 0);

// Boxes and labels are 15 pixels high, and rows are 17 apart, which leaves a 2-pixel gap between
// stacked boxes.
constexpr int kCheckBoxHeight = 15;
constexpr int kLabelHeight = 15;
constexpr int kRowPitch = 17;

// Check boxes stand where their fields stand on the invoice page. A group is a run of table
// entries placed one below the other.
struct BoxGroup {
    int firstEntry;
    int count;
    int left;
    int top;
    int width;
};

// Together the groups cover table entries 0 to 42, each exactly once, so every box created in
// buildEntries gets a geometry.
constexpr BoxGroup kBoxGroups[] = {
    {0, 1, 104, 43, 65},   // date
    {1, 3, 104, 64, 348},  // customer lines
    {4, 1, 104, 123, 140}, // tax office
    {5, 1, 336, 123, 116}, // tax number
    {6, 8, 16, 174, 63},   // quantities
    {14, 8, 83, 174, 202}, // descriptions
    {22, 8, 288, 174, 80}, // unit prices
    {30, 8, 371, 174, 80}, // row amounts
    {38, 3, 371, 311, 80}, // subtotal, tax, grand total
    {41, 1, 59, 373, 393}, // amount in words
    {42, 1, 107, 341, 86}, // page margins
};

struct Caption {
    const char* text; // UTF-8
    int left;
    int top;
    int width; // 0: as wide as the text
    bool priceHead;
};

// Positions in pixels on the page; the one entry with width 0 is sized to its text in
// fitAutosizedLabels.
constexpr Caption kCaptions[] = {
    {"FATURA TARİHİ", 16, 44, 79, false},   {"SAYIN", 16, 65, 79, false},    {"VERGİ DAİRESİ", 16, 124, 79, false},
    {"VER. HESAP NO", 248, 124, 83, false}, {"MİKTARI", 16, 156, 63, false}, {"CİNSİ", 83, 156, 202, false},
    {"FİYATI", 288, 156, 80, true},         {"TUTARI", 371, 156, 80, true},  {"YEKÜN", 288, 311, 80, false},
    {"K.D.V. %", 288, 328, 80, false},      {"TOPLAM", 288, 345, 80, false}, {"RAPOR SAYFASI ", 16, 341, 0, false},
    {"YALNIZ", 16, 373, 40, false},
};

// Every toolbar button sits 5 pixels from the panel's top, is 22 high, is flat until hovered and
// never takes the focus, so the field being edited keeps it.
QToolButton* toolButton(QWidget* parent, const char* name, int left, int width, const QString& hint)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(left, 5, width, 22);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(hint);
    return button;
}

void useCaptionFont(QToolButton* button)
{
    QFont font = button->font();
    font.setBold(true);
    font.setPointSize(8);
    button->setFont(font);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, Qt::blue);
    button->setPalette(palette);
}

// A check box indicator, ticked or not, drawn by the current style.
QIcon checkGlyph(const QWidget* widget, bool ticked)
{
    // The glyph is drawn into a transparent pixmap the size of the style's indicator, so the
    // buttons show exactly the style's own ticked and unticked check marks.
    QStyleOptionButton option;
    option.initFrom(widget);
    const int side = widget->style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, widget);
    option.rect = QRect(0, 0, side, side);
    option.state = QStyle::State_Enabled | (ticked ? QStyle::State_On : QStyle::State_Off);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    widget->style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter, widget);
    return QIcon(pixmap);
}

} // namespace

LayoutPage::LayoutPage(const QString& programFolder, QWidget* parent) : QWidget(parent), programFolder_(programFolder)
{
    setObjectName(QStringLiteral("AYAR"));
    resize(466, 472);
    fillBackground(this, kPageColour);
    // The toolbar is built before the entries; buildEntries relies on nothing from it, and
    // resizeEvent needs toolbar_ set before the first resize reaches it.
    buildToolbar();
    buildEntries();
}

void LayoutPage::buildToolbar()
{
    auto* panel = new QFrame(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    // The panel starts as wide as the page; resizeEvent keeps it that way afterwards.
    panel->setGeometry(0, 0, width(), 31);
    fillBackground(panel, kToolbarColour);
    toolbar_ = panel;

    auto* checkAll = toolButton(panel, "TUMUNU_ONAYLA", 5, 25, QStringLiteral("Tümünü Onayla"));
    checkAll->setIcon(checkGlyph(panel, true));
    connect(checkAll, &QToolButton::clicked, this, [this] { setAllTicked(true); });

    auto* clearAll = toolButton(panel, "SECIMLERI_TEMIZLE", 33, 25, QStringLiteral("Seçimleri Temizle"));
    clearAll->setIcon(checkGlyph(panel, false));
    connect(clearAll, &QToolButton::clicked, this, [this] { setAllTicked(false); });

    auto* save = toolButton(panel, "AYARLARI_KAYDET", 62, 25, QStringLiteral("Ayarları Kaydet"));
    save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    // This lambda is connected directly, so it wraps the save in guarded itself: a FileError then
    // ends in the standard error box instead of leaving the slot.
    connect(save, &QToolButton::clicked, this, [this] { guarded(window(), [this] { SaveLayout(programFolder_); }); });

    auto* sample = toolButton(panel, "ORNEK_RAPOR", 102, 147,
                              QStringLiteral("Ayarlara Dayanılarak Örnek Bir Rapor Hazırlar."));
    sample->setText(QStringLiteral("Örnek Rapor Göster"));
    useCaptionFont(sample);
    // Sample, designer and back are only forwarded as signals; the window that owns the page
    // decides what they do.
    connect(sample, &QToolButton::clicked, this, &LayoutPage::sampleRequested);

    // In the gap between the sample button and the arrows, so that nothing of the page moves.
    auto* designer = toolButton(panel, "FORM_TASARIMI", 262, 25, QStringLiteral("Form Tasarımı…"));
    designer->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    connect(designer, &QToolButton::clicked, this, &LayoutPage::designerRequested);

    struct Nudge {
        const char* name;
        int left;
        Qt::ArrowType arrow;
        NudgeDirection direction;
        const char* hint; // UTF-8
    };
    static constexpr Nudge nudges[] = {
        {"UST", 304, Qt::UpArrow, NudgeDirection::Up, "Üste Kaydır -  ( ? |  x )"},
        {"ALT", 326, Qt::DownArrow, NudgeDirection::Down, "Aşağı Kaydır +  ( ? |  x )"},
        {"SOL", 348, Qt::LeftArrow, NudgeDirection::Left, "Sola Kaydır -  ( x |  ? )"},
        {"SAG", 370, Qt::RightArrow, NudgeDirection::Right, "Sağa Kaydır +  ( x |  ? )"},
    };
    // The four arrows stand 22 pixels apart; each click moves the ticked entries one step in its
    // direction.
    for (const Nudge& n : nudges) {
        auto* button = toolButton(panel, n.name, n.left, 21, QString::fromUtf8(n.hint));
        button->setArrowType(n.arrow);
        connect(button, &QToolButton::clicked, this, [this, d = n.direction] { NudgeSelected(d); });
    }

    auto* back = toolButton(panel, "GERI_DON", 404, 57, QString());
    back->setText(QStringLiteral("Geri Dön"));
    useCaptionFont(back);
    connect(back, &QToolButton::clicked, this, &LayoutPage::backRequested);
}

void LayoutPage::buildEntries()
{
    for (const Caption& c : kCaptions) {
        auto* label = new QLabel(QString::fromUtf8(c.text), this);
        fillBackground(label, c.priceHead ? kPriceHeadColour : kCaptionColour);
        label->move(c.left, c.top);
        label->resize(c.width, kLabelHeight);
        if (c.width == 0)
            autosized_.append(label);
    }

    auto* stepLabel = new QLabel(QStringLiteral("Artırma/Azaltma Oranı (mm) :"), this);
    stepLabel->move(267, 40);
    autosized_.append(stepLabel);
    fitAutosizedLabels();

    // The nudge reads its step from this field through step(), which keeps it within the field's
    // minimum and maximum.
    step_ = new SpinEdit(0, 255, 1, this);
    step_->setObjectName(QStringLiteral("AAO"));
    step_->setGeometry(403, 35, 49, 21);
    step_->setTabStop(false);

    // Layout files for shops with more than one form, beside the note, where the page is empty.
    const auto fileButton = [this](const char* name, const QString& text, int left, int width) {
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setText(text);
        button->setGeometry(left, 448, width, 20);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        useCaptionFont(button);
        return button;
    };
    connect(fileButton("FARKLI_KAYDET", QStringLiteral("Farklı Kaydet…"), 282, 96), &QToolButton::clicked, this,
            [this] {
                // With no chooser set, or when the chooser returns an empty path, the button does
                // nothing. The path is captured by reference, which holds because guarded runs the
                // action before returning.
                const QString path = chooser_ ? chooser_(true) : QString();
                if (!path.isEmpty())
                    guarded(window(), [&] { SaveLayoutAs(path); });
            });
    connect(fileButton("YUKLE", QStringLiteral("Yükle…"), 382, 64), &QToolButton::clicked, this, [this] {
        const QString path = chooser_ ? chooser_(false) : QString();
        if (!path.isEmpty())
            guarded(window(), [&] { LoadLayoutFrom(path); });
    });

    auto* note = new QLabel(QStringLiteral(" NOT: Üst-Alt Kenar Boşluk | Sağ - Sol Kenar Boşluk "), this);
    note->setGeometry(16, 450, 254, 16);
    fillBackground(note, kNoteColour, Qt::white);

    QWidget* previous = nullptr;
    // Boxes are created, and chained in the tab order, in kLayoutCreationOrder, but are stored by
    // table index, so boxes_[i] always answers entry i of kLayoutTable. Each starts with the
    // caption "0 | 0" and has its key as tooltip.
    for (int entry : kLayoutCreationOrder) {
        auto* box = new QCheckBox(QStringLiteral("0 | 0"), this);
        box->setObjectName(QLatin1String(kLayoutTable[entry].checkBox));
        box->setToolTip(QLatin1String(kLayoutTable[entry].key));
        fillBackground(box, kCheckBoxColour);
        boxes_[entry] = box;
        if (previous)
            setTabOrder(previous, box);
        previous = box;
    }
    for (const BoxGroup& g : kBoxGroups) {
        for (int i = 0; i < g.count; ++i)
            boxes_[g.firstEntry + i]->setGeometry(g.left, g.top + kRowPitch * i, g.width, kCheckBoxHeight);
    }
}

void LayoutPage::resizeEvent(QResizeEvent* event)
{
    // Only the width follows the page; the toolbar keeps its own height.
    toolbar_->resize(event->size().width(), toolbar_->height());
    QWidget::resizeEvent(event);
}

void LayoutPage::fitAutosizedLabels()
{
    // sizeHint depends on the current font, so this is repeated whenever the font changes.
    for (QLabel* label : std::as_const(autosized_))
        label->resize(label->sizeHint().width(), kLabelHeight);
}

void LayoutPage::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The page gets the main window's face only once it is placed in the window.
    if (event->type() == QEvent::FontChange)
        fitAutosizedLabels();
}

void LayoutPage::LoadLayout(const QString& programFolder)
{
    // Every caption is replaced, ticked or not; the tick marks are left as they are.
    const LayoutCaptions captions = ReadLayoutFile(programFolder);
    for (int i = 0; i < kLayoutEntries; ++i)
        boxes_[i]->setText(captions[i]);
}

void LayoutPage::SaveLayout(const QString& programFolder) const { WriteLayoutFile(programFolder, positions()); }

void LayoutPage::SaveLayoutAs(const QString& path) const
{
    // An existing file is updated in place: only the layout keys are written, and the rest of the
    // file is kept.
    if (!QFileInfo::exists(path)) {
        // A new layout file is a whole one, comments and all, as the program would create it.
        QFile file(path);
        const QByteArray content = defaultLayoutFile();
        // NewOnly makes the open fail if the file has appeared since the existence check. A short
        // write or a failed flush counts as a failure too.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(content) != content.size()
            || !file.flush()) {
            // The reason is read before remove(), since removing the partial file may change
            // errorString.
            const QString reason = file.errorString();
            file.remove();
            throw FileError(
                QStringLiteral("Cannot create file \"%1\". %2").arg(QDir::toNativeSeparators(path), reason));
        }
    }
    writeProfileStrings(path, kLayoutSection, layoutKeyValues(positions()));
}

void LayoutPage::LoadLayoutFrom(const QString& path)
{
    // A layout file is a few kilobytes; anything much larger is some other file.
    constexpr qint64 kMaxLayoutFileBytes = 1 << 20;
    const QString shown = QDir::toNativeSeparators(path);
    const QFileInfo info(path);
    // All checks come before any caption is touched, so a rejected file leaves the page unchanged.
    // The size limit is 1 << 20, that is 1,048,576 bytes.
    if (!info.isFile())
        throw FileError(QStringLiteral("\nAYAR DOSYASI BULUNAMADI:\n%1").arg(shown));
    if (info.size() > kMaxLayoutFileBytes)
        throw FileError(QStringLiteral("\nBU DOSYA BİR FATURA AYAR DOSYASI OLAMAYACAK KADAR BÜYÜK:\n%1").arg(shown));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("\nAYAR DOSYASI OKUNAMADI:\n%1").arg(shown));
    const ProfileText text(file.readAll());
    bool any = false;
    // The lookup gets a one-byte NUL as its default, and a key counts as found when the result
    // differs from it; at least one key of the layout section must be found.
    for (const LayoutEntry& entry : kLayoutTable)
        any = any || text.value(kLayoutSection, entry.key, QByteArrayView("\0", 1)) != QByteArrayView("\0", 1);
    if (!any)
        throw FileError(QStringLiteral("\nBU DOSYADA FATURA AYARLARI YOK ([%1] BÖLÜMÜ):\n%2")
                            .arg(QLatin1String(kLayoutSection), shown));
    // Keys the file lacks take their fallbacks here, so all 43 captions are always set.
    const LayoutCaptions captions = layoutCaptions(text);
    for (int i = 0; i < kLayoutEntries; ++i)
        boxes_[i]->setText(captions[i]);
    // Sent only after every caption has been replaced, so receivers see the whole new layout.
    emit layoutReplaced();
}

int LayoutPage::step() const
{
    // The nudge buttons never take the focus, so a step typed beyond the limits has not been
    // brought back yet; the nudge uses the nearer limit, as leaving the field would.
    return std::clamp(step_->value(), step_->minimum(), step_->maximum());
}

void LayoutPage::NudgeSelected(NudgeDirection direction)
{
    const int s = step();
    // Only ticked boxes move; each caption is recomputed from its current text, so repeated clicks
    // add up.
    for (int entry : kLayoutCreationOrder) {
        QCheckBox* box = boxes_[entry];
        if (box->isChecked())
            box->setText(NudgePosition(box->text(), direction, s));
    }
}

void LayoutPage::setAllTicked(bool ticked)
{
    for (QCheckBox* box : boxes_)
        box->setChecked(ticked);
}

// at() throws std::out_of_range for an index outside 0 to 42; inside a guarded action this ends in
// the standard error box.
QString LayoutPage::position(int entryIndex) const { return boxes_.at(entryIndex)->text(); }

void LayoutPage::setPosition(int entryIndex, const QString& text) { boxes_.at(entryIndex)->setText(text); }

LayoutCaptions LayoutPage::positions() const
{
    // The captions are copied by table index, the order LayoutCaptions and the layout table share.
    LayoutCaptions captions;
    for (int i = 0; i < kLayoutEntries; ++i)
        captions[i] = boxes_[i]->text();
    return captions;
}

} // namespace fatura
