#include "ProgramFolder.h"
#include "Tfatura_basimi.h"
#include "Tfatura_bul.h"
#include "Tucretsiz_yazilimlar_icin_bilgi.h"

#include <QApplication>
#include <QDir>
#include <QLocale>
#include <QStandardPaths>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLocale::setDefault(QLocale::system());
    // Names the user's data folder (~/.local/share/Fatura) and ties the window to the desktop entry.
    QCoreApplication::setApplicationName(QStringLiteral("Fatura"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.example.fatura"));

    const fatura::ProgramFolder folder = fatura::defaultProgramFolder(
        QCoreApplication::applicationDirPath(), QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    fatura::Tfatura_basimi mainWindow(folder.path);
    mainWindow.setMakeFolderWhenMissing(folder.makeWhenMissing);
    fatura::archive::Tfatura_bul findDialog(mainWindow.archive(), &mainWindow);
    mainWindow.setFindDialog(&findDialog);
    fatura::Tucretsiz_yazilimlar_icin_bilgi information;
    mainWindow.setInformationWindow(&information);
    // Ending the loop also gives back a preview's call, so an open preview never holds the program.
    QObject::connect(&mainWindow, &fatura::Tfatura_basimi::closed, &app, &QCoreApplication::quit);

    mainWindow.show();
    return app.exec();
}
