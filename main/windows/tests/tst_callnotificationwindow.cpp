/*
 * Tests the call notification window frmCall: its texts, action links, placement, fades,
 * countdown, contact links, and the spare window built ahead of a call. Most tests build windows
 * against FakeHost, which stands in for the program around them. Its timings are an hour, so every
 * fade step and countdown tick is given by hand through fader().step() and tmrClose_Timer().
 * Windows are found by child object names. A window that closes itself is deleted later, so
 * flushDeletes is needed before a QPointer reads as null. The engine tests instead build a
 * MainForm over a VirtualTapiProvider and call installWindowSeams, so that calls bring up real
 * windows.
 */
#include "main/engine/testsupport/FakeCallRecordContext.h"
#include "main/windows/SpareNotificationWindow.h"
#include "main/windows/WindowFader.h"
#include "main/windows/WindowSeams.h"
#include "main/windows/frmCall.h"

#include "main/windows/tests/LanguageSwitchTexts.h"

#include "main/engine/CCall.h"
#include "main/engine/ContactManagerLauncher.h"
#include "main/engine/MainForm.h"
#include "main/engine/MainOptions.h"

#include "common/LocVesk.h"
#include "common/MessageBox.h"
#include "common/OwnedFile.h"
#include "common/Settings.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/Twips.h"
#include "common/gui/WindowPlacement.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/outlook/OutlookItems.h"
#include "platform/outlook/testsupport/FakeOutlook.h"
#include "platform/registry/Registry.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace kestrin;

namespace {

// Long enough never to fire while a test runs: the tests give every tick by hand.
constexpr int HandDriven = 60 * 60 * 1000;

// The program around the windows: options, a contacts connection, a recording contact-manager
// launcher and a record of every transparency a window applied.
struct FakeHost : NotificationHost {
    // The record context that the tests give to the CCall objects they build themselves.
    testing::FakeCallRecordContext records;

    explicit FakeHost(const testing::TestEnvironment& env)
    {
        // The three entries let setCurrentIndex pick the data source by index. Index 0 means no
        // contact source and index 1 a database, as the contact tests use.
        for (const char* source : {"no local data", "Database", "Outlook"})
            mainOptions.cmbDataConnection.addItem(source);
        mainOptions.cmbDataConnection.setCurrentIndex(MainOptions::DataSourceNone);
        mainOptions.cbAutoHide.setValue(true);
        mainOptions.txtAutoHideSeconds.setValue("10");
        // Transparency 0 makes a window opaque, and the fade tests set 20 instead.
        // opaqueWindowShowsAtOnceWithoutFocus shows that an opaque window never calls
        // applyTransparency.
        mainOptions.slTransparency.setValue(0);
        // An empty file with the launcher's program name in the environment's root folder gives
        // the launcher a program to find there.
        QFile program(env.path(ContactManagerLauncher::ProgramName));
        program.open(QIODevice::WriteOnly);
        launcher.setFolder(env.root());
        // Launches are only recorded for launches() to report and for endRecordedRun to end by
        // hand.
        launcher.recordOnly();
    }

    const MainOptions& options() override { return mainOptions; }
    DatabaseConnection& contactsConnection() override { return contacts; }
    ContactManagerLauncher& contactManager() override { return launcher; }
    void LogStr(const QString& text) override { logLines.append(text); }
    // The same call, null unless a test sets it, is returned for any window asking.
    std::shared_ptr<CCall> callShownBy(const CallNotificationWindow&) override { return shownCall; }
    // The action arrives by reference, so onAction can change it before the window reads it back.
    // linkEmptiedByTheHostClosesItsGap clears one this way.
    void RaiseNotificationAction(QString& action, const std::shared_ptr<CCall>& call) override
    {
        actions.append({action, call});
        if (onAction)
            onAction(action);
    }
    void applyTransparency(QWidget& window, int percent) override
    {
        transparencies[&window].append(percent);
        // The base class is still called, so windowOpacity checks see the real value as well as
        // the recorded list.
        NotificationHost::applyTransparency(window, percent);
    }
    // Each of the three timings is one hour, so no fade or close timer fires by itself during a
    // test.
    NotificationTimings timings() const override { return {HandDriven, HandDriven, HandDriven}; }

    MainOptions mainOptions;
    DatabaseConnection contacts;
    ContactManagerLauncher launcher;
    QStringList logLines;
    std::shared_ptr<CCall> shownCall;
    QList<QPair<QString, std::shared_ptr<CCall>>> actions;
    std::function<void(QString&)> onAction;
    // One list per window, in the order applied. The pointer stays only a key and is never
    // dereferenced.
    QHash<QWidget*, QList<int>> transparencies;
};

// The caller data that showCall passes by default; actions and the record key start empty.
struct Shown {
    QString callerID = "0301234";
    QString calledID = "5551";
    QString firstName = "Ann";
    QString lastName = "Lee";
    QString actions;
    QString guid;
};

// The returned window is the caller's to delete, unless Unload or the countdown ends it through a
// deferred delete.
frmCall* showCall(FakeHost& host, const Shown& shown = Shown())
{
    auto* window = new frmCall(host);
    window->ShowCall(shown.callerID, shown.calledID, shown.firstName, shown.lastName, "ACME", QString(), shown.actions,
                     {}, shown.guid);
    return window;
}

QLabel* control(frmCall* window, const QString& name)
{
    return window->findChild<QLabel*>(name);
}

QTimer* countdownTimer(frmCall* window)
{
    return window->findChild<QTimer*>("tmrClose");
}

QList<QLabel*> visibleLinks(frmCall* window)
{
    // Activating the action frame's layout first brings the links' geometry up to date before
    // their x positions are read.
    window->findChild<QWidget*>("fraActions")->layout()->activate();
    QList<QLabel*> links;
    for (int i = 0; i < frmCall::ActionCount; ++i) {
        if (QLabel* link = control(window, QStringLiteral("lblAction_%1").arg(i)); link->isVisible())
            links.append(link);
    }
    // Sorted from left to right, so the list reads in on-screen order whatever the control
    // numbering.
    std::ranges::sort(links, {}, [](const QLabel* link) { return link->x(); });
    return links;
}

QStringList textsOf(const QList<QLabel*>& links)
{
    QStringList texts;
    for (const QLabel* link : links)
        texts.append(link->text());
    return texts;
}

// Right edge of a link in the window's coordinates.
int rightEdge(frmCall* window, const QLabel* link)
{
    return link->mapTo(window, QPoint(link->width(), 0)).x();
}

void flushDeletes()
{
    // Delivers pending deleteLater events, so a window that closed itself is destroyed and its
    // QPointer turns null.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The notification window waiting hidden to be shown; null when none is.
QPointer<frmCall> waitingWindow()
{
    // The first hidden frmCall among the top-level widgets is taken to be the spare waiting for a
    // call.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* call = qobject_cast<frmCall*>(window); call && !call->isVisible())
            return call;
    }
    return nullptr;
}

// Every key and value of the user settings, as another program reads them from the file.
QStringList userSettingsRows()
{
    // The user hive is read as SQLite tables. Ordering both queries makes two snapshots compare
    // equal only when nothing changed.
    const QString hive = registry::userHivePath();
    return testing::queryRows(hive, "SELECT * FROM keys ORDER BY id")
        + testing::queryRows(hive, "SELECT * FROM vals ORDER BY key, fold");
}

// Both ends are included, and the sign of step picks the direction: range(100, 20, -10) gives 100,
// 90, …, 20, nine values.
QList<int> range(int from, int to, int step)
{
    QList<int> values;
    for (int value = from; step > 0 ? value <= to : value >= to; value += step)
        values.append(value);
    return values;
}

} // namespace

