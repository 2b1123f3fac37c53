#pragma once
// The main window: the page container with pages "FATURA", "AYAR" and "RAPOR", the tool strip
// of the invoice page, the window-wide keys (Enter as Tab on the invoice page, F12 to quit)
// and the start-up steps that run when the window is first shown.

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QStackedWidget;
class QToolButton;

namespace fatura {

namespace archive {
class InvoiceArchive;
class Tfatura_bul;
} // namespace archive

class InvoicePage;
class InvoicePrint;
class InvoicePageAdapter;
class LayoutPage;
class UserChoices;
class Tucretsiz_yazilimlar_icin_bilgi;

namespace alignment {
class FormDesigner;
class FormStore;
class PrinterCorrectionDialog;
} // namespace alignment

namespace report {
class ReportOutput;
class ReportPage;
class ReportPrinter;
} // namespace report

class Tfatura_basimi : public QMainWindow {
    Q_OBJECT
public:
    // programFolder ends with a path separator; every file the program uses is found there
    // by bare name.
    explicit Tfatura_basimi(const QString& programFolder, QWidget* parent = nullptr);
    ~Tfatura_basimi() override;

    // The program folder is the user's data folder of an installed program: the start-up makes
    // it, with an empty archive, when it is missing (ProgramFolder.h).
    void setMakeFolderWhenMissing(bool make) { makeFolderWhenMissing_ = make; }
    // The user's own choices of program and backup folder; not owned; null remembers nothing.
    void setUserChoices(UserChoices* choices);
    // A warning shown once the start-up steps have run: a folder asked for could not serve.
    void setStartupNotice(const QString& text) { startupNotice_ = text; }
    // How "Klasör ve Yedek…" asks the user for a folder (a folder dialog); tests answer as told.
    // An empty answer changes nothing.
    using FolderChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
    void setFolderChooser(FolderChooser chooser) { chooseFolder_ = std::move(chooser); }
    // Moves the program to the archive in folder and remembers the choice. A folder that cannot
    // serve is refused with a Turkish warning and the current one stays in use; so it does when
    // the archive there cannot be opened (the engine's error is thrown).
    bool moveToFolder(const QString& folder);
    // Where the daily backups go: the user's choice, else yedek/ in the program folder.
    QString backupFolder() const;
    bool setBackupFolder(const QString& folder);
    // The day's backup of the archive into backupFolder(), unless that day's is there already.
    // Runs after a good start; a failure never stops the user: it is shown in the tool strip's
    // tooltip and in a warning the next time "BUL" is used. Returns whether a backup was made.
    bool DailyBackup();
    QString backupStatus() const { return backupStatus_; }
    // "Klasör ve Yedek…" of MNMENU.
    void ShowFolders();
    // What the tool strip's tooltip says about the folders in use.
    QString folderHint() const;

    void setInformationWindow(Tucretsiz_yazilimlar_icin_bilgi* window) { info_ = window; }
    // The find dialog "BUL" shows; created after the window, on the window's archive.
    void setFindDialog(archive::Tfatura_bul* dialog) { find_ = dialog; }
    archive::InvoiceArchive& archive() const { return *archive_; }

    struct StartupStep {
        QString name;
        std::function<void()> run;
    };
    // The start-up steps in their order. A failing step shows the standard error box and the
    // steps after it are skipped; the window stays usable.
    QList<StartupStep>& startupSteps() { return steps_; }
    // Runs the steps once; called by the first show. Returns the name of the step that failed,
    // or an empty text.
    QString runStartupSteps();

    QString programFolder() const { return programFolder_; }
    char editMode() const;
    InvoicePage* invoicePage() const { return invoice_; }
    LayoutPage* layoutPage() const { return layout_; }
    QStackedWidget* pages() const { return pages_; }
    QMenu* reportMenu() const { return menu_; }
    QString currentPageName() const;
    void showPage(const QString& name);

    // The six buttons of the tool strip, by caption.
    QToolButton* toolButton(const QString& caption) const;

    // The report page RAPORX, with the screen's PPI read when the window was made.
    report::ReportPage& reportPage() const { return *raporx_; }
    // The run's printer, found the first time it is needed.
    report::ReportPrinter& reportPrinter();
    // Where previews and printouts go; tests put their own in (not owned; null restores).
    void setReportOutput(report::ReportOutput* output) { outputOverride_ = output; }
    // "ÖNİZLEME", "YAZDIR" and "Örnek Rapor Göster".
    void PreviewInvoice();
    void PrintInvoice();
    void ShowSample();
    // "Kalibrasyon Sayfası Yazdır": rulers, grid and a crosshair at each field of the current
    // layout, through the same printer path as an invoice.
    void PrintCalibrationSheet();
    // "Form Tasarımı…" (and its button on page AYAR): the designer window, made once, raised.
    alignment::FormDesigner* showFormDesigner();
    // The picture of the blank form kept in the program folder, read when first needed: behind
    // the designer's sheet, and offered by the preview.
    alignment::FormStore& formStore();
    // "Yazıcı Düzeltmesi…": the correction of the run's printer, kept in fatura_yazici.ini.
    void showPrinterCorrection();
    // Tests: gets the dialog in place of running it.
    void setCorrectionDialogHook(std::function<void(alignment::PrinterCorrectionDialog&)> hook)
    {
        correctionDialogHook_ = std::move(hook);
    }
    // "DIŞA AKTAR…": the invoices of a range to CSV or XLSX, in a modal window.
    void ExportInvoices();
    // "SATIŞ ÖZETİ": the last twelve months and a year's VAT summary, in a modal window.
    void ShowSalesOverview();

signals:
    // The window was closed (F12 or its close box): the program ends at once, whatever other
    // window (a preview, the information window) is still open.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildToolStrip(QWidget* page);
    void buildFoot(QWidget* page);
    void newInvoice();
    void findInvoice();
    void dropReportMenu();
    void startAbout();
    void updateFolderHint();
    std::string archiveFolder() const;
    InvoicePrint composition();
    report::ReportOutput& output();

    QString programFolder_;
    bool started_ = false;
    bool makeFolderWhenMissing_ = false;
    QString startupNotice_;
    QString archiveFailure_; // the server of the archive could not be reached at start
    UserChoices* choices_ = nullptr;
    FolderChooser chooseFolder_;
    QWidget* strip_ = nullptr;
    QString backupStatus_;
    QString backupFailure_; // shown at the next BUL
    QStackedWidget* pages_;
    InvoicePage* invoice_;
    LayoutPage* layout_;
    QMenu* menu_;
    QList<QToolButton*> tools_;
    QList<StartupStep> steps_;
    Tucretsiz_yazilimlar_icin_bilgi* info_ = nullptr;
    std::unique_ptr<report::ReportPage> raporx_;
    std::unique_ptr<report::ReportPrinter> printer_;
    std::unique_ptr<report::ReportOutput> output_;
    report::ReportOutput* outputOverride_ = nullptr;
    std::unique_ptr<InvoicePageAdapter> pageAdapter_; // the page as the archive and printing see it
    std::unique_ptr<archive::InvoiceArchive> archive_;
    archive::Tfatura_bul* find_ = nullptr;
    std::function<void(alignment::PrinterCorrectionDialog&)> correctionDialogHook_;
    alignment::FormDesigner* designer_ = nullptr; // a window of its own, owned by this one
    alignment::FormStore* formStore_ = nullptr;
};

} // namespace fatura
