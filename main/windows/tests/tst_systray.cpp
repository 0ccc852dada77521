/*
 * Checks the main window's tray icon against a recording backend that logs each request sent to
 * the tray host ("add", "tip", "icon", "remove") and keeps the last tooltip, icon and context menu
 * it received. Most tests build a TrayFixture, which joins the engine form to the main window and
 * makes the tray build recording backends that share one TrayRecord. They then drive the form
 * through ShowHideTrayIcon, saved settings and menu triggers, and compare what the record holds.
 * Two tests build frmSysTray directly to see exactly which requests a single icon sends.
 */
#include "RecordingTrayBackend.h"

#include "main/windows/MainWindow.h"
#include "main/windows/MainWindowTray.h"
#include "main/windows/frmSysTray.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/MainForm.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QMenu>
#include <QTextDocument>
#include <QtTest>

using namespace kestrin;
using testing::RecordingTrayBackend;
using testing::TrayRecord;

namespace {

// The main window over an engine, its tray icon going to a recording backend.
struct TrayFixture {
    TrayFixture()
    {
        // Each backend the factory makes copies the same shared_ptr, so request counts add up
        // across removing and re-adding the icon (two "add" after a hide and show).
        window.tray().setBackendFactory([record = record] { return std::make_unique<RecordingTrayBackend>(record); });
        form.setView(&window);
    }
    // Members are destroyed after this body in reverse order, window before form, so clearing the
    // view here keeps form from holding a pointer to a destroyed window.
    ~TrayFixture() { form.setView(nullptr); }

    // Looks up a tray menu entry by object name such as "mnuTrayShow"; findChild yields null if no
    // child has that name.
    QAction* trayEntry(const QString& name) { return window.tray().mnuTray()->findChild<QAction*>(name); }
    // What the host shows, read as the host reads it.
    QString shownToolTip() const
    {
        QTextDocument document;
        // Parsing as HTML turns escaped characters back into plain ones, so escaped caller text
        // reads as it was given.
        document.setHtml(record->hostToolTip);
        return document.toPlainText();
    }

    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    // Declaration order is construction order: tapi exists before form takes it, and form before
    // window takes form.
    MainForm form{tapi, {}};
    MainWindow window{form};
    std::shared_ptr<TrayRecord> record = std::make_shared<TrayRecord>();
};

} // namespace

class SysTrayTest : public QObject {
    Q_OBJECT
private slots:
    void oneIconFollowsTheMonitoringState();
    void toolTipIsCutAndAlwaysSent_data();
    void toolTipIsCutAndAlwaysSent();
    void sameIconSendsNothing();
    void clickRunsTheTrayActionWhichIsBold_data();
    void clickRunsTheTrayActionWhichIsBold();
    void trayMenuEntries();
    void optionsBringsTheWindowBack();
    void hidingWithoutTrayHostMinimises_data();
    void hidingWithoutTrayHostMinimises();
    void hiddenOnStart_data();
    void hiddenOnStart();
};