class CallNotificationWindowTest : public QObject {
    Q_OBJECT

private slots:
    void actionLinksReadInListOrder_data();
    void actionLinksReadInListOrder();
    void linkEmptiedByTheHostClosesItsGap();
    void callerTexts_data();
    void callerTexts();
    void callerTextsFollowALanguageSwitch_data();
    void callerTextsFollowALanguageSwitch();
    void showsAtTheBottomRightUnlessPlacedElsewhere();
    void restoreDefaultSizeFromThePopupMenu();

    void fadeSteps_data();
    void fadeSteps();
    void fadesInThenOutThroughEveryStep();
    void opaqueWindowShowsAtOnceWithoutFocus();
    void everyWindowFadesToTheSetting();
    void hiddenDuringItsFadeIn();

    void countdown_data();
    void countdown();
    void clickOnCountdownStopsIt();
    void placementSavedWhenShownOutsideTheShutDown();

    void contactLaunch_data();
    void contactLaunch();
    void contactTableChangedBetweenCalls();
    void doubleClickCopiesAndOpensOnce();
    void hoverMarksOnlyLinks_data();
    void hoverMarksOnlyLinks();
    void contactManagerOutlivesItsWindow();

    void spareWindowIsHandedOutAndReplaced();
    void spareShowsTheLanguageAndColoursOfTheMoment();
    void spareWritesNothingAndTakesThePlaceOfTheMoment();
    void engineShowsTheWindowAndActsOnItsOwnCall();
    void engineOpensTheMailClientsContact_data();
    void engineOpensTheMailClientsContact();
    void pictureWrittenForTheCallGoesWithItsLastWindow();
    void engineHandsOutItsSpareAndEndsWithTheUnusedOne();
    void exitWithAWindowOpenEndsTheProgram();
};

void CallNotificationWindowTest::actionLinksReadInListOrder_data()
{
    QTest::addColumn<QString>("actions");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("logged");

    QTest::newRow("three") << "A|B|C" << QStringList{"A", "B", "C"} << "";
    QTest::newRow("none") << "" << QStringList() << "";
    QTest::newRow("empty entry") << "A||C" << QStringList{"A", "C"} << "";
    QTest::newRow("plain text") << "<b>Mark</b>|&Reject" << QStringList{"<b>Mark</b>", "&Reject"} << "";
    // Only the first nine of twelve entries become links, and the rest are logged once, still
    // joined by bars.
    QTest::newRow("twelve") << "A|B|C|D|E|F|G|H|I|J|K|L" << QStringList{"A", "B", "C", "D", "E", "F", "G", "H", "I"}
                            << "Notification actions not shown: J|K|L";
}

void CallNotificationWindowTest::actionLinksReadInListOrder()
{
    QFETCH(QString, actions);
    QFETCH(QStringList, shown);
    QFETCH(QString, logged);
    testing::TestEnvironment env;
    FakeHost host(env);
    Shown call;
    call.actions = actions;
    QPointer<frmCall> window = showCall(host, call);

    QVERIFY(window->isVisible());
    const QList<QLabel*> links = visibleLinks(window);
    QCOMPARE(textsOf(links), shown);
    QCOMPARE(host.logLines, logged.isEmpty() ? QStringList() : QStringList{logged});
    if (!links.isEmpty()) {
        // The rightmost link ends 300 twips inside the window's right edge, and neighbouring links
        // are 120 twips apart.
        QCOMPARE(rightEdge(window, links.last()), window->width() - twipsToPixelsX(300));
        for (qsizetype i = 1; i < links.size(); ++i)
            QCOMPARE(links[i]->mapTo(window, QPoint()).x() - rightEdge(window, links[i - 1]), twipsToPixelsX(120));
        // The links are filled from the right: lblAction_0 holds the last entry, so for "A|B|C" it
        // shows C and the row still reads A, B, C.
        QCOMPARE(links.last(), control(window, "lblAction_0"));
    }
    for (QLabel* link : links)
        QCOMPARE(link->textFormat(), Qt::PlainText);
    delete window;
}

void CallNotificationWindowTest::linkEmptiedByTheHostClosesItsGap()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    // Giving the host a call lets the test check that the raised action carries the call the
    // window shows.
    host.shownCall = std::make_shared<CCall>(host.records);
    // Clearing the text tells the window to drop that link. The other actions pass through
    // unchanged.
    host.onAction = [](QString& action) {
        if (action == "Reject")
            action.clear();
    };
    Shown shown;
    shown.actions = "A|Reject|C";
    QPointer<frmCall> window = showCall(host, shown);
    const int rightOfC = rightEdge(window, visibleLinks(window).last());

    // Numbered from the right, lblAction_1 is the middle of three links here: "Reject".
    QTest::mouseClick(control(window, "lblAction_1"), Qt::LeftButton);

    QCOMPARE(host.actions.size(), 1);
    QCOMPARE(host.actions[0].first, "Reject");
    QCOMPARE(host.actions[0].second, host.shownCall);
    const QList<QLabel*> links = visibleLinks(window);
    QCOMPARE(textsOf(links), QStringList({"A", "C"}));
    // The remaining links close up towards the right: C keeps its edge and A moves next to it, 120
    // twips away.
    QCOMPARE(rightEdge(window, links[1]), rightOfC);
    QCOMPARE(links[1]->mapTo(window, QPoint()).x() - rightEdge(window, links[0]), twipsToPixelsX(120));
    // An action the host leaves as it is stays.
    QTest::mouseClick(links[0], Qt::LeftButton);
    QCOMPARE(textsOf(visibleLinks(window)), QStringList({"A", "C"}));
    delete window;
}

