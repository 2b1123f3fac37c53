// Qt's own dialogs in Turkish while the program's own message boxes keep their English
// captions and buttons.
#include "Platform.h"
#include "QtTranslation.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

using namespace fatura;

// Installs Qt's Turkish catalogue once and then checks both sides. Qt's stock texts must come out
// translated. Each MessageBoxes call must still show its own English title and button texts.
class TestQtTranslation : public QObject {
    Q_OBJECT

    struct Seen {
        QString title;
        // Button texts, sorted before use, so the comparison does not depend on the order in which
        // the box lays out its buttons.
        QStringList buttons;
    };

    // Shows one of the real boxes and reads it while it is open, then answers with Escape.
    Seen showAndRead(const std::function<void()>& show)
    {
        Seen seen;
        // A zero-delay timer fires only once an event loop runs, which here is the modal loop that
        // show() enters; the lambda then reads the active modal widget. If no message box is modal
        // at that point, seen stays empty and the comparisons in the test fail.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            seen.title = box->windowTitle();
            for (QAbstractButton* b : box->buttons())
                seen.buttons << b->text();
            seen.buttons.sort();
            // done(0) closes the box and ends its modal loop, so show() returns and the captured
            // values can be compared.
            box->done(0);
        });
        show();
        return seen;
    }

private slots:
    void initTestCase()
    {
        const bool installed = installQtTurkish(*qApp);
        // Outside CI a missing catalogue only skips the test. With CI set to "true" it falls
        // through to QVERIFY2 and fails instead.
        if (!installed && qgetenv("CI") != "true")
            QSKIP("Qt's Turkish translation is not installed (qt6-translations-l10n)");
        QVERIFY2(installed, "qtbase_tr.qm not found: qt6-translations-l10n must be installed");
    }

    void qtOwnTextsAreTurkish()
    {
        QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save);
        const QString cancel = buttons.button(QDialogButtonBox::Cancel)->text();
        // Both spellings, with and without the mnemonic ampersand, count as the untranslated
        // English text.
        QVERIFY2(cancel != QLatin1String("Cancel") && cancel != QLatin1String("&Cancel"), qPrintable(cancel));
        QCOMPARE(QCoreApplication::translate("QPrintDialog", "Print"), QStringLiteral("Yazdır"));
        // Why the program's boxes name their buttons: a standard one is renamed.
        QMessageBox standard(QMessageBox::Warning, QString(), QString(), QMessageBox::Ok);
        QVERIFY2(standard.button(QMessageBox::Ok)->text() != QLatin1String("OK"),
                 qPrintable(standard.button(QMessageBox::Ok)->text()));
    }

    void programBoxesKeepTheirTexts_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("buttons");
        // Expected lists are already in sorted order because showAndRead sorts what it reads, e.g.
        // "&No" before "&Yes" and "Cancel" before "OK".
        QTest::newRow("warning question") << "ask"
                                          << "Warning" << QStringList{"&No", "&Yes"};
        QTest::newRow("warning") << "warn"
                                 << "Warning" << QStringList{"OK"};
        QTest::newRow("error box") << "error"
                                   << "Fatura" << QStringList{"OK"};
        QTest::newRow("confirmation") << "confirm"
                                      << "Confirm" << QStringList{"Cancel", "OK"};
    }
    void programBoxesKeepTheirTexts()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QStringList, buttons);
        MessageBoxes& boxes = *platform().boxes;
        const QString text = QStringLiteral("\r\nDENEME.");
        const Seen seen = showAndRead([&] {
            if (kind == QLatin1String("ask"))
                boxes.askWarning(nullptr, text);
            else if (kind == QLatin1String("warn"))
                boxes.warn(nullptr, text);
            else if (kind == QLatin1String("error"))
                boxes.error(nullptr, QStringLiteral("Fatura"), text);
            else
                boxes.confirm(nullptr, text);
        });
        QCOMPARE(seen.title, title);
        QCOMPARE(seen.buttons, buttons);
    }
};

QTEST_MAIN(TestQtTranslation)
#include "tst_qttranslation.moc"
