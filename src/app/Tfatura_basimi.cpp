/*
 * Main window of the invoice program. A stacked widget holds the invoice page, the layout page and
 * an empty report page, switched by object name, and a tool strip and drop-down menu drive saving,
 * finding, printing, exports and folder changes. The archive and every print composition read the
 * invoice page through one InvoicePageAdapter. Start-up work runs as named steps on the first
 * showEvent, and the daily backup is queued after them; failures found during the start are kept
 * in member strings and shown once the window stands. The printer, output, form store and designer
 * are made on first use.
 */
#include "Tfatura_basimi.h"

#include "ArchiveChoice.h"
#include "CalibrationSheet.h"
#include "DesignerSheet.h"
#include "Engine.h"
#include "FolderDialog.h"
#include "FormDesigner.h"
#include "FormPicture.h"
#include "InvoiceArchive.h"
#include "InvoicePage.h"
#include "InvoicePageAdapter.h"
#include "InvoicePrint.h"
#include "InvoiceRecord.h"
#include "InvoiceSchema.h"
#include "LayoutPage.h"
#include "LayoutSheet.h"
#include "Links.h"
#include "Palette.h"
#include "Platform.h"
#include "PrinterCorrectionDialog.h"
#include "PrinterCorrectionFile.h"
#include "ProgramFolder.h"
#include "ReportOutput.h"
#include "ReportPage.h"
#include "ReportPrinter.h"
#include "Tdisa_aktar.h"
#include "TextEdit.h"
#include "Tfatura_bul.h"
#include "Tsatis_ozeti.h"
#include "Tucretsiz_yazilimlar_icin_bilgi.h"
#include "UserChoices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPrinterInfo>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QUndoStack>