void CallNotificationWindowTest::callerTexts_data()
{
    QTest::addColumn<QString>("callerID");
    QTest::addColumn<QString>("calledID");
    QTest::addColumn<QString>("firstName");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");

    QTest::newRow("known") << "0301234" << "5551" << "Ann" << "Lee" << "0301234" << "Ann Lee" << "Incoming call for 5551";
    // With no caller number, "(unknown)" is shown, and with no called number the caption names no
    // line. The name is first name, a space, and last name, so a missing last name leaves a
    // trailing space.
    QTest::newRow("unknown caller") << "" << "" << "Anna" << "" << "(unknown)" << "Anna " << "Incoming call";
    // With no first name, the name is the last name alone, with no leading space.
    QTest::newRow("last name only") << "0301234" << "Office" << "" << "Lee" << "0301234" << "Lee"
                                    << "Incoming call for Office";
    // Markup and ampersands reach the labels and the caption unchanged.
    QTest::newRow("markup and ampersands") << "<i>1</i>" << "A&B" << "<b>Ann</b>" << "\"Lee\" & Co" << "<i>1</i>"
                                           << "<b>Ann</b> \"Lee\" & Co" << "Incoming call for A&B";
}

void CallNotificationWindowTest::callerTexts()
{
    QFETCH(QString, callerID);
    QFETCH(QString, calledID);
    QFETCH(QString, firstName);
    QFETCH(QString, lastName);
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    testing::TestEnvironment env;
    FakeHost host(env);
    const Shown shown{callerID, calledID, firstName, lastName, {}, {}};
    QPointer<frmCall> window = showCall(host, shown);
    QCOMPARE(control(window, "lblCallerNumber")->text(), number);
    QCOMPARE(control(window, "lblCallerName")->text(), name);
    QCOMPARE(control(window, "lblExtrainfo")->text(), "ACME");
    QCOMPARE(window->windowTitle(), caption);
    for (const char* text : {"lblCallerNumber", "lblCallerName", "lblExtrainfo"})
        QCOMPARE(control(window, text)->textFormat(), Qt::PlainText);
    delete window;
}

void CallNotificationWindowTest::callerTextsFollowALanguageSwitch_data()
{
    QTest::addColumn<QString>("callerID");
    QTest::addColumn<QString>("calledID");
    QTest::addColumn<QStringList>("native");
    QTest::addColumn<QStringList>("german");
    QTest::newRow("known, called a line") << "0301234" << "5551" << QStringList{"0301234", "Incoming call for 5551"}
                                          << QStringList{"0301234", "Anruf für 5551"};
    QTest::newRow("unknown") << "" << "" << QStringList{"(unknown)", "Incoming call"}
                             << QStringList{"(unbekannt)", "Eingehender Anruf"};
}

// The number and the caption are composed in code: they follow a switch there and back.
void CallNotificationWindowTest::callerTextsFollowALanguageSwitch()
{
    QFETCH(QString, callerID);
    QFETCH(QString, calledID);
    testing::TestEnvironment env;
    // The second language has these three translations, and the %s of the caption template is
    // filled with the called number.
    testing::TwoLanguages languages(env.path("langdata.db"), {{"Incoming call", "Eingehender Anruf"},
                                                              {"Incoming call for %s", "Anruf für %s"},
                                                              {"(unknown)", "(unbekannt)"}});
    FakeHost host(env);
    const std::unique_ptr<frmCall> window(showCall(host, {callerID, calledID, "Ann", "Lee", {}, {}}));
    const auto shownTexts = [&] { return QStringList{control(window.get(), "lblCallerNumber")->text(), window->windowTitle()}; };
    QFETCH(QStringList, native);
    QFETCH(QStringList, german);
    // The texts are read before the switch, after it and after switching back, and the lists must
    // show the native, the German and the native texts again.
    QCOMPARE(testing::textsThroughASwitch(languages, shownTexts), (QList<QStringList>{native, german, native}));
}

void CallNotificationWindowTest::showsAtTheBottomRightUnlessPlacedElsewhere()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    QPointer<frmCall> window = showCall(host);
    const QRect area = GetMonitorWorkArea();
    const QRect frame = window->frameGeometry();
    // Unplaced, the window is 4650 by 1770 twips and sits 100 twips from the right and the bottom
    // of the monitor's work area.
    QCOMPARE(frame.size(), QSize(twipsToPixelsX(4650), twipsToPixelsY(1770)));
    QCOMPARE(frame.x() + frame.width(), area.x() + area.width() - twipsToPixelsX(100));
    QCOMPARE(frame.y() + frame.height(), area.y() + area.height() - twipsToPixelsY(100));
    delete window;

    // Where the user last put it, with its size.
    for (const auto& [name, twips] : {std::pair{"Left", 1500}, {"Top", 1200}, {"Width", 6000}, {"Height", 2400}})
        SaveUserSetting(frmCall::PlacementSection, name, QString::number(twips));
    // The stored values are in twips and come back as the window's frame geometry in pixels.
    window = showCall(host);
    QCOMPARE(window->frameGeometry(), QRect(twipsToPixelsX(1500), twipsToPixelsY(1200), twipsToPixelsX(6000),
                                            twipsToPixelsY(2400)));
    // The texts keep their proportions, the links their place at the right.
    QCOMPARE(control(window, "lblCallerName")->x(), qRound(twipsToPixelsX(1080) * 6000.0 / 4650));
    const int frameHeight = window->frameGeometry().height() - window->height();
    // The font scale is the client height over the default client height. The frame is subtracted
    // because the 1770 twips include it.
    const double fontScale = double(window->height()) / (twipsToPixelsY(1770) - frameHeight);
    // The 8.25 pt default font scales by the same factor, compared in hundredths of a point to
    // absorb rounding.
    QCOMPARE(qRound(control(window, "lblCallerName")->font().pointSizeF() * 100), qRound(825 * fontScale));
    QCOMPARE(control(window, "lblAction_0")->font().pointSizeF(), control(window, "lblCallerName")->font().pointSizeF());
    delete window;
}

void CallNotificationWindowTest::restoreDefaultSizeFromThePopupMenu()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    QPointer<frmCall> window = showCall(host);
    const QRect defaultFrame = window->frameGeometry();
    // The window is moved and resized away from its default first, so the restore has something to
    // undo.
    window->setGeometry(10, 10, 500, 300);

    QTest::mouseClick(control(window, "lblExtrainfo"), Qt::RightButton);
    auto* menu = window->findChild<QMenu*>("mnuPop");
    QTRY_VERIFY(menu->isVisible());
    // The restore entry is the menu's default action, and it brings back the size and the
    // bottom-right place.
    QCOMPARE(menu->defaultAction()->objectName(), "mnuRestore");
    QCOMPARE(menu->defaultAction()->text(), "&Restore default size");
    menu->defaultAction()->trigger();
    QCOMPARE(window->frameGeometry(), defaultFrame);
    // The menu is hidden before the window is deleted, so no open popup outlives the window.
    menu->hide();
    delete window;
}

void CallNotificationWindowTest::fadeSteps_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QList<int>>("steps");

    // Fading in runs from fully transparent down to the setting, 10 points a step, ending exactly
    // at the target.
    QTest::newRow("in to 20") << 100 << 20 << range(100, 20, -10);
    QTest::newRow("out from 20") << 20 << 100 << range(20, 100, 10);
    // A fade-out that starts mid-fade moves from where it stands, and the last step is cut short
    // to land on 100.
    QTest::newRow("out from a fade-in's middle") << 65 << 100 << QList<int>{65, 75, 85, 95, 100};
    QTest::newRow("in to 25") << 100 << 25 << QList<int>{100, 90, 80, 70, 60, 50, 40, 30, 25};
    // Already at the target gives a single step, the target itself.
    QTest::newRow("where it stands") << 20 << 20 << QList<int>{20};
}

