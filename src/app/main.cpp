#include "ProgramFolder.h"
#include "QtTranslation.h"
#include "Tfatura_basimi.h"
#include "Tfatura_bul.h"
#include "Tucretsiz_yazilimlar_icin_bilgi.h"
#include "UserChoices.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::system());
    // Without the translation installed Qt's dialogs stay English; the program works the same.
    fatura::installQtTurkish(app);
    // Names the user's data folder (~/.local/share/Fatura) and ties the window to the desktop entry.
    QCoreApplication::setApplicationName(QStringLiteral("Fatura"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.fatura"));

    QCommandLineParser parser;
    const QCommandLineOption folderOption(QStringLiteral("klasor"),
                                          QStringLiteral("Arşivi (fatura.dat) bu klasörde olan programı açar."),
                                          QStringLiteral("DIR"));
    parser.addOption(folderOption);
    parser.addHelpOption();
    parser.process(app);

    fatura::UserChoices choices;
    const fatura::StartFolder start = fatura::startFolder(
        parser.value(folderOption), choices.programFolder(),
        fatura::defaultProgramFolder(QCoreApplication::applicationDirPath(),
                                     QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    if (start.remember)
        choices.setProgramFolder(start.folder.path);

    fatura::Tfatura_basimi mainWindow(start.folder.path);
    mainWindow.setMakeFolderWhenMissing(start.folder.makeWhenMissing);
    mainWindow.setUserChoices(&choices);
    mainWindow.setStartupNotice(start.refusal);
    fatura::archive::Tfatura_bul findDialog(mainWindow.archive(), &mainWindow);
    mainWindow.setFindDialog(&findDialog);
    fatura::Tucretsiz_yazilimlar_icin_bilgi information;
    mainWindow.setInformationWindow(&information);
    // Ending the loop also gives back a preview's call, so an open preview never holds the program.
    QObject::connect(&mainWindow, &fatura::Tfatura_basimi::closed, &app, &QCoreApplication::quit);

    mainWindow.show();
    return app.exec();
}
