/*
 * Routes the preview's file, text, message and print dialogs through one replaceable object.
 * previewDialogs returns whatever current() points to, which is a Qt-backed implementation by
 * default. ScopedPreviewDialogs points it at a replacement for its lifetime and puts the previous
 * one back on destruction. Scopes therefore nest correctly only when they end in reverse order.
 */
#include "PreviewDialogs.h"

#include "Platform.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>

namespace fatura::report {
namespace {

class QtPreviewDialogs final : public PreviewDialogs {
public:
    QString openFileName(QWidget* parent, const QString& title, const QStringList& filters) override
    {
        return QFileDialog::getOpenFileName(parent, title, QString(), filters.join(QStringLiteral(";;")));
    }

    QString saveFileName(QWidget* parent, const QString& title, const QStringList& filters, int* filter) override
    {
        // The dialog starts on the first filter. indexOf gives -1 for a choice not in the list,
        // which max turns into index 0.
        QString chosen = filters.value(0);
        // Overwriting is asked by the dialog itself; the extension is added by the caller, so the
        // dialog must not add one of its own.
        QString name = QFileDialog::getSaveFileName(parent, title, QString(), filters.join(QStringLiteral(";;")),
                                                    &chosen);
        *filter = std::max(0, int(filters.indexOf(chosen)));
        return name;
    }

    std::optional<QString> askText(QWidget* parent, const QString& title, const QString& prompt,
                                   const QString& initial) override
    {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, title, prompt, QLineEdit::Normal, initial, &ok);
        // A cancelled dialog yields nullopt, while an accepted empty entry yields an empty string.
        if (!ok)
            return std::nullopt;
        return text;
    }

    void message(QWidget* parent, const QString& text) override
    {
        // Named here: Qt's Turkish translation would rename a standard button.
        QMessageBox box(QMessageBox::NoIcon, applicationTitle(), text, QMessageBox::NoButton, parent);
        box.setDefaultButton(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
        box.exec();
    }

    bool setUpPrinter(QWidget* parent, QPrinter& printer, int firstPage, int lastPage) override
    {
        QPrintDialog dialog(&printer, parent);
        dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
        dialog.setMinMax(firstPage, lastPage);
        return dialog.exec() == QDialog::Accepted;
    }
};

// Returns a reference to the pointer itself, so that the scoped swap can reassign it. Both statics
// live until the program exits.
PreviewDialogs*& current()
{
    static QtPreviewDialogs real;
    static PreviewDialogs* inUse = &real;
    return inUse;
}

} // namespace

PreviewDialogs& previewDialogs() { return *current(); }

ScopedPreviewDialogs::ScopedPreviewDialogs(PreviewDialogs& replacement) : saved_(current())
{
    current() = &replacement;
}

ScopedPreviewDialogs::~ScopedPreviewDialogs() { current() = saved_; }

} // namespace fatura::report
