#pragma once

#include "main/windows/MainWindow.h"
#include "main/windows/ProgramCallDetailsServices.h"
#include "main/windows/ProgramWindows.h"
#include "main/windows/frmCall.h"

#include "common/Component.h"
#include "common/gui/TranslateForm.h"
#include "common/testsupport/LanguageChecks.h"
#include "main/engine/MainForm.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace kestrin::testing {

// Looks at the shown main window as the user meets it in the language open now: its texts and
// access keys with each page shown (a page is built when first shown), its tabs, each page's
// captions and picture, and each of its menus, the tray menu and the Log page's scroll bar menu
// among them.
inline void inspectMainWindow(MainWindow& window, LanguageInspection& inspection,
                              const QString& name = QStringLiteral("MainWindow"))
{
    // The size its load gives it.
    window.setSizeTwips(MainForm::WindowWidthTwips, MainForm::WindowHeightTwips);
    inspection.checkTexts(window, name);
    if (auto* tabs = window.findChild<QTabWidget*>()) {
        inspection.checkFit(*tabs->tabBar(), name + QStringLiteral(", tabs"));
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            QTest::qWait(20); // drawn before the picture is taken
            inspection.checkTexts(window, name);
            inspection.checkFit(*tabs->widget(page), name + QStringLiteral(", page ") + tabs->tabText(page));
            QVERIFY(inspection.keepPicture(window, name + u'_' + QString::number(page)));
        }
    }
    QVERIFY(inspection.keepMenuPictures(window, name));
    // Qt's own menu of a list's scroll bar: the Log page's.
    auto* log = window.findChild<QAbstractScrollArea*>(QStringLiteral("lstLog"));
    QVERIFY(log);
    QVERIFY(lookAtContextMenu(*log->verticalScrollBar(), [&](QMenu& menu) {
        const QString menuName = name + QStringLiteral("_ScrollBarMenu");
        inspection.checkTexts(menu, menuName);
        QVERIFY(inspection.keepPicture(menu, menuName));
    }));
}

// The names of the virtual lines: data the settings page lists.
inline QStringList lineNames(const telephony::VirtualTapiProvider& tapi)
{
    QStringList names;
    for (const telephony::VirtualLine& line : tapi.lines())
        names << line.name;
    return names;
}

// Starts watching the first virtual line of the loaded program, as its Start button does.
inline void startMonitoring(MainForm& form)
{
    form.options().lstTapiDevices.setChecked(0, true);
    form.btnStartStop_Click();
    QVERIFY(form.monitoring().Active());
}

// The captions of the quit question's real box, the program listening; the box is answered No.
// Empty when no box came up.
inline QStringList quitQuestionButtons(MainForm& form)
{
    RealMessageBoxes realBoxes;
    QStringList captions;
    lookAtModalDialog([&form] { form.mnuExit_Click(); }, [&captions](QDialog& box) { captions = buttonCaptions(box); });
    return captions;
}

// Qt's own texts as the listening program shows them in the language: switched to it by the
// language menu's call, its notice of the switch (an OK box), the quit question (Yes and No), the
// file dialog of the settings backup and the details window's input box, each real.
inline void switchAndInspectQtDialogs(MainForm& form, MainWindow& window, const QString& language,
                                      LanguageInspection& inspection)
{
    RealMessageBoxes realBoxes;
    const auto look = [&inspection](const QString& name) {
        return [&inspection, name](QDialog& dialog) { inspection.checkDialog(dialog, name); };
    };
    QVERIFY(lookAtModalDialog([&] { QVERIFY(form.ChangeLanguage(language)); }, look(QStringLiteral("LanguageChanged"))));
    QVERIFY(lookAtModalDialog([&form] { form.mnuExit_Click(); }, look(QStringLiteral("QuitQuestion"))));
    QVERIFY(form.monitoring().Active()); // answered No
    auto* backup = window.findChild<QAction*>(QStringLiteral("mnuBackupSettings"));
    QVERIFY(backup);
    QVERIFY(lookAtModalDialog([backup] { backup->trigger(); }, look(QStringLiteral("BackupFileDialog"))));
    ProgramCallDetailsServices details(form);
    QVERIFY(lookAtModalDialog(
        [&] {
            details.InputBox(&window, translated(QStringLiteral("New number")), translated(QStringLiteral("Change the number")),
                             QStringLiteral("0301234"));
        },
        look(QStringLiteral("InputBox"))));
}

// Builds each of the main program's other windows, translated into the language open now, and
// looks at it shown: its texts, access keys and picture, and the menu of each text box; the
// notification window shows a call, and its captions fit.
inline void inspectProgramWindows(MainForm& form, LanguageInspection& inspection)
{
    for (const ProgramWindow& entry : programWindows()) {
        std::unique_ptr<QWidget> window = entry.build(form);
        TranslateForm(*window);
        // The notification as an incoming call brings it up, its reject link among the actions.
        if (auto* notification = qobject_cast<frmCall*>(window.get())) {
            notification->ShowCall(QStringLiteral("0301234567"), QStringLiteral("5551"), QStringLiteral("Ann"),
                                   QStringLiteral("Lee"), QStringLiteral("ACME"), QString(),
                                   translated(QStringLiteral("Reject")), {}, QString());
            inspection.allow({QStringLiteral("Ann Lee"), QStringLiteral("ACME")});
        }
        inspection.checkTexts(*window, entry.name);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        if (entry.name == QLatin1String("frmCall"))
            inspection.checkFit(*window, entry.name);
        QVERIFY(inspection.keepPicture(*window, entry.name));
        // Qt's own menu of a text box: the journal window's.
        for (QPlainTextEdit* box : window->findChildren<QPlainTextEdit*>()) {
            QVERIFY(lookAtContextMenu(*box->viewport(), [&](QMenu& menu) {
                const QString menuName = entry.name + QStringLiteral("_TextBoxMenu");
                inspection.checkTexts(menu, menuName);
                QVERIFY(inspection.keepPicture(menu, menuName));
            }));
        }
    }
}

} // namespace kestrin::testing