void CallNotificationWindowTest::fadeSteps()
{
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QList<int>, steps);
    QCOMPARE(kestrin::fadeSteps(from, to, 10), steps);
}

void CallNotificationWindowTest::fadesInThenOutThroughEveryStep()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    // 20 percent transparency means the window fades in to an opacity of 0.8.
    host.mainOptions.slTransparency.setValue(20);
    QPointer<frmCall> window = showCall(host);
    QWidget* key = window;

    // On screen, fully transparent, and the first step given at once.
    QVERIFY(window->isVisible());
    QCOMPARE(host.transparencies[key], QList<int>({100, 100}));
    QVERIFY(!countdownTimer(window)->isActive());
    // Eight more steps take the transparency from 90 down to 20. The countdown waits until the
    // fade-in has ended.
    for (int tick = 0; tick < 8; ++tick) {
        QVERIFY(!countdownTimer(window)->isActive());
        window->fader().step();
    }
    QCOMPARE(host.transparencies[key], QList<int>{100} + range(100, 20, -10));
    QCOMPARE(window->windowOpacity(), 0.8);
    QVERIFY(countdownTimer(window)->isActive());

    host.transparencies[key].clear();
    // Unload stops the countdown and starts the fade-out from the transparency reached, 20.
    window->Unload();
    QVERIFY(!countdownTimer(window)->isActive());
    while (window->fader().isFading())
        window->fader().step();
    // After the fade-out reaches 100, transparency 0 is applied, so the hidden window is left
    // opaque (opacity 1.0).
    QCOMPARE(host.transparencies[key], range(20, 100, 10) + QList<int>{0});
    QCOMPARE(window->windowOpacity(), 1.0);
    QVERIFY(!window->isVisible());
    // The stay-on-top flag is removed as the window hides.
    QVERIFY(!(window->windowFlags() & Qt::WindowStaysOnTopHint));
    flushDeletes();
    QVERIFY(!window);
}

void CallNotificationWindowTest::opaqueWindowShowsAtOnceWithoutFocus()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    QPointer<frmCall> window = showCall(host);
    QVERIFY(window->isVisible());
    // At transparency 0, no transparency is applied at any point, shown or hidden.
    QVERIFY(host.transparencies.isEmpty());
    QVERIFY(!window->isActiveWindow());
    QVERIFY(window->testAttribute(Qt::WA_ShowWithoutActivating));
    const Qt::WindowFlags flags = window->windowFlags();
    QVERIFY(flags & Qt::WindowStaysOnTopHint);
    QVERIFY(flags & Qt::WindowDoesNotAcceptFocus);
    // A tool window that takes no focus and shows without activating, so a ringing call never
    // takes the keyboard from the user.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    // With no fade-in, the countdown starts at once.
    QVERIFY(countdownTimer(window)->isActive());
    window->Unload();
    QVERIFY(!window->isVisible());
    QVERIFY(host.transparencies.isEmpty());
    flushDeletes();
    QVERIFY(!window);
}

// Two windows shown while the other's fade is under way: each ends at the setting.
void CallNotificationWindowTest::everyWindowFadesToTheSetting()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    host.mainOptions.slTransparency.setValue(20);
    std::unique_ptr<frmCall> first(showCall(host));
    // The first window is one step into its fade when the second is shown, so both fades run
    // together from then on.
    first->fader().step();
    std::unique_ptr<frmCall> second(showCall(host));
    while (first->fader().isFading() || second->fader().isFading()) {
        first->fader().step();
        second->fader().step();
    }
    QCOMPARE(first->windowOpacity(), 0.8);
    QCOMPARE(second->windowOpacity(), 0.8);
    // The second window's fade is its own full run from 100, unaffected by the first's progress.
    QCOMPARE(host.transparencies[second.get()], QList<int>{100} + range(100, 20, -10));
}

void CallNotificationWindowTest::hiddenDuringItsFadeIn()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    host.mainOptions.slTransparency.setValue(20);
    auto call = std::make_shared<CCall>(host.records);
    QPointer<frmCall> window = new frmCall(host);
    // Linking the call to the window's notification is what lets HideNotification reach this
    // window.
    call->frmNotification = window->notification();
    window->ShowCall("0301234", "5551", "Ann", "Lee", "", "", "", {}, "");
    QWidget* key = window;
    // Three steps after the initial 100 leave the window at 70.
    for (int tick = 0; tick < 3; ++tick)
        window->fader().step();
    QCOMPARE(host.transparencies[key].last(), 70);

    host.transparencies[key].clear();
    // HideNotification detaches the window from the call at once. The window stays alive while it
    // fades out.
    call->HideNotification();
    QVERIFY(!call->frmNotification);
    QVERIFY(window);
    // The engine may ask again while the fade-out runs.
    window->Unload();
    while (window->fader().isFading())
        window->fader().step();
    // A second Unload during the fade-out neither restarts nor repeats it: the fade continues from
    // 70 and ends with the reset to 0.
    QCOMPARE(host.transparencies[key], QList<int>({70, 80, 90, 100, 0}));
    QVERIFY(!countdownTimer(window)->isActive());
    QVERIFY(!control(window, "lblCountDown")->isVisible());
    flushDeletes();
    QVERIFY(!window);
    // HideNotification is called again after the window is gone and the call holds no window.
    call->HideNotification();
}

void CallNotificationWindowTest::countdown_data()
{
    QTest::addColumn<bool>("autoHide");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ten") << true << "10" << "10";
    // Seconds are rounded: "2.6" becomes 3, then ticks give 2 and 1, and the next tick shows 0 and
    // closes the window.
    QTest::newRow("rounded") << true << "2.6" << "3";
    // The count stops at 32767, the largest signed 16-bit value.
    QTest::newRow("beyond 16 bits") << true << "99999" << "32767";
    // Zero, empty or negative seconds, or auto-hide switched off, show no countdown and keep the
    // window open.
    QTest::newRow("zero") << true << "0" << "";
    QTest::newRow("empty") << true << "" << "";
    QTest::newRow("negative") << true << "-5" << "";
    QTest::newRow("auto-hide off") << false << "10" << "";
}