void SysTrayTest::oneIconFollowsTheMonitoringState()
{
    TrayFixture fixture;
    // Hiding when no icon exists sends no request at all.
    fixture.form.ShowHideTrayIcon(false);
    QVERIFY(fixture.record->requests.isEmpty());
    QVERIFY(!fixture.form.trayIconVisible());

    fixture.form.ShowHideTrayIcon(true);
    // A second show while the icon exists adds nothing, so the "add" count stays 1.
    fixture.form.ShowHideTrayIcon(true);
    QCOMPARE(fixture.record->requests.count(QStringLiteral("add")), 1);
    QCOMPARE(fixture.shownToolTip(), QStringLiteral("Kestrin - idle"));
    QVERIFY(fixture.form.trayIconVisible());
    QCOMPARE(fixture.record->contextMenu.data(), fixture.window.tray().mnuTray());
    const QIcon idleIcon = fixture.record->icon;

    // A latest call, then a start: the state text and icon replace it.
    emit fixture.form.callEvents().trayToolTipChanged(QStringLiteral("Kestrin\nLatest call on 1 from 2"));
    // QTRY_COMPARE runs the event loop until the icon's tooltip matches or the wait runs out, so a
    // change delivered through events is still seen.
    QTRY_COMPARE(fixture.window.tray().sysTray()->ToolTip(), QStringLiteral("Kestrin\nLatest call on 1 from 2"));
    fixture.form.monitoring().setActive(true);
    // Showing again with monitoring active replaces the latest-call text with the state's text and
    // sends a different icon.
    fixture.form.ShowHideTrayIcon(true);
    QCOMPARE(fixture.shownToolTip(), QStringLiteral("Kestrin - Waiting for calls"));
    QVERIFY(fixture.record->icon.cacheKey() != idleIcon.cacheKey());
    QVERIFY(!fixture.record->icon.isNull());

    // A restarted taskbar: the icon comes back with the state's text.
    fixture.form.ShowHideTrayIcon(false);
    // Hide then show stands for a restarted taskbar: one more "add" and one "remove", and the
    // tooltip is rebuilt from the state, not kept from before.
    fixture.form.ShowHideTrayIcon(true);
    QCOMPARE(fixture.record->requests.count(QStringLiteral("add")), 2);
    QCOMPARE(fixture.record->requests.count(QStringLiteral("remove")), 1);
    QCOMPARE(fixture.shownToolTip(), QStringLiteral("Kestrin - Waiting for calls"));

    fixture.form.ShowHideTrayIcon(false);
    // Hiding deletes the icon, so sysTray() is null afterwards.
    QVERIFY(!fixture.window.tray().sysTray());
    QVERIFY(!fixture.form.trayIconVisible());
    QCOMPARE(fixture.record->requests.count(QStringLiteral("remove")), 2);
}

void SysTrayTest::toolTipIsCutAndAlwaysSent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("kept");

    const QString seventy(70, u'x');
    // Seventy x's keep their first 63 and a 63-character text passes whole, so 63 is the most
    // kept.
    QTest::newRow("70 characters") << seventy << seventy.left(63);
    QTest::newRow("63 characters") << seventy.left(63) << seventy.left(63);
    QTest::newRow("empty") << QString() << QString();
    // Everything from the NUL on is dropped: "Kestrin", NUL, "rest" keeps "Kestrin".
    QTest::newRow("NUL ends it") << QStringLiteral("Kestrin").append(QChar(0)).append("rest") << "Kestrin";
    // Caller text is shown as it stands, never as markup.
    QTest::newRow("markup") << QStringLiteral("Kestrin\nLatest call from <b>Eve</b> &amp; <img src=x>")
                            << QStringLiteral("Kestrin\nLatest call from <b>Eve</b> &amp; <img src=x>");
    // Sixty a's plus "<b>bold</b>" keeps 63 raw characters, ending in a literal "<b>", so the cut
    // counts the text as given, before any escaping.
    QTest::newRow("markup cut first") << QString(60, u'a') + QStringLiteral("<b>bold</b>")
                                      << QString(60, u'a') + QStringLiteral("<b>");
}

void SysTrayTest::toolTipIsCutAndAlwaysSent()
{
    QFETCH(QString, text);
    QFETCH(QString, kept);
    auto record = std::make_shared<TrayRecord>();
    frmSysTray tray(std::make_unique<RecordingTrayBackend>(record), QIcon());
    // A new icon starts with this default tooltip before any set.
    QCOMPARE(tray.ToolTip(), QStringLiteral("Kestrin CallerID Notification"));

    tray.setToolTip(text);
    // Setting the same text twice still sends two "tip" requests; the one "add" comes from
    // construction.
    tray.setToolTip(text);

    QCOMPARE(tray.ToolTip(), kept);
    QCOMPARE(record->requests, QStringList({"add", "tip", "tip"}));
    // Read back as HTML, what the host got equals the kept text, markup and entities included.
    QTextDocument shown;
    shown.setHtml(record->hostToolTip);
    QCOMPARE(shown.toPlainText(), kept);
}

void SysTrayTest::sameIconSendsNothing()
{
    auto record = std::make_shared<TrayRecord>();
    const QIcon own = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    const QIcon other = QApplication::style()->standardIcon(QStyle::SP_DriveNetIcon);
    {
        frmSysTray tray(std::make_unique<RecordingTrayBackend>(record), own);
        // Setting the icon it was built with sends nothing; a new icon sends one "icon", and
        // repeating it sends none.
        tray.setIconHandle(own);
        tray.setIconHandle(other);
        tray.setIconHandle(other);
        QCOMPARE(tray.IconHandle().cacheKey(), other.cacheKey());
    }
    // Leaving the block destroyed the tray, which accounts for the final "remove".
    QCOMPARE(record->requests, QStringList({"add", "icon", "remove"}));
    QCOMPARE(record->icon.cacheKey(), other.cacheKey());
}

