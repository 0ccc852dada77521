#pragma once

#include "main/windows/MainWindow.h"
#include "main/windows/ProgramWindows.h"
#include "main/windows/frmCall.h"

#include "common/Component.h"
#include "common/gui/TranslateForm.h"
#include "common/testsupport/LanguageChecks.h"
#include "main/engine/MainForm.h"

#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace kestrin::testing {

// Looks at the shown main window as the user meets it in the language open now: its texts and
// access keys, its tabs, then each of its pages (captions that fit, a picture) and each of its
// menus, the tray menu among them.
inline void inspectMainWindow(MainWindow& window, LanguageInspection& inspection)
{
    const QString name = QStringLiteral("MainWindow");
    // The size its load gives it.
    window.setSizeTwips(MainForm::WindowWidthTwips, MainForm::WindowHeightTwips);
    inspection.checkTexts(window, name);
    if (auto* tabs = window.findChild<QTabWidget*>()) {
        inspection.checkFit(*tabs->tabBar(), name + QStringLiteral(", tabs"));
        for (int page = 0; page < tabs->count(); ++page) {
            tabs->setCurrentIndex(page);
            QTest::qWait(20); // drawn before the picture is taken
            inspection.checkFit(*tabs->widget(page), name + QStringLiteral(", page ") + tabs->tabText(page));
            QVERIFY(inspection.keepPicture(window, name + u'_' + QString::number(page)));
        }
    }
    QVERIFY(inspection.keepMenuPictures(window, name));
}

// Builds each of the main program's other windows, translated into the language open now, and
// looks at it shown: its texts, access keys and picture; the notification window shows a call,
// and its captions fit.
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
    }
}

} // namespace kestrin::testing