void CallNotificationWindowTest::countdown()
{
    QFETCH(bool, autoHide);
    QFETCH(QString, seconds);
    QFETCH(QString, shown);
    testing::TestEnvironment env;
    FakeHost host(env);
    host.mainOptions.cbAutoHide.setValue(autoHide);
    host.mainOptions.txtAutoHideSeconds.setValue(seconds);
    QPointer<frmCall> window = showCall(host);
    QLabel* label = control(window, "lblCountDown");
    if (shown.isEmpty()) {
        QVERIFY(window->isVisible());
        QVERIFY(!label->isVisible());
        QVERIFY(!countdownTimer(window)->isActive());
        delete window;
        return;
    }
    QVERIFY(label->isVisible());
    QCOMPARE(label->text(), shown);
    // The timer keeps FakeHost's hour, so each second is given by hand through tmrClose_Timer.
    QCOMPARE(countdownTimer(window)->interval(), HandDriven);
    // Counts above 10 are not ticked through; their shown value is the check.
    if (shown.toInt() > 10) {
        delete window;
        return;
    }
    for (int tick = shown.toInt() - 1; tick > 0; --tick) {
        window->tmrClose_Timer();
        QCOMPARE(label->text(), QString::number(tick));
        QVERIFY(window->isVisible());
    }
    // The tick that reaches 0 hides the window, stops the timer and leaves the window to a
    // deferred delete.
    window->tmrClose_Timer();
    QCOMPARE(label->text(), "0");
    QVERIFY(!window->isVisible());
    QVERIFY(!countdownTimer(window)->isActive());
    flushDeletes();
    QVERIFY(!window);
}

void CallNotificationWindowTest::clickOnCountdownStopsIt()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    QPointer<frmCall> window = showCall(host);
    QLabel* label = control(window, "lblCountDown");
    // A click on the countdown stops the timer and hides the count, but keeps the window on
    // screen.
    QTest::mouseClick(label, Qt::LeftButton);
    QVERIFY(!countdownTimer(window)->isActive());
    QVERIFY(!label->isVisible());
    QVERIFY(window->isVisible());
    delete window;
}

void CallNotificationWindowTest::placementSavedWhenShownOutsideTheShutDown()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    // A window unloaded without ever being shown writes no placement.
    QPointer<frmCall> window = new frmCall(host);
    window->Unload();
    flushDeletes();
    QVERIFY(!window);
    QCOMPARE(userText(frmCall::PlacementSection, "Left"), QString());

    window = showCall(host);
    window->move(window->pos() - QPoint(30, 40));
    const QRect frame = window->frameGeometry();
    window->Unload();
    // Unload stores the frame's left edge and height in twips, converted from the frame geometry
    // in pixels.
    QCOMPARE(userText(frmCall::PlacementSection, "Left"), QString::number(pixelsToTwipsX(frame.x())));
    QCOMPARE(userText(frmCall::PlacementSection, "Height"), QString::number(pixelsToTwipsY(frame.height())));
    flushDeletes();

    // The shut-down stores no settings: a window it closes leaves them as they were.
    window = showCall(host);
    window->move(window->pos() + QPoint(10, 20));
    const QStringList stored = userSettingsRows();
    // While the program is ending, Unload writes nothing, which the full settings snapshot checks.
    // The flag is reset so later tests save again.
    setProgramEnding(true);
    window->Unload();
    setProgramEnding(false);
    QCOMPARE(userSettingsRows(), stored);
    flushDeletes();
    QVERIFY(!window);
}

void CallNotificationWindowTest::contactLaunch_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("editTag");
    QTest::addColumn<QString>("guid");
    QTest::addColumn<QStringList>("arguments");

    // A new contact gets the caller's number and the name as first name, a space and the last
    // name. Quotes, markup and the ampersand are passed unchanged.
    const QStringList newContact{"/command=new", "/number=0301234", "/name=Ann \"Bo\" <b>&"};
    // With no key, or a key absent from the table, the click offers a new contact. A key found in
    // the table opens that record.
    QTest::newRow("no key") << 1 << "" << "" << newContact;
    QTest::newRow("key of nobody") << 1 << "" << "99" << newContact;
    QTest::newRow("numeric key stored as text") << 1 << "" << "7" << QStringList{"/command=open", "/guid=7"};
    // The stored key holds a quote, and the lookup must still find it and pass it on unchanged.
    QTest::newRow("key with a quote") << 1 << "" << "O'Brien{1}" << QStringList{"/command=open", "/guid=O'Brien{1}"};
    // With contact editing taken over, or with no contact source, the click launches nothing.
    QTest::newRow("editing taken over") << 1 << "1" << "7" << QStringList();
    QTest::newRow("no contact source") << 0 << "" << "7" << QStringList();
}

