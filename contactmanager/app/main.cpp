#include "contactmanager/core/CommandLine.h"
#include "contactmanager/windows/MainForm.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/LanguageStartup.h"
#include "common/LocVesk.h"
#include "common/MessageBox.h"
#include "common/NoDisplay.h"
#include "common/OffscreenNotes.h"
#include "common/Settings.h"
#include "common/gui/DesktopServices.h"
#include "common/gui/QtTextTranslator.h"

#include <QApplication>

#include <memory>

using namespace kestrin;
using namespace kestrin::contacts;

namespace {

std::unique_ptr<MainForm> loadListWindow(bool autoImport)
{
    auto form = std::make_unique<MainForm>(autoImport, component().debugMode);
    form->Form_Load();
    return form;
}

// Runs each group of unattended imports, the list window shown for the first and loaded
// hidden for the later ones, unloaded after each group; gives the run's exit code.
int runImports(const StartPlan& plan, std::unique_ptr<MainForm> form)
{
    QList<ImportResult> results;
    for (const QList<ImportSource>& group : plan.importGroups) {
        // Only the first group finds the window given, already loaded.
        if (form)
            form->show();
        else
            form = loadListWindow(true);
        for (const ImportSource source : group)
            results.append(form->runImport(source));
        form->close();
        form.reset();
    }
    return unattendedExitCode(results);
}

// The arguments as the application object gives them, read before it exists.
QStringList argumentsOf(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

} // namespace

int main(int argc, char* argv[])
{
    // Run without a screen, every window would leave its platform notes on stderr.
    dropOffscreenNotes();
    const StartPlan plan = decideStartPlan(CommandLine(argumentsOf(argc, argv)));
    // The unattended imports need nobody's screen; every other mode waits for a user.
    const bool noDisplay = runOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("KestrinContactManager"));
    component().name = QStringLiteral("KestrinContactManager");
    component().title = QStringLiteral("Kestrin ContactManager");
    installDesktopServices();

    LocVesk locVesk;
    locVesk.sLanguageTableName = QStringLiteral("resstrings");
    installTranslation(locVesk);
    // Qt's own texts (box buttons, file dialogs) in the language chosen, not the locale's.
    installQtTextTranslation();

    try {
        component().debugMode = isSwitchOn(GetMachineSetting(QString(), QStringLiteral("Debug"), 0));
        component().logMode = isSwitchOn(GetMachineSetting(QString(), QStringLiteral("Log"), 0));
        // Nobody waits at an unattended run: every report goes to stderr and the log.
        if (plan.autoImport())
            setMessageBoxBackend(std::make_shared<AutoAnswerMessageBoxes>());

        if (!StartLanguages([&locVesk] { return SetupDefaultLanguage(locVesk); },
                            [&locVesk](const QString& path, const QString& column) {
                                return SetupLanguage(path, column, locVesk);
                            }))
            return 1;
        if (noDisplay && !plan.autoImport()) {
            reportNoDisplay();
            return 1;
        }

        // The unattended imports know their mode before the first load, so its warnings stay quiet.
        std::unique_ptr<MainForm> form = loadListWindow(plan.autoImport());
        // A list window that closes itself at its load (no driver, a plug-in's refusal, a
        // failure) ends the run as a failed start, and so does an unreached table where the
        // list is not the point.
        const bool started = !form->unloading();
        if (plan.mode != StartPlan::ContactList) {
            form->runEditorAlone(plan);
            return started && form->tableReached() ? 0 : 1;
        }
        if (plan.autoImport())
            return started && form->tableReached() ? runImports(plan, std::move(form)) : 1;
        QObject::connect(form.get(), &MainForm::unloaded, &app, &QCoreApplication::quit, Qt::QueuedConnection);
        if (started)
            form->show();
        return QApplication::exec() == 0 && started ? 0 : 1;
    } catch (const std::exception&) {
        const ErrorInfo caught = caughtError();
        RaiseError(QStringLiteral("Main"), &caught);
        return 1;
    }
}