void SysTrayTest::clickRunsTheTrayActionWhichIsBold_data()
{
    QTest::addColumn<QString>("storedAction");
    QTest::addColumn<int>("reason");
    QTest::addColumn<QString>("command");

    // A null string stands for no saved TrayIconAction; the rows show it acts as "0".
    const QString missing;
    QTest::newRow("missing, double click") << missing << int(QSystemTrayIcon::DoubleClick) << "mnuTrayShow";
    // With "0" or nothing saved, a click or double click runs mnuTrayShow; with "1" it runs
    // mnuCallHistTray.
    QTest::newRow("0, click") << "0" << int(QSystemTrayIcon::Trigger) << "mnuTrayShow";
    QTest::newRow("1, double click") << "1" << int(QSystemTrayIcon::DoubleClick) << "mnuCallHistTray";
    QTest::newRow("1, click") << "1" << int(QSystemTrayIcon::Trigger) << "mnuCallHistTray";
    // The host opens the menu by itself; nothing else runs.
    QTest::newRow("1, right click") << "1" << int(QSystemTrayIcon::Context) << "";
    // A middle click runs nothing either.
    QTest::newRow("0, middle click") << "0" << int(QSystemTrayIcon::MiddleClick) << "";
}

void SysTrayTest::clickRunsTheTrayActionWhichIsBold()
{
    QFETCH(QString, storedAction);
    QFETCH(int, reason);
    QFETCH(QString, command);
    TrayFixture fixture;
    // Only a non-null value is saved, so the "missing" row runs with the setting absent.
    if (!storedAction.isNull())
        SaveUserSetting(QStringLiteral("Options"), QStringLiteral("TrayIconAction"), storedAction);
    fixture.form.ShowHideTrayIcon(true);
    QAction* show = fixture.trayEntry(QStringLiteral("mnuTrayShow"));
    QAction* history = fixture.trayEntry(QStringLiteral("mnuCallHistTray"));
    QSignalSpy showRuns(show, &QAction::triggered);
    QSignalSpy historyRuns(history, &QAction::triggered);

    // The recording backend reports an activation with the given reason, as the host would.
    fixture.record->backend->click(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(showRuns.size(), command == QLatin1String("mnuTrayShow") ? 1 : 0);
    QCOMPARE(historyRuns.size(), command == QLatin1String("mnuCallHistTray") ? 1 : 0);

    QMenu* menu = fixture.window.tray().mnuTray();
    // The bold entry is the menu's default action, checked after aboutToShow as when the host
    // opens the menu.
    emit menu->aboutToShow();
    QCOMPARE(menu->defaultAction(), storedAction == QLatin1String("1") ? history : show);
}

void SysTrayTest::trayMenuEntries()
{
    TrayFixture fixture;
    QMenu* menu = fixture.window.tray().mnuTray();
    QStringList shape;
    for (QAction* action : menu->actions())
        shape << (action->isSeparator() ? QStringLiteral("-") : action->text()) + (action->isVisible() ? "" : " (hidden)");
    QCOMPARE(shape, QStringList({"&Options", "&Latest calls", "&Start call", "-", "&Help (hidden)", "&About", "-",
                                 "&Exit"}));
    QCOMPARE(menu->title(), QStringLiteral("Tray"));

    // "Start call" works only while monitoring runs, like the Calls menu's.
    QAction* startCall = fixture.trayEntry(QStringLiteral("mnuTrayStartCall"));
    QVERIFY(!startCall->isEnabled());
    fixture.form.monitoring().setActive(true);
    // The entry's enabled state is read after RefreshShowStatus each time monitoring changes.
    fixture.form.RefreshShowStatus();
    QVERIFY(startCall->isEnabled());
    fixture.form.monitoring().setActive(false);
    fixture.form.RefreshShowStatus();
    QVERIFY(!startCall->isEnabled());

    // Exit ends the program as the File menu's does.
    QSignalSpy ending(&fixture.form, &MainForm::applicationEnding);
    fixture.trayEntry(QStringLiteral("mnuTrayExit"))->trigger();
    // Triggering Exit must emit applicationEnding exactly once.
    QCOMPARE(ending.size(), 1);
}

void SysTrayTest::optionsBringsTheWindowBack()
{
    TrayFixture fixture;
    fixture.form.ShowHideTrayIcon(true);
    QAction* options = fixture.trayEntry(QStringLiteral("mnuTrayShow"));

    // Options shows the window from each state: before it was ever shown, after a hide, and after
    // a minimise.
    options->trigger();
    QVERIFY(fixture.window.isVisible());
    QVERIFY(!fixture.window.isMinimized());

    fixture.window.hideWindow();
    QVERIFY(fixture.window.isHidden());
    options->trigger();
    QVERIFY(fixture.window.isVisible());

    fixture.window.minimize();
    options->trigger();
    QVERIFY(!fixture.window.isMinimized());
}

void SysTrayTest::hidingWithoutTrayHostMinimises_data()
{
    QTest::addColumn<bool>("trayHost");
    QTest::addColumn<bool>("hidden");
    QTest::addColumn<int>("noTrayLines");

    // With a host, hiding hides the window and nothing is logged; without one, it minimises and
    // the log gets the line once.
    QTest::newRow("tray host: hidden") << true << true << 0;
    QTest::newRow("no tray host: minimised") << false << false << 1;
}

void SysTrayTest::hidingWithoutTrayHostMinimises()
{
    QFETCH(bool, trayHost);
    TrayFixture fixture;
    fixture.record->hostAvailable = trayHost;
    fixture.form.ShowHideTrayIcon(true);
    // Two shows without a host still log the missing-tray line only once.
    fixture.form.ShowHideTrayIcon(true);
    // Without a host the icon does not count as visible.
    QCOMPARE(fixture.form.trayIconVisible(), trayHost);
    const QString noTrayLine = QStringLiteral("No system tray found: hiding the main window minimises it");
    QTEST(int(fixture.form.mainLog().model()->lines().filter(noTrayLine).size()), "noTrayLines");

    const QList<std::function<void()>> hides = {
        [&] { fixture.window.findChild<QAction*>(QStringLiteral("mnuHide"))->trigger(); },
        [&] { fixture.window.close(); },
    };
    // Both the Hide menu entry and closing the window must end the same way.
    for (const auto& hide : hides) {
        fixture.window.showNormal();
        hide();
        QTEST(fixture.window.isHidden(), "hidden");
        QCOMPARE(fixture.window.isMinimized(), !trayHost);
    }

    // Decided at each hide: a tray host that appears later takes the window.
    fixture.record->hostAvailable = true;
    fixture.window.showNormal();
    fixture.window.hideWindow();
    QVERIFY(fixture.window.isHidden());
}

void SysTrayTest::hiddenOnStart_data()
{
    QTest::addColumn<bool>("trayHost");
    QTest::addColumn<bool>("hidden");

    QTest::newRow("tray host: hidden, only the icon") << true << true;
    QTest::newRow("no tray host: on the taskbar, minimised") << false << false;
}

void SysTrayTest::hiddenOnStart()
{
    QFETCH(bool, trayHost);
    TrayFixture fixture;
    fixture.record->hostAvailable = trayHost;
    // HideOnStart is saved before Form_Load, which the rows show acts on it.
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("HideOnStart"), QStringLiteral("1"));

    // Loading adds the icon once in its idle state; with a host the window is hidden, without one
    // it stays on the taskbar minimised.
    fixture.form.Form_Load();

    QVERIFY(fixture.form.bLoaded());
    QCOMPARE(fixture.record->requests.count(QStringLiteral("add")), 1);
    QCOMPARE(fixture.shownToolTip(), QStringLiteral("Kestrin - idle"));
    QTEST(fixture.window.isHidden(), "hidden");
    if (!trayHost)
        QVERIFY(fixture.window.isMinimized());
}

// QTEST_MAIN supplies main, creating the application object the widgets need and running each
// private slot as a test.
QTEST_MAIN(SysTrayTest)
#include "tst_systray.moc"