void CallNotificationWindowTest::contactLaunch()
{
    QFETCH(int, source);
    QFETCH(QString, editTag);
    QFETCH(QString, guid);
    QFETCH(QStringList, arguments);
    testing::TestEnvironment env;
    const QString contacts = env.path("contacts.db");
    // The contacts table lives in a SQLite file; the settings below name its file, table and key
    // column.
    testing::executeSql(contacts, "CREATE TABLE Contacts (ContactGUID TEXT, FirstName TEXT, Tel TEXT)");
    testing::executeSql(contacts, "INSERT INTO Contacts VALUES ('7', 'Ann', '0301234'), ('O''Brien{1}', 'Pat', '1')");
    SaveUserSetting("Data", "ConnectString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    SaveUserSetting("Data", "DBTable", "Contacts");
    SaveUserSetting("Data", "PrimKey", "ContactGUID");
    FakeHost host(env);
    host.mainOptions.cmbDataConnection.setCurrentIndex(source);
    host.mainOptions.btnEditContactsTag.setValue(editTag);
    Shown shown;
    shown.lastName = "\"Bo\" <b>&";
    shown.guid = guid;
    QPointer<frmCall> window = showCall(host, shown);
    // The program's contacts connection is closed again once the record was looked for.
    QCOMPARE(host.contacts.State(), DatabaseConnection::adStateClosed);

    QLabel* name = control(window, "lblCallerName");
    // The name shows a pointing hand exactly when a click on it would launch the contact manager.
    QCOMPARE(name->cursor().shape(), arguments.isEmpty() ? Qt::ArrowCursor : Qt::PointingHandCursor);
    QTest::mouseClick(name, Qt::LeftButton);
    QCOMPARE(host.launcher.launches().size(), arguments.isEmpty() ? 0 : 1);
    if (!arguments.isEmpty())
        QCOMPARE(host.launcher.launches()[0].arguments, arguments);
    // Neither a found record nor a new one asks the user anything through a message box.
    QVERIFY(env.boxes().requests.isEmpty());
    delete window;
}

// The next window reads the contact record by the settings as they are now.
void CallNotificationWindowTest::contactTableChangedBetweenCalls()
{
    testing::TestEnvironment env;
    const QString contacts = env.path("contacts.db");
    testing::executeSql(contacts, "CREATE TABLE Contacts (ContactGUID TEXT, FirstName TEXT)");
    testing::executeSql(contacts, "CREATE TABLE Others (ContactGUID TEXT, FirstName TEXT)");
    testing::executeSql(contacts, "INSERT INTO Contacts VALUES ('7', 'Ann')");
    SaveUserSetting("Data", "ConnectString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts);
    SaveUserSetting("Data", "DBTable", "Contacts");
    SaveUserSetting("Data", "PrimKey", "ContactGUID");
    FakeHost host(env);
    host.mainOptions.cmbDataConnection.setCurrentIndex(1);
    Shown shown;
    shown.guid = "7";
    for (const QString& table : {QStringLiteral("Contacts"), QStringLiteral("Others")}) {
        // The table setting changes before each window is built. The second table lacks key 7, so
        // that window offers a new contact.
        SaveUserSetting("Data", "DBTable", table);
        QPointer<frmCall> window = showCall(host, shown);
        QTest::mouseClick(control(window, "lblCallerName"), Qt::LeftButton);
        delete window;
    }
    QCOMPARE(host.launcher.launches().size(), 2);
    QCOMPARE(host.launcher.launches()[0].arguments.value(0), "/command=open");
    QCOMPARE(host.launcher.launches()[1].arguments.value(0), "/command=new");
}

// A double click is a click too: the contact opens once and the text is copied.
void CallNotificationWindowTest::doubleClickCopiesAndOpensOnce()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    host.mainOptions.cmbDataConnection.setCurrentIndex(MainOptions::DataSourceDatabase);
    QPointer<frmCall> window = showCall(host);
    QLabel* number = control(window, "lblCallerNumber");
    QTest::mouseClick(number, Qt::LeftButton);
    // The press of the double click copies the number, and the test expects no second launch from
    // it.
    QTest::mouseDClick(number, Qt::LeftButton);
    QTest::mouseRelease(number, Qt::LeftButton);
    QCOMPARE(QGuiApplication::clipboard()->text(), "0301234");
    // One launch from the first click, and none from the double click that follows it.
    QCOMPARE(host.launcher.launches().size(), 1);
    // The next click opens again.
    QTest::mouseClick(number, Qt::LeftButton);
    QCOMPARE(host.launcher.launches().size(), 2);
    delete window;
}

void CallNotificationWindowTest::hoverMarksOnlyLinks_data()
{
    QTest::addColumn<QString>("editTag");
    QTest::addColumn<bool>("marked");

    // With links active, hovering the name underlines the extra info and colours it blue. With
    // editing taken over, neither happens.
    QTest::newRow("links") << "" << true;
    QTest::newRow("editing taken over") << "1" << false;
}

void CallNotificationWindowTest::hoverMarksOnlyLinks()
{
    QFETCH(QString, editTag);
    QFETCH(bool, marked);
    testing::TestEnvironment env;
    FakeHost host(env);
    host.mainOptions.cmbDataConnection.setCurrentIndex(MainOptions::DataSourceDatabase);
    host.mainOptions.btnEditContactsTag.setValue(editTag);
    Shown call;
    call.actions = "A|B";
    QPointer<frmCall> window = showCall(host, call);
    QLabel* name = control(window, "lblCallerName");
    QLabel* extra = control(window, "lblExtrainfo");
    QLabel* link = control(window, "lblAction_1");

    // Moves go through the window, as the mouse's do.
    const auto moveOver = [&window](QWidget* control) {
        // Moves are sent through the window's handle at a point inside the control, so the window
        // sees them as it would real mouse moves.
        QTest::mouseMove(window->windowHandle(), control->mapTo(window, QPoint(2, 2)));
    };
    moveOver(name);
    QCOMPARE(extra->font().underline(), marked);
    QCOMPARE(extra->palette().color(QPalette::WindowText) == Qt::blue, marked);
    moveOver(link);
    QVERIFY(link->font().underline());
    QVERIFY(!control(window, "lblAction_0")->font().underline());
    // The window's own surface takes every mark off.
    QTest::mouseMove(window->windowHandle(), QPoint(window->width() - 2, 2));
    QVERIFY(!extra->font().underline());
    QVERIFY(!link->font().underline());
    QCOMPARE(extra->palette().color(QPalette::WindowText), QColor(Qt::black));
    delete window;
}

void CallNotificationWindowTest::contactManagerOutlivesItsWindow()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    host.mainOptions.cmbDataConnection.setCurrentIndex(MainOptions::DataSourceDatabase);
    // One second on the countdown, so a single tick closes the window.
    host.mainOptions.txtAutoHideSeconds.setValue("1");
    QPointer<frmCall> window = showCall(host);
    QSignalSpy finished(&host.launcher, &ContactManagerLauncher::finished);
    QTest::mouseClick(control(window, "lblExtrainfo"), Qt::LeftButton);
    QCOMPARE(host.launcher.launches().size(), 1);
    const quint64 run = host.launcher.launches()[0].run;

    // The tick reaches 0, closes the window and leaves it to a deferred delete while the launched
    // program is still recorded as running.
    window->tmrClose_Timer();
    flushDeletes();
    QVERIFY(!window);
    QVERIFY(host.launcher.isRunning(run));
    // Ending the run by hand makes the launcher emit finished once, after its window has gone.
    host.launcher.endRecordedRun(run);
    QCOMPARE(finished.size(), 1);
}

// The program's own seam: a call's ShowCall brings up this window, whose actions concern that
// call even while another one is the current call.
void CallNotificationWindowTest::engineShowsTheWindowAndActsOnItsOwnCall()
{
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    auto form = std::make_unique<MainForm>(tapi, QStringList());
    // Installing the seams makes the engine's calls build real frmCall windows.
    installWindowSeams(*form);
    const std::shared_ptr<CCall> call = form->colCalls().Add(41);
    call->lDeviceID = 0;
    call->CallID = "41";
    // A different call becomes current, so the test can check that the click acts on call 41
    // alone.
    form->setCurrentCall(form->colCalls().Add(42));

    call->ShowCall("0301234", "5551", "Ann", "Lee", "", "", "Reject", {});
    // The notification belongs to the window as a child, so its parent is the window.
    QPointer<frmCall> window = qobject_cast<frmCall*>(call->frmNotification->parent());
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QTest::mouseClick(control(window, "lblAction_0"), Qt::LeftButton);
    QVERIFY(call->Rejecting());
    QVERIFY(!form->CurrentCall()->Rejecting());
    // The Reject link hides after it has acted.
    QVERIFY(!control(window, "lblAction_0")->isVisible());

    call->HideNotification();
    // The loop checks the QPointer, because the window may be destroyed as its fade ends.
    // QTRY_VERIFY then waits for the deferred delete.
    while (window && window->fader().isFading())
        window->fader().step();
    QTRY_VERIFY(!window);
    // The form is destroyed before the test environment goes, while the objects it reports to
    // still exist.
    form.reset();
}

void CallNotificationWindowTest::engineOpensTheMailClientsContact_data()
{
    QTest::addColumn<bool>("known");        // the lookup found the caller's card
    QTest::addColumn<bool>("openOnShow");   // the user value OpenContact
    QTest::newRow("a known caller's card, on a click") << true << false;
    QTest::newRow("a known caller's card, as the window shows") << true << true;
    QTest::newRow("a new card for an unknown caller, on a click") << false << false;
}

