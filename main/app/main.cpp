#include "main/engine/MainLog.h"
#include "main/engine/ProgramStartup.h"
#include "main/windows/MainWindow.h"

#include "common/Component.h"
#include "common/LanguageStartup.h"
#include "common/LocVesk.h"
#include "common/gui/DesktopServices.h"

#include <QApplication>

#include <memory>

using namespace kestrin;

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kestrin"));
    // A tray program keeps running when its last window or a message box closes.
    QApplication::setQuitOnLastWindowClosed(false);

    component().name = QStringLiteral("Kestrin");
    component().title = QStringLiteral("Kestrin");
    component().selfConfirmingErrorBox = true;
    installDesktopServices();

    // Outlives every window: all their texts pass through it.
    LocVesk locVesk;
    locVesk.sLanguageTableName = QStringLiteral("resstrings");
    installTranslation(locVesk);

    MainLog mainLog;
    std::unique_ptr<MainWindow> mainWindow;

    StartupServices services;
    services.setupDefaultLanguage = [&locVesk] { return SetupDefaultLanguage(locVesk); };
    services.setupLanguage = [&locVesk](const QString& path, const QString& column) {
        return SetupLanguage(path, column, locVesk);
    };
    services.loadMainWindow = [&] {
        mainLog.installAsErrorSink();
        mainWindow = std::make_unique<MainWindow>(mainLog);
        mainWindow->show();
        return true;
    };

    QStringList arguments = QApplication::arguments().mid(1);
    ProgramStartup startup(std::move(services), QApplication::applicationFilePath(), arguments);
    if (!startup.Main())
        return 1;
    return QApplication::exec();
}