namespace fatura {
namespace {

const QColor kToolStripColour = QColor::fromRgb(0xD3CEA9);

// A link label: reacts to a click anywhere on it, never takes the focus.
class LinkLabel : public QLabel {
public:
    LinkLabel(const QString& text, std::function<void()> onClick, QWidget* parent)
        : QLabel(text, parent), onClick_(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        setTextFormat(Qt::PlainText);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        // Only a release inside the label counts as a click, so pressing on it and dragging off
        // does nothing. onClick_ runs through guarded with the window.
        if (rect().contains(event->position().toPoint()))
            guarded(window(), onClick_);
    }

private:
    std::function<void()> onClick_;
};

// left and width are pixel positions on the strip; every button shares top 5 and height 22.
struct ToolSpec {
    const char* caption;
    int left;
    int width;
};

// The captions are also lookup keys: toolButton finds a button by its exact text, so wire and
// dropReportMenu must use these same strings.
constexpr ToolSpec kTools[] = {
    {"YENİ", 5, 60},    {"KAYDET", 69, 60},           {"BUL", 133, 60},
    {"RAPOR", 212, 76}, {"RAPOR AYARLARI", 295, 117}, {"????", 417, 43},
};

// The forms were drawn for the narrow 8-point Windows sans-serif faces, 11 pixels high. Debian
// has none of them; Liberation Sans keeps Arial's widths, which are the Windows faces' too for the
// links, but it is wider than the form face: at 11 pixels "VER. HESAP NO" or the step label
// would not fit their boxes. Narrowed to nine tenths it keeps the height and every caption of
// both pages fits, with a few pixels to spare.
constexpr int kFormFacePixels = 11;
constexpr int kSubstituteStretch = 90;

void substituteWindowsFaces()
{
    for (const char* family : {"MS Sans Serif", "Microsoft Sans Serif", "Arial"})
        QFont::insertSubstitutions(QString::fromLatin1(family),
                                   {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
}

QFont formFont()
{
    substituteWindowsFaces();
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(kFormFacePixels);
    // A family different from the one asked for means the face was substituted, and only then is
    // it narrowed to kSubstituteStretch percent.
    if (QFontInfo(font).family() != font.family())
        font.setStretch(kSubstituteStretch);
    return font;
}

} // namespace

Tfatura_basimi::Tfatura_basimi(const QString& programFolder, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                              | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      programFolder_(programFolder)
{
    setObjectName(QStringLiteral("fatura_basimi"));
    setWindowTitle(QStringLiteral("VERNOLA 1.0  [ Güncelleme : 08 Ocak 2009 ]"));
    setFont(formFont());
    setFixedSize(466, 472);

    pages_ = new QStackedWidget(this);
    pages_->setObjectName(QStringLiteral("SAYFA"));
    fillBackground(pages_, kPageColour);
    setCentralWidget(pages_);

    invoice_ = new InvoicePage;
    pages_->addWidget(invoice_);
    // The adapter is made before the archive, which is given a reference to it; both live in the
    // window's unique_ptrs.
    pageAdapter_ = std::make_unique<InvoicePageAdapter>(*invoice_);
    archive_ = std::make_unique<archive::InvoiceArchive>(*pageAdapter_);
    // What the user types is what the archive keeps: no text field takes more characters than
    // its field of the record holds.
    for (const archive::InvoiceFieldMap& m : archive::invoiceRecordMap())
        if (m.kind == archive::InvoiceFieldKind::Text)
            if (TextEdit* field = invoice_->text(QString::fromLatin1(m.control.data(), qsizetype(m.control.size()))))
                field->setLimit(m.size);
    buildToolStrip(invoice_);
    buildFoot(invoice_);

    layout_ = new LayoutPage(programFolder_);
    pages_->addWidget(layout_);
    connect(layout_, &LayoutPage::backRequested, this, [this] { showPage(QStringLiteral("FATURA")); });
    connect(layout_, &LayoutPage::sampleRequested, this, [this] { guarded(this, [this] { ShowSample(); }); });
    // When opening, returns the chosen path, or empty on cancel. When saving, ".ini" is added only
    // when there is no suffix, so "form" becomes "form.ini" but "form.txt" stays as it is.
    layout_->setFileChooser([this](bool forSaving) {
        const QString filter = QStringLiteral("Ayar dosyası (*.ini);;Tüm dosyalar (*)");
        if (!forSaving)
            return QFileDialog::getOpenFileName(this, QStringLiteral("Yükle"), programFolder_, filter);
        QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Farklı Kaydet"), programFolder_, filter);
        if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".ini");
        return path;
    });
    connect(layout_, &LayoutPage::layoutReplaced, this, [this] {
        // Moves made in the designer belong to the layout that has just been replaced.
        if (designer_) {
            designer_->undoStack().clear();
            designer_->sheet()->refresh();
        }
    });
    connect(layout_, &LayoutPage::designerRequested, this, [this] { guarded(this, [this] { showFormDesigner(); }); });

    raporx_ = std::make_unique<report::ReportPage>(report::screenPpi());

    // An empty placeholder whose object name lets showPage select it.
    auto* reportPage = new QWidget;
    reportPage->setObjectName(QStringLiteral("RAPOR"));
    pages_->addWidget(reportPage);
    pages_->setCurrentWidget(invoice_);

    // runStartupSteps runs these in order and stops at the first that fails. The folder must end
    // with '/' and exist before the layout file is ensured and the archive opened. The date comes
    // last.
    steps_ = {
        {QStringLiteral("SetEditModeNew"), [this] { archive_->setEditModeNew(); }},
        {QStringLiteral("FixProgramFolder"),
         [this] {
             // Later paths such as "about.exe" and "yedek/" are appended to programFolder_
             // directly.
             if (!programFolder_.endsWith(QLatin1Char('/')))
                 programFolder_ += QLatin1Char('/');
             if (makeFolderWhenMissing_)
                 makeUserDataFolder(programFolder_);
         }},
        {QStringLiteral("EnsureLayoutFile"), [this] { EnsureLayoutFile(programFolder_); }},
        {QStringLiteral("OpenArchive"),
         [this] {
             // A server that cannot be reached is told once the window stands, and the start goes
             // on: the layout and the date are still needed, and every archive action tries again.
             try {
                 archive_->open(programFolder_);
             } catch (const archive::StoreUnreachable& e) {
                 archiveFailure_ = errorText(e);
             }
         }},
        {QStringLiteral("LoadLayout"), [this] { layout_->LoadLayout(programFolder_); }},
        {QStringLiteral("PutTodaysDate"),
         [this] { invoice_->text(QStringLiteral("TARIH"))->setText(InvoicePage::todayText()); }},
    };

    // Kept in a member and called by ShowFolders for both folder choices; by default this is Qt's
    // directory dialog.
    chooseFolder_ = [](QWidget* parent, const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(parent, title, start);
    };
    updateFolderHint();
    // The filter is installed on the whole application, so keys aimed at any child reach
    // eventFilter. The destructor removes it.
    qApp->installEventFilter(this);
}

Tfatura_basimi::~Tfatura_basimi() { qApp->removeEventFilter(this); }

void Tfatura_basimi::buildToolStrip(QWidget* page)
{
    auto* strip = new QFrame(page);
    strip_ = strip;
    strip->setObjectName(QStringLiteral("ARACLAR"));
    strip->setGeometry(0, 0, 466, 31);
    // A lowered outer bevel around a raised inner one: an etched edge, two pixels wide.
    strip->setFrameStyle(QFrame::Box | QFrame::Sunken);
    strip->setLineWidth(1);
    strip->setMidLineWidth(0);
    fillBackground(strip, kToolStripColour);

    QFont bold = font();
    bold.setBold(true);
    for (const ToolSpec& spec : kTools) {
        auto* button = new QToolButton(strip);
        button->setText(QString::fromUtf8(spec.caption));
        button->setGeometry(spec.left, 5, spec.width, 22);
        button->setAutoRaise(true);
        // NoFocus, so clicking a tool leaves the focus in the field being edited.
        button->setFocusPolicy(Qt::NoFocus);
        button->setFont(bold);
        QPalette pal = button->palette();
        pal.setColor(QPalette::ButtonText, Qt::blue);
        button->setPalette(pal);
        tools_.append(button);
    }

    // Popped up under the RAPOR button by dropReportMenu.
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("MNMENU"));
    connectGuarded(menu_->addAction(QStringLiteral("ÖNİZLEME")), &QAction::triggered, this,
                   [this] { PreviewInvoice(); });
    connectGuarded(menu_->addAction(QStringLiteral("YAZDIR")), &QAction::triggered, this, [this] { PrintInvoice(); });
    menu_->addSeparator();
    connectGuarded(menu_->addAction(QStringLiteral("Kalibrasyon Sayfası Yazdır")), &QAction::triggered, this,
                   [this] { PrintCalibrationSheet(); });
    connectGuarded(menu_->addAction(QStringLiteral("Form Tasarımı…")), &QAction::triggered, this,
                   [this] { showFormDesigner(); });
    connectGuarded(menu_->addAction(QStringLiteral("Yazıcı Düzeltmesi…")), &QAction::triggered, this,
                   [this] { showPrinterCorrection(); });
    menu_->addSeparator();
    connectGuarded(menu_->addAction(QStringLiteral("DIŞA AKTAR…")), &QAction::triggered, this,
                   [this] { ExportInvoices(); });
    connectGuarded(menu_->addAction(QStringLiteral("SATIŞ ÖZETİ")), &QAction::triggered, this,
                   [this] { ShowSalesOverview(); });
    menu_->addSeparator();
    connectGuarded(menu_->addAction(QStringLiteral("Klasör ve Yedek…")), &QAction::triggered, this,
                   [this] { ShowFolders(); });

    const auto wire = [this](const char* caption, auto action) {
        connectGuarded(toolButton(QString::fromUtf8(caption)), &QToolButton::clicked, this, std::move(action));
    };
    wire("YENİ", [this] { newInvoice(); });
    // Saving goes straight to the archive, with the window as the parent for its messages.
    wire("KAYDET", [this] { archive_->save(this); });
    wire("BUL", [this] { findInvoice(); });
    wire("RAPOR", [this] { dropReportMenu(); });
    wire("RAPOR AYARLARI", [this] { showPage(QStringLiteral("AYAR")); });
    wire("????", [this] { startAbout(); });
}

void Tfatura_basimi::buildFoot(QWidget* page)
{
    auto* line = new QFrame(page);
    line->setGeometry(4, 415, 459, 2);
    line->setFrameStyle(QFrame::HLine | QFrame::Sunken);

    const auto link = [page](const QString& caption, int left, int top, const QString& family, int pixels,
                             const QColor& colour, std::function<void()> onClick) {
        auto* label = new LinkLabel(caption, std::move(onClick), page);
        QFont f(family);
        f.setPixelSize(pixels);
        f.setBold(true);
        // Their substitute keeps the Windows widths as it is; the window's narrowing is not theirs.
        f.setStretch(QFont::Unstretched);
        label->setFont(f);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, colour);
        label->setPalette(pal);
        label->move(left, top);
        // Sized after the font is set, so the clickable rectangle fits the text as drawn.
        label->adjustSize();
        return label;
    };
    link(QStringLiteral("Ücretsiz Kullanıcıların Dikkatine! Yazının devamı için tıklayınız..."), 8, 430,
         QStringLiteral("Microsoft Sans Serif"), 12, Qt::red,
         [this] {
             // Does nothing while info_ is null.
             if (info_)
                 info_->showOrRaise();
         })
        ->setObjectName(QStringLiteral("BILGI"));
    link(QString::fromLatin1(kHomePageCaption), 6, 451, QStringLiteral("Arial"), 11, QColor(0, 0, 128), [] {
        platform().shell->openUrl(QString::fromLatin1(kHomePage));
    })->setObjectName(QStringLiteral("ADRES"));
    link(QStringLiteral("Ücretli Fatura programını deneyin..."), 270, 451, QStringLiteral("Arial"), 11,
         QColor(0, 0, 128), [] { platform().shell->openUrl(QString::fromLatin1(kProductPage)); })
        ->setObjectName(QStringLiteral("UCRETLI"));
}

QToolButton* Tfatura_basimi::toolButton(const QString& caption) const
{
    // Exact-text linear search; returns null when no tool has that caption.
    for (QToolButton* b : tools_)
        if (b->text() == caption)
            return b;
    return nullptr;
}

QString Tfatura_basimi::currentPageName() const { return pages_->currentWidget()->objectName(); }

void Tfatura_basimi::showPage(const QString& name)
{
    // An unknown name leaves the current page unchanged; if names repeated, the last match would
    // win.
    for (int i = 0; i < pages_->count(); ++i)
        if (pages_->widget(i)->objectName() == name)
            pages_->setCurrentIndex(i);
}

char Tfatura_basimi::editMode() const { return archive_->editMode(); }

void Tfatura_basimi::newInvoice()
{
    // The archive switches to a new record only when the page agrees to start one.
    if (invoice_->startNewInvoice())
        archive_->setEditModeNew();
}

void Tfatura_basimi::findInvoice()
{
    // A backup failure held back from the start is shown once, at the next BUL, because
    // std::exchange empties it.
    if (!backupFailure_.isEmpty())
        platform().boxes->warn(this, std::exchange(backupFailure_, QString()));
    // While find_ is null the chooser answers false.
    archive_->find(this, [this] { return find_ && find_->chooseRecord(); });
}

void Tfatura_basimi::dropReportMenu()
{
    QToolButton* button = toolButton(QStringLiteral("RAPOR"));
    // Opens just below the button's bottom-left corner.
    menu_->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void Tfatura_basimi::startAbout()
{
    // Looked for in the program folder and started with the argument "fatura".
    const QString path = programFolder_ + QStringLiteral("about.exe");
    if (!QFile::exists(path)) {
        platform().boxes->error(this, QStringLiteral("Error"),
                                QStringLiteral("\r\nDosya bulunamadı.\r\n\r\nabout.exe"));
        return;
    }
    platform().shell->startProgram(path, {QStringLiteral("fatura")});
}

void Tfatura_basimi::setUserChoices(UserChoices* choices)
{
    choices_ = choices;
    updateFolderHint();
}

QString Tfatura_basimi::backupFolder() const
{
    const QString chosen = choices_ ? choices_->backupFolder() : QString();
    // Example: with no choice saved, program folder "/home/u/Fatura/" gives
    // "/home/u/Fatura/yedek/".
    return chosen.isEmpty() ? programFolder_ + QStringLiteral("yedek/") : chosen;
}

bool Tfatura_basimi::moveToFolder(const QString& folder)
{
    // Checked before anything is opened, so a refused folder changes nothing.
    const QString refusal = refuseArchiveFolder(folder);
    if (!refusal.isEmpty()) {
        platform().boxes->warn(this, refusal);
        return false;
    }
    const QString path = asFolderPath(folder);
    // Compared after normalisation, so choosing the current folder, with or without a trailing
    // slash, returns true and does nothing.
    if (path == programFolder_)
        return true;
    // Opened once on its own first, so that an archive the engine refuses leaves the current
    // one open and in use.
    archive::makeStore(path)->open();
    EnsureLayoutFile(path);
    try {
        // If the new folder fails to open, the old folder is opened again and the error is
        // rethrown; programFolder_ and the layout stay as they were.
        archive_->open(path);
    } catch (...) {
        archive_->open(programFolder_);
        throw;
    }
    // An invoice loaded from the other archive is no record of this one: a save stores it anew.
    archive_->setEditModeNew();
    // The folder becomes current only after its archive is open. The layout, the remembered choice
    // and the hint follow it.
    programFolder_ = path;
    layout_->setProgramFolder(path);
    layout_->LoadLayout(path);
    if (choices_)
        choices_->setProgramFolder(path);
    updateFolderHint();
    return true;
}

bool Tfatura_basimi::setBackupFolder(const QString& folder)
{
    const QString refusal = refuseBackupFolder(folder, true);
    if (!refusal.isEmpty()) {
        platform().boxes->warn(this, refusal);
        return false;
    }
    // Stored normalised. Without choices_ nothing is kept, yet the call still returns true.
    if (choices_)
        choices_->setBackupFolder(asFolderPath(folder));
    updateFolderHint();
    return true;
}

void Tfatura_basimi::ShowFolders()
{
    FolderDialog dialog(
        {[this] { return programFolder_; }, [this] { return backupFolder(); },
         [this] {
             const QString folder = chooseFolder_(window(), QStringLiteral("Program Klasörü"), programFolder_);
             if (!folder.isEmpty())
                 moveToFolder(folder);
         },
         [this] {
             // An empty answer from the chooser means cancel, and nothing changes.
             const QString folder = chooseFolder_(window(), QStringLiteral("Yedek Klasörü"), backupFolder());
             if (!folder.isEmpty())
                 setBackupFolder(folder);
         }},
        this);
    dialog.exec();
}

bool Tfatura_basimi::DailyBackup()
{
    // An archive on a server is backed up by the server's own means; there are no table files
    // here to copy, and the backup folder is left alone.
    if (archive_->onServer()) {
        backupStatus_ = QStringLiteral("Günlük yedek: arşiv sunucuda, sunucunun kendi yedeği geçerli");
        updateFolderHint();
        return false;
    }
    const QString root = backupFolder();
    const QString date = platform().clock->today().toString(Qt::ISODate);
    // The backup's name comes from the table name and the day's ISO date string.
    const QString name = QString::fromStdString(engine::backupName(archive::kInvoiceTableName, date.toStdString()));
    // A folder with that name means today's backup is already made, so there is at most one backup
    // per day.
    if (QFileInfo(root + name).isDir()) {
        backupStatus_ = QStringLiteral("Son yedek: ") + QDir::toNativeSeparators(root + name);
        updateFolderHint();
        return false;
    }
    // Reported, not thrown: a backup that fails must not stand between the user and the
    // invoices, so it waits for the next "BUL" instead of interrupting the start.
    bool made = false;
    // A large archive takes seconds to copy and check; the window waits meanwhile.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out of the function.
    const auto restoreCursor = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    try {
        // With mustExist false, a missing backup folder passes; it is made by the backup itself.
        const QString refusal = refuseBackupFolder(root, false);
        if (!refusal.isEmpty())
            throw std::runtime_error(refusal.toStdString());
        engine::backupTable(QFile::encodeName(programFolder_).toStdString(), archive::kInvoiceTableName,
                            QFile::encodeName(root).toStdString(), date.toStdString());
        backupStatus_ = QStringLiteral("Son yedek: ") + QDir::toNativeSeparators(root + name);
        made = true;
    } catch (const std::exception& e) {
        // Every std::exception ends up both in the hint and in backupFailure_, which findInvoice
        // shows later.
        const QString reason = QString::fromUtf8(e.what()).trimmed();
        backupStatus_ = QStringLiteral("YEDEKLEME YAPILAMADI: ") + reason;
        backupFailure_ = QStringLiteral("\r\nGÜNLÜK YEDEKLEME YAPILAMADI.\r\n\r\n") + reason;
    }
    updateFolderHint();
    return made;
}

QString Tfatura_basimi::folderHint() const
{
    QString hint = QStringLiteral("Program klasörü: ") + QDir::toNativeSeparators(programFolder_)
                   + QStringLiteral("\nYedek klasörü: ") + QDir::toNativeSeparators(backupFolder());
    // Only an archive on a server adds the store's description line.
    if (archive_ && archive_->onServer())
        hint += QStringLiteral("\nArşiv: ") + archive_->store().description();
    if (!backupStatus_.isEmpty())
        hint += QLatin1Char('\n') + backupStatus_;
    return hint;
}

void Tfatura_basimi::updateFolderHint()
{
    // strip_ stays null until buildToolStrip has run, and then the tooltip is skipped.
    if (strip_)
        strip_->setToolTip(folderHint());
}

report::ReportPrinter& Tfatura_basimi::reportPrinter()
{
    // Looking up the default printer asks the print system; a run that never prints never waits.
    if (!printer_) {
        // Made once and reused, along with its correction source.
        printer_ = std::make_unique<report::ReportPrinter>();
        // Read at every printout, so a correction saved meanwhile applies to the next page.
        printer_->setCorrectionSource([this](const QString& printerName) {
            // Reads from the current programFolder_ at each call, so the correction follows a
            // folder move.
            return alignment::readPrinterCorrection(programFolder_, printerName).correction;
        });
    }
    return *printer_;
}

report::ReportOutput& Tfatura_basimi::output()
{
    // An override always takes precedence and is never cached.
    if (outputOverride_)
        return *outputOverride_;
    if (!output_) {
        auto screen = std::make_unique<report::ScreenAndPrinter>(reportPrinter(), this);
        screen->setFormSource([this] { return formStore().background(QSizeF(2100, 2970)); });
        output_ = std::move(screen);
    }
    return *output_;
}

InvoicePrint Tfatura_basimi::composition()
{
    // A fresh composition is built on each call. The positions lambda reads the layout when
    // printing runs, not when the composition is built.
    return InvoicePrint(
        *raporx_, *pageAdapter_, [this] { return layout_->positions(); }, output());
}

void Tfatura_basimi::PrintCalibrationSheet()
{
    report::ReportPrinter& printer = reportPrinter();
    alignment::CalibrationNote note;
    // When the printer writes to a file, the note's printerName is left empty.
    note.printerName = printer.printer().outputFileName().isEmpty() ? printer.printer().printerName() : QString();
    note.correction = printer.correction();
    note.ppi = raporx_->ppi();
    note.date = platform().clock->today();
    output().print(alignment::calibrationSheet(alignment::layoutSheet(layout_->positions(), raporx_->ppi()), note));
}

std::string Tfatura_basimi::archiveFolder() const
{
    // The export and the overview open the archive read-only through stores of their own,
    // beside the window's; a folder whose fatura_arsiv.ini names a server gives them the server.
    return archive_->folder().empty() ? QFile::encodeName(programFolder_).toStdString() : archive_->folder();
}

void Tfatura_basimi::ExportInvoices()
{
    exporting::Tdisa_aktar dialog(archiveFolder(), this);
    dialog.exec();
}

void Tfatura_basimi::ShowSalesOverview()
{
    exporting::Tsatis_ozeti overview(archiveFolder(), this);
    overview.exec();
}

void Tfatura_basimi::PreviewInvoice() { composition().PreviewInvoice(); }

void Tfatura_basimi::PrintInvoice() { composition().PrintInvoice(); }

void Tfatura_basimi::ShowSample() { composition().ShowSample(); }

alignment::FormStore& Tfatura_basimi::formStore()
{
    // Made on first use with the window as its Qt parent.
    if (!formStore_)
        formStore_ = new alignment::FormStore(programFolder_, this);
    return *formStore_;
}

alignment::FormDesigner* Tfatura_basimi::showFormDesigner()
{
    // The designer is made once and reused, so its two signals are connected only once.
    if (!designer_) {
        designer_ = new alignment::FormDesigner(*layout_, raporx_->ppi(), &formStore(), this);
        connect(designer_, &alignment::FormDesigner::calibrationRequested, this,
                [this] { guarded(designer_, [this] { PrintCalibrationSheet(); }); });
        connect(designer_, &alignment::FormDesigner::correctionRequested, this,
                [this] { guarded(designer_, [this] { showPrinterCorrection(); }); });
    }
    // Refreshed on every call, so it shows the layout as it is now.
    designer_->sheet()->refresh();
    designer_->show();
    designer_->raise();
    designer_->activateWindow();
    designer_->reportFormProblem();
    return designer_;
}

void Tfatura_basimi::showPrinterCorrection()
{
    alignment::PrinterCorrectionDialog dialog(programFolder_, QPrinterInfo::availablePrinterNames(),
                                              reportPrinter().printer().printerName(), this);
    // The hook replaces showing and the modal loop, but the dialog is still constructed.
    if (correctionDialogHook_) {
        correctionDialogHook_(dialog);
        return;
    }
    dialog.show();
    // reportProblems runs after show and before the modal loop.
    dialog.reportProblems();
    dialog.exec();
}

QString Tfatura_basimi::runStartupSteps()
{
    // A step whose guarded call fails ends the loop, and its name is returned; an empty name means
    // every step ran.
    for (const StartupStep& step : std::as_const(steps_))
        if (!guarded(this, step.run))
            return step.name;
    return {};
}

void Tfatura_basimi::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // closed is emitted only when the close was accepted.
    if (event->isAccepted())
        emit closed();
}

void Tfatura_basimi::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // showEvent comes again on every later show; started_ makes the start run only once.
    if (started_)
        return;
    started_ = true;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - frameGeometry().center() + pos());
    // The backup waits until the window is on the screen; a start that failed has no archive
    // open to back up.
    if (runStartupSteps().isEmpty())
        QTimer::singleShot(0, this, [this] { DailyBackup(); });
    updateFolderHint();
    if (!startupNotice_.isEmpty())
        platform().boxes->warn(this, std::exchange(startupNotice_, QString()));
    if (!archiveFailure_.isEmpty())
        showStandardError(this, std::exchange(archiveFailure_, QString()));
    // TARIH takes the focus only when no widget has it yet.
    if (!focusWidget())
        invoice_->text(QStringLiteral("TARIH"))->setFocus(Qt::OtherFocusReason);
}

bool Tfatura_basimi::eventFilter(QObject* watched, QEvent* event)
{
    // Key preview: the window sees every key typed in it before the focused control does.
    if (event->type() == QEvent::KeyPress && watched->isWidgetType()
        && static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F12) {
            // F12 closes the window from any page.
            close();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && currentPageName() == QLatin1String("FATURA")) {
            // On the invoice page, Return or Enter acts like Tab and Shift moves back. The key is
            // consumed, so the control never sees it.
            focusNextPrevChild(!(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace fatura