// The program's own seam with the mail client's store as contact source: the window opens the
// caller's card, or shows a new one for a caller it does not know.
void CallNotificationWindowTest::engineOpensTheMailClientsContact()
{
    QFETCH(bool, known);
    QFETCH(bool, openOnShow);
    testing::TestEnvironment env;
    outlook::testing::FakeOutlook store;
    // Installing the fake store makes it the mail client's contact store that the engine talks to.
    store.install();
    const auto kate = store.addContact("Contacts", "Kate", "O'Brien", {}, {{outlook::PhoneField::Home, "0301234"}});
    // With OpenContact set, the caller's card opens as soon as the window shows. The log line and
    // the display count check that.
    SaveUserSetting("Outlook", "OpenContact", openOnShow ? "1" : "0");
    telephony::VirtualTapiProvider tapi;
    auto form = std::make_unique<MainForm>(tapi, QStringList());
    installWindowSeams(*form);
    // The form's option list starts empty, so it is filled for the index of the mail-client source
    // to select an entry.
    for (const char* source : {"no local data", "Database", "Outlook"})
        form->options().cmbDataConnection.addItem(source);
    form->options().cmbDataConnection.setCurrentIndex(MainOptions::DataSourceOutlook);
    const std::shared_ptr<CCall> call = form->colCalls().Add(41);
    // An unknown caller comes with no contact item, and the number is used as the first name.
    call->ShowCall("0301234", "5551", known ? "Kate" : "0301234", known ? "O'Brien" : "", "", "", "",
                   known ? kate : nullptr);
    QPointer<frmCall> window = qobject_cast<frmCall*>(call->frmNotification->parent());
    QVERIFY(window);
    const QString opening = "Opening Outlook contact: id: " + kate->EntryID() + " name: Kate O'Brien";
    // The opening is logged only when the card opens on show.
    QCOMPARE(form->mainLog().model()->lines().filter(opening).size(), openOnShow ? 1 : 0);
    QCOMPARE(store.displayCalls(), openOnShow ? 1 : 0);

    store.resetCounters();
    // A click displays the card in every case, the known one or a new unsaved one.
    QTest::mouseClick(control(window, "lblCallerName"), Qt::LeftButton);
    QTRY_COMPARE(store.displayCalls(), 1);
    const auto shown = std::dynamic_pointer_cast<outlook::ContactItem>(store.displayed().front());
    QVERIFY(shown);
    if (known) {
        QCOMPARE(shown, kate);
    } else {
        // Shown, not saved: the user saves it or not.
        QCOMPARE(shown->LastName(), "0301234");
        QCOMPARE(shown->HomeTelephoneNumber(), "0301234");
        QCOMPARE(store.itemsOf("Contacts").size(), size_t(1));
    }
    // The click adds no opening line to the log, so the count still reflects only the open on
    // show.
    QCOMPARE(form->mainLog().model()->lines().filter(opening).size(), openOnShow ? 1 : 0);

    call->HideNotification();
    while (window && window->fader().isFading())
        window->fader().step();
    QTRY_VERIFY(!window);
    form.reset();
}

// The picture file the lookup wrote for a call stays while the call is live or a window shows
// it, and goes with the last of them.
void CallNotificationWindowTest::pictureWrittenForTheCallGoesWithItsLastWindow()
{
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    auto form = std::make_unique<MainForm>(tapi, QStringList());
    installWindowSeams(*form);
    const QString picture = env.path("face.png");
    QImage face(8, 8, QImage::Format_RGB32);
    face.fill(Qt::red);
    QVERIFY(face.save(picture));
    const std::shared_ptr<CCall> call = form->colCalls().Add(41);
    // The call shares ownership of the picture file, and the file is removed only when its last
    // owner is released.
    call->pictureFileOwner = std::make_shared<const OwnedFile>(picture);
    // The current call outlives the list: it holds the record, not the picture.
    form->setCurrentCall(call);

    call->ShowCall("0301234", "5551", "Ann", "Lee", "", picture, "", {});
    QPointer<frmCall> window = qobject_cast<frmCall*>(call->frmNotification->parent());
    QVERIFY(window && window->isVisible());
    QVERIFY(!control(window, "imgUser")->pixmap().isNull());
    // Removing the call from the list leaves the file, because the shown window still holds it.
    form->colCalls().Remove(41);
    QVERIFY(QFile::exists(picture));

    window->Unload();
    while (window && window->fader().isFading())
        window->fader().step();
    QTRY_VERIFY(!window);
    // Once the window is destroyed, the last owner is gone and so is the file.
    QVERIFY(!QFile::exists(picture));
    form.reset();
}

// A window built ahead of the ring is handed out once and shows its call as a new one would;
// the next is built on a later turn, and a window is built on the spot while none waits.
void CallNotificationWindowTest::spareWindowIsHandedOutAndReplaced()
{
    testing::TestEnvironment env;
    FakeHost host(env);
    SpareNotificationWindow windows(host);
    // The spare is built on a later turn of the event loop, so the test waits for it.
    QTRY_VERIFY(windows.spare());
    const QPointer<frmCall> waiting = windows.spare();
    QVERIFY(!waiting->isVisible());

    // take hands out the waiting window, and the slot stays empty until a later turn builds the
    // next one.
    const std::unique_ptr<frmCall> taken(windows.take());
    QCOMPARE(taken.get(), waiting.data());
    QVERIFY(!windows.spare());
    taken->ShowCall("0301234", "5551", "Ann", "Lee", "ACME", QString(), "Reject|Mail", {}, QString());
    const std::unique_ptr<frmCall> fresh(showCall(host, {"0301234", "5551", "Ann", "Lee", "Reject|Mail", {}}));
    QVERIFY(taken->isVisible());
    QCOMPARE(control(taken.get(), "lblCallerName")->text(), "Ann Lee");
    QCOMPARE(textsOf(visibleLinks(taken.get())), textsOf(visibleLinks(fresh.get())));
    // The handed-out window takes the same place and link layout as one built for the call on the
    // spot.
    QCOMPARE(taken->geometry(), fresh->geometry());

    QTRY_VERIFY(windows.spare());
    QVERIFY(windows.spare() != taken.get());
    const std::unique_ptr<frmCall> next(windows.take());
    // With none waiting, take builds a window at once, distinct from the spare it just handed out.
    const std::unique_ptr<frmCall> onTheSpot(windows.take());
    QVERIFY(onTheSpot && onTheSpot.get() != next.get());
}

