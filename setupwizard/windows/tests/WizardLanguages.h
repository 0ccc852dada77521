#pragma once

#include "setupwizard/windows/MainForm.h"

#include "common/testsupport/LanguageChecks.h"
#include "platform/registry/Registry.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QLineEdit>
#include <QRadioButton>
#include <QSet>
#include <QtTest>

namespace kestrin::wizard::testing {

// The page shown: its texts (with the wizard's buttons and header), captions that fit, a picture.
inline void inspectPage(MainForm& wizard, kestrin::testing::LanguageInspection& inspection)
{
    QTest::qWait(20); // drawn before the picture is taken
    const QString name = QStringLiteral("Wizard_") + wizard.currentPage()->objectName();
    inspection.checkTexts(wizard, name);
    inspection.checkFit(*wizard.currentPage(), name);
    QVERIFY(inspection.keepPicture(wizard, name));
}

// Goes with Next through the pages of the mode up to the page last, inspecting each page not
// seen before.
inline void walkPages(WizardMode mode, int last, QSet<int>& seen, kestrin::testing::LanguageInspection& inspection)
{
    telephony::VirtualTapiProvider tapi;
    MainForm wizard(tapi, {});
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    wizard.findChild<QRadioButton*>(QStringLiteral("optMode_%1").arg(int(mode)))->setChecked(true);
    for (;;) {
        const int page = wizard.currentId();
        if (!seen.contains(page)) {
            seen.insert(page);
            inspectPage(wizard, inspection);
        }
        if (page == last)
            break;
        // The client's page lets Next on only with a server named.
        if (page == PageConnectToServer)
            wizard.findChild<QLineEdit*>(QStringLiteral("txtClientServer"))->setText(QStringLiteral("phonebox"));
        wizard.next();
        QVERIFY2(wizard.currentId() != page, qPrintable(QStringLiteral("Next refused on page %1").arg(page)));
    }
}

// The real question on closing the wizard unfinished, answered No.
inline void inspectCloseQuestion(kestrin::testing::LanguageInspection& inspection)
{
    telephony::VirtualTapiProvider tapi;
    MainForm wizard(tapi, {});
    wizard.show();
    QVERIFY(QTest::qWaitForWindowExposed(&wizard));
    const kestrin::testing::RealMessageBoxes realBoxes;
    QVERIFY(kestrin::testing::lookAtModalDialog([&wizard] { wizard.close(); }, [&](QDialog& box) {
        inspection.checkDialog(box, QStringLiteral("CloseQuestion"));
    }));
    QVERIFY(wizard.isVisible());
}

// Shows every page of the setup wizard in the language open now: the single-machine path to
// its device page (two lines), the server path without lines to its settings page, and the
// client path to the end; and the question on closing it unfinished.
inline void inspectWizard(kestrin::testing::LanguageInspection& inspection)
{
    QSet<int> seen;
    const QString lines = QString::fromLatin1(telephony::VirtualTapiProvider::LinesKey);
    registry::hive(registry::Root::LocalMachine).deleteTree(lines);
    walkPages(ModeSingleMachine, PageLocalDevice, seen, inspection);
    registry::hive(registry::Root::LocalMachine).createKey(lines);
    walkPages(ModeServer, PageServerSettings, seen, inspection);
    walkPages(ModeClient, PageDone, seen, inspection);
    registry::hive(registry::Root::LocalMachine).deleteTree(lines);
    QCOMPARE(seen.size(), PageDone + 1);
    inspectCloseQuestion(inspection);
}

} // namespace kestrin::wizard::testing