// A spare built before a language switch and a change of the desktop's colours shows the new
// language, its own texts as well as the composed ones, and the new link colour; of the texts
// it was painted with ahead, none is left.
void CallNotificationWindowTest::spareShowsTheLanguageAndColoursOfTheMoment()
{
    testing::TestEnvironment env;
    testing::TwoLanguages languages(env.path("langdata.db"), {{"Incoming call for %s", "Anruf für %s"},
                                                              {"Incoming call", "Anruf"},
                                                              {"&Restore default size", "&Standardgröße"}});
    FakeHost host(env);
    SpareNotificationWindow windows(host);
    QTRY_VERIFY(windows.spare());

    languages.use("German");
    // The spare is retranslated along with every open window, and the change is announced for the
    // composed texts.
    RetranslateOpenWindows(*installedLocVesk());
    announceLanguageChange();
    // Hidden, it bears no call's title for the desktop to list, in either language.
    QCOMPARE(windows.spare()->windowTitle(), QString());
    // The colours reach a window as the desktop's change when the program runs.
    QPalette changed = windows.spare()->palette();
    // The link colour follows the palette's highlight, so the new colour must appear on the action
    // link.
    changed.setColor(QPalette::Highlight, QColor(0x12, 0x34, 0x56));
    windows.spare()->setPalette(changed);
    const std::unique_ptr<frmCall> window(windows.take());
    window->ShowCall("0301234", "5551", "Ann", "Lee", "", QString(), "Reject", {}, QString());

    QCOMPARE(window->windowTitle(), "Anruf für 5551");
    QCOMPARE(window->findChild<QAction*>("mnuRestore")->text(), "&Standardgröße");
    QCOMPARE(control(window.get(), "lblAction_0")->palette().color(QPalette::WindowText), QColor(0x12, 0x34, 0x56));
    // ShowCall passed no extra info, so no text from the spare's advance painting is left on the
    // label.
    QCOMPARE(control(window.get(), "lblExtrainfo")->text(), QString());
    QCOMPARE(textsOf(visibleLinks(window.get())), QStringList{"Reject"});
}

// Building the waiting window changes no setting another program could read, and logs nothing. Shown,
// it takes the place and size stored after it was built, and lays out its texts as a window
// built on the spot does.
void CallNotificationWindowTest::spareWritesNothingAndTakesThePlaceOfTheMoment()
{
    testing::TestEnvironment env;
    const auto place = [](int left, int top, int width, int height) {
        for (const auto& [name, twips] : {std::pair{"Left", left}, {"Top", top}, {"Width", width}, {"Height", height}})
            SaveUserSetting(frmCall::PlacementSection, name, QString::number(twips));
    };
    place(900, 600, 5200, 2000);
    // A snapshot of every setting, taken before the spare exists, for comparison after it is
    // built.
    const QStringList before = userSettingsRows();
    QVERIFY(!before.isEmpty());

    FakeHost host(env);
    SpareNotificationWindow windows(host);
    QTRY_VERIFY(windows.spare());
    // Processing events lets any work the spare deferred run before the settings are compared.
    QCoreApplication::processEvents();
    QCOMPARE(userSettingsRows(), before);
    QVERIFY(host.logLines.isEmpty());

    // The placement changes after the spare was built, and the shown spare must use the new one.
    place(1500, 1200, 6000, 2400);
    const std::unique_ptr<frmCall> window(windows.take());
    window->ShowCall("0301234", "5551", "Ann", "Lee", "ACME", QString(), "Reject", {}, QString());
    const std::unique_ptr<frmCall> fresh(showCall(host, {"0301234", "5551", "Ann", "Lee", "Reject", {}}));
    QCOMPARE(window->frameGeometry(),
             QRect(twipsToPixelsX(1500), twipsToPixelsY(1200), twipsToPixelsX(6000), twipsToPixelsY(2400)));
    // Geometry and font are compared for each label, so the spare's scaling matches a fresh
    // window's.
    for (const char* name : {"lblCallerName", "lblExtrainfo", "lblAction_0"}) {
        QCOMPARE(control(window.get(), name)->geometry(), control(fresh.get(), name)->geometry());
        QCOMPARE(control(window.get(), name)->font(), control(fresh.get(), name)->font());
    }
}

// The program's own seam hands the waiting window to the next call and builds another; the
// engine's end takes an unused one with it.
void CallNotificationWindowTest::engineHandsOutItsSpareAndEndsWithTheUnusedOne()
{
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    auto form = std::make_unique<MainForm>(tapi, QStringList());
    installWindowSeams(*form);
    // Installing the seams sets up a spare, which appears on a later event-loop turn.
    QTRY_VERIFY(waitingWindow());
    const QPointer<frmCall> first = waitingWindow();

    const std::shared_ptr<CCall> call = form->colCalls().Add(41);
    call->ShowCall("0301234", "5551", "Ann", "Lee", "", "", "", {});
    // The engine's first call is handed the window that was waiting, and building a replacement
    // follows.
    QCOMPARE(qobject_cast<frmCall*>(call->frmNotification->parent()), first.data());
    QVERIFY(first->isVisible());
    QTRY_VERIFY(waitingWindow());
    const QPointer<frmCall> next = waitingWindow();
    QVERIFY(next != first);

    call->HideNotification();
    while (first && first->fader().isFading())
        first->fader().step();
    QTRY_VERIFY(!first);
    form.reset();
    // Destroying the form also destroys the spare that no call used.
    QVERIFY(!next);
}

// "&File" -> "&Exit" while a call's window is shown: the shut-down starts its fade-out, and the
// program's event loop ends all the same.
void CallNotificationWindowTest::exitWithAWindowOpenEndsTheProgram()
{
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    auto form = std::make_unique<MainForm>(tapi, QStringList());
    installWindowSeams(*form);
    bool ended = false;
    // The flag is set once the program's ending runs through the engine.
    endProgramWithEngine(*form, ended);
    // A transparency is set so that the shut-down has a fade-out to run while the event loop ends.
    form->options().slTransparency.setValue(20);
    const std::shared_ptr<CCall> call = form->colCalls().Add(41);
    call->ShowCall("0301234", "5551", "Ann", "Lee", "", "", "", {});
    QPointer<frmCall> window = qobject_cast<frmCall*>(call->frmNotification->parent());
    QVERIFY(window);
    while (window->fader().isFading())
        window->fader().step();
    QVERIFY(window->isVisible());

    // Queued with zero delay, so the exit runs inside the event loop started below.
    QTimer::singleShot(0, form.get(), [&form] { form->mnuExit_Click(); });
    // Only a guard: a program that does not end would otherwise wait for ever.
    QTimer guard;
    guard.setSingleShot(true);
    // Exit code 1 makes the comparison with 0 fail instead of hanging.
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    guard.start(20000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(ended);

    // The fade-out was under way; the window must not outlive the engine it reports to.
    QVERIFY(window && window->fader().isFading());
    // The window is still fading after the loop ends. Stepping the fade to its end and flushing
    // deletes destroys it before the form.
    while (window && window->fader().isFading())
        window->fader().step();
    flushDeletes();
    QVERIFY(!window);
    form.reset();
}

// A QApplication is created and the test slots are run in declaration order.
QTEST_MAIN(CallNotificationWindowTest)
#include "tst_callnotificationwindow.moc"
