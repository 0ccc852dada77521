/*
 * Tests the simulate-call dialog and the main window menu entries around it on a fully loaded
 * engine. Program builds a MainForm over a virtual TAPI provider, attaches a MainWindow as its
 * view, runs Form_Load and then registers one stub connection plug-in. The tests open
 * frmSimulateCall as the menu does, fill its controls, and check the "Simulate" user settings, the
 * rows written to the Calls table, the answer and close timers, and whether the dialog is hidden
 * or deleted. settle() is needed after actions that delete the dialog later or queue work.
 */
#include "main/windows/MainWindow.h"
#include "main/windows/frmSimulateCall.h"

#include "main/engine/MainForm.h"

#include "common/Settings.h"
#include "common/testsupport/StubPlugins.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace kestrin;

namespace {

const QString PluginKey = QStringLiteral("KestTest.Connection");
const QString PluginName = QStringLiteral("Test exchange");

// A loaded engine with its main window: the virtual lines and one named connection plug-in.
struct Program {
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    // Declared after tapi so it is built from an already constructed provider.
    telephony::VirtualPhoneControl control{tapi};
    std::unique_ptr<MainForm> form;
    std::unique_ptr<MainWindow> window;

    explicit Program(bool withLines = true)
    {
        // With no lines, the device list can only hold plug-ins.
        if (!withLines)
            control.setLines({});
        SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
        // The device list shows the plug-in under this Name, and simulated calls store it as the
        // called name and device.
        SaveUserSetting("ConnectionPlugins\\" + PluginKey, "Name", PluginName);
        form = std::make_unique<MainForm>(tapi, QStringList());
        window = std::make_unique<MainWindow>(*form);
        // The view is attached before Form_Load so loading can update the window.
        form->setView(window.get());
        form->Form_Load();
        // The plug-in is added only after Form_Load has run.
        form->colConnectionPlugins().Add(PluginKey, std::make_shared<testing::StubConnectionPlugin>());
    }

    ~Program()
    {
        // The form drops its pointer to the window before the window is destroyed, and the window
        // goes before the form it refers to.
        form->setView(nullptr);
        window.reset();
        form.reset();
    }

    // Line names come from the provider, so tests look them up instead of spelling them out.
    QString lineName(int line) const { return tapi.lines().at(line).name; }

    // A dialog as the menu would open it.
    QPointer<frmSimulateCall> openDialog()
    {
        // Parenting to the window lets findChildren find the dialog, and the QPointer turns null
        // once the dialog deletes itself.
        QPointer<frmSimulateCall> dialog = new frmSimulateCall(form->callSimulation(), window.get());
        dialog->ShowForm();
        return dialog;
    }

    void startMonitoring()
    {
        // The first TAPI device must be checked for Start to begin monitoring.
        form->options().lstTapiDevices.setChecked(0, true);
        form->btnStartStop_Click();
    }

    // CallerID|CalledID|CalledName|CalledDevice|Answered|ended, oldest first.
    QStringList rows()
    {
        QStringList found;
        QSqlQuery query(form->gCallsConnection().database());
        query.exec("SELECT CallerID, CalledID, CalledName, CalledDevice, Answered, CallEnd FROM Calls ORDER BY CallID");
        while (query.next())
            found << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                 query.value(3).toString(), QString::number(query.value(4).toBool()),
                                 query.value(5).isNull() ? "open" : "ended"}
                         .join('|');
        return found;
    }
};

template <class Control>
Control* control(QWidget* dialog, const char* name)
{
    auto* found = dialog->findChild<Control*>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

// Lets deleteLater and queued single shots run.
void settle()
{
    // processEvents alone does not deliver deferred deletes posted at the current loop level, so
    // each round sends them explicitly. Three rounds let a single shot that itself calls
    // deleteLater finish.
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

} // namespace

class FrmSimulateCallTest : public QObject {
    Q_OBJECT
private slots:
    void controlsCarryTheirTexts();
    void valuesComeBack_data();
    void valuesComeBack();
    void clickingIncomingSwapsTheNumbers();
    void takenCallUnloadsTheDialog();
    void refusedCallHidesTheDialog();
    void noDeviceIsReported();
    void simulateMenuFollowsMonitoring();
    void simulationOnThePluginFromTheMenu();
    void exitMenuEndsTheProgram();
};

void FrmSimulateCallTest::controlsCarryTheirTexts()
{
    Program program;
    QPointer<frmSimulateCall> dialog = program.openDialog();
    QCOMPARE(dialog->windowTitle(), QString("Simulate call"));
    QCOMPARE(dialog->parentWidget(), program.window.get());
    QVERIFY(dialog->isVisible() && !dialog->isModal());
    QCOMPARE(control<QLabel>(dialog, "lblNumberType")->text(), QString("Called Number"));
    QCOMPARE(control<QCheckBox>(dialog, "cbIncoming")->text(), QString("Incoming"));
    auto* simulate = control<QPushButton>(dialog, "btnSimulate");
    QCOMPARE(simulate->text(), QString("&Simulate"));
    QVERIFY(simulate->isDefault());
    QVERIFY(control<QLabel>(dialog, "lblNotice")->font().bold());
    // The entries are the virtual lines followed by the plug-in, so with two lines the plug-in
    // sits at index 2.
    QCOMPARE(dialog->findChild<QComboBox*>("cmbDevice")->count(), 3);

    // Defaults: incoming, empty numbers, the first device.
    QVERIFY(control<QCheckBox>(dialog, "cbIncoming")->isChecked());
    QVERIFY(control<QLineEdit>(dialog, "txtCallerID")->text().isEmpty());
    QCOMPARE(control<QComboBox>(dialog, "cmbDevice")->currentText(), program.lineName(0));
    dialog->close();
}

void FrmSimulateCallTest::valuesComeBack_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("stored");
    QTest::newRow("a line by its name") << 1 << "LINE1";
    QTest::newRow("a plug-in by its ProgID") << 2 << PluginKey;
}

void FrmSimulateCallTest::valuesComeBack()
{
    QFETCH(int, entry);
    QFETCH(QString, stored);
    Program program;
    stored.replace("LINE1", program.lineName(1));

    QPointer<frmSimulateCall> dialog = program.openDialog();
    control<QComboBox>(dialog, "cmbDevice")->setCurrentIndex(entry);
    control<QLineEdit>(dialog, "txtCallerID")->setText("0301234");
    control<QLineEdit>(dialog, "txtCalledID")->setText("5551");
    control<QCheckBox>(dialog, "cbIncoming")->setChecked(false);
    // Closing saves the settings and deletes the dialog once deferred deletes run.
    dialog->close();
    settle();
    QVERIFY(!dialog);
    // A line is stored by its name and a plug-in by its key.
    QCOMPARE(userText("Simulate", "Device"), stored);
    QCOMPARE(userText("Simulate", "Incoming"), QString("0"));

    // Loading "0" swaps nothing.
    dialog = program.openDialog();
    // Reopening restores the saved device index, the unchecked box and both numbers unchanged.
    QCOMPARE(control<QComboBox>(dialog, "cmbDevice")->currentIndex(), entry);
    QVERIFY(!control<QCheckBox>(dialog, "cbIncoming")->isChecked());
    QCOMPARE(control<QLineEdit>(dialog, "txtCallerID")->text(), QString("0301234"));
    QCOMPARE(control<QLineEdit>(dialog, "txtCalledID")->text(), QString("5551"));
    dialog->close();
}

void FrmSimulateCallTest::clickingIncomingSwapsTheNumbers()
{
    Program program;
    QPointer<frmSimulateCall> dialog = program.openDialog();
    auto* caller = control<QLineEdit>(dialog, "txtCallerID");
    auto* called = control<QLineEdit>(dialog, "txtCalledID");
    caller->setText("5551");
    called->setText("0301234");
    auto* incoming = control<QCheckBox>(dialog, "cbIncoming");
    // A mouse click toggles Incoming and swaps the caller and called numbers.
    incoming->click();
    QVERIFY(!incoming->isChecked());
    QCOMPARE(caller->text() + '>' + called->text(), QString("0301234>5551"));
    // The keyboard toggle swaps them back.
    QTest::keyClick(incoming, Qt::Key_Space);
    QVERIFY(incoming->isChecked());
    QCOMPARE(caller->text() + '>' + called->text(), QString("5551>0301234"));
    dialog->close();
}

void FrmSimulateCallTest::takenCallUnloadsTheDialog()
{
    Program program;
    QPointer<frmSimulateCall> dialog = program.openDialog();
    control<QLineEdit>(dialog, "txtCallerID")->setText("5551");
    control<QLineEdit>(dialog, "txtCalledID")->setText("0301234");
    control<QPushButton>(dialog, "btnSimulate")->click();
    settle();

    QVERIFY(!dialog);
    QCOMPARE(userText("Simulate", "CallerID"), QString("5551"));
    // The line call is stored with an empty called name, not answered, and still open.
    QCOMPARE(program.rows(), QStringList({"5551|0301234||" + program.lineName(0) + "|0|open"}));
    // A taken call starts the answer timer and deletes the dialog.
    QVERIFY(program.form->callSimulation().tmrAnswerSimulCall().isActive());
    QVERIFY(program.env.boxes().requests.isEmpty());
}

void FrmSimulateCallTest::refusedCallHidesTheDialog()
{
    Program program;
    // An accepted number that differs from the called one makes the call refused.
    program.form->options().txtAcceptedNumber.setValue("0309999");
    QPointer<frmSimulateCall> dialog = program.openDialog();
    control<QLineEdit>(dialog, "txtCallerID")->setText("5551");
    control<QLineEdit>(dialog, "txtCalledID")->setText("0301234");
    control<QPushButton>(dialog, "btnSimulate")->click();
    settle();

    // A refused call only hides the dialog, yet its row is still written.
    QVERIFY(dialog && !dialog->isVisible());
    QCOMPARE(program.rows().size(), 1);
    // No answer is scheduled for a refused call.
    QVERIFY(!program.form->callSimulation().tmrAnswerSimulCall().isActive());
    // Still loaded: shown again with what it held.
    dialog->ShowForm();
    QVERIFY(dialog->isVisible());
    QCOMPARE(control<QLineEdit>(dialog, "txtCallerID")->text(), QString("5551"));
    dialog->close();
}

void FrmSimulateCallTest::noDeviceIsReported()
{
    Program program(false);
    // With no lines and no plug-ins the device list is empty.
    program.form->colConnectionPlugins().Clear();
    QPointer<frmSimulateCall> dialog = program.openDialog();
    QCOMPARE(control<QComboBox>(dialog, "cmbDevice")->count(), 0);
    control<QPushButton>(dialog, "btnSimulate")->click();
    settle();

    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(program.env.boxes().requests.size(), 1);
    // The empty selection surfaces as one message box with this text, while the dialog stays open
    // and no call or row is created.
    QVERIFY(program.env.boxes().texts().first().contains("Invalid property array index"));
    QCOMPARE(program.form->colCalls().Count(), 0);
    QVERIFY(program.rows().isEmpty());
    dialog->close();
}

void FrmSimulateCallTest::simulateMenuFollowsMonitoring()
{
    Program program;
    auto* mnuSimulate = program.window->findChild<QAction*>("mnuSimulate");
    QVERIFY(mnuSimulate);
    QCOMPARE(mnuSimulate->text(), QString("&Simulate call"));
    // The menu entry stays disabled until monitoring is active.
    QVERIFY(!mnuSimulate->isEnabled());
    program.startMonitoring();
    QVERIFY(program.form->monitoring().Active());
    QVERIFY(mnuSimulate->isEnabled());

    // One dialog however often the entry is picked while it shows.
    mnuSimulate->trigger();
    mnuSimulate->trigger();
    const QList<frmSimulateCall*> dialogs = program.window->findChildren<frmSimulateCall*>();
    QCOMPARE(dialogs.size(), 1);
    QVERIFY(dialogs.first()->isVisible());
    dialogs.first()->close();

    // Stopping monitoring disables the entry again.
    program.form->btnStartStop_Click();
    QVERIFY(!mnuSimulate->isEnabled());
}

void FrmSimulateCallTest::simulationOnThePluginFromTheMenu()
{
    Program program;
    program.startMonitoring();
    CallSimulation& simulation = program.form->callSimulation();
    // The defaults are 3000 and 10000 milliseconds. Shortening both to 5 lets the QTRY checks
    // finish quickly.
    QCOMPARE(simulation.tmrAnswerSimulCall().interval(), 3000);
    QCOMPARE(simulation.tmrCloseSimulCall().interval(), 10000);
    simulation.tmrAnswerSimulCall().setInterval(5);
    simulation.tmrCloseSimulCall().setInterval(5);

    program.window->findChild<QAction*>("mnuSimulate")->trigger();
    QPointer<frmSimulateCall> dialog = program.window->findChild<frmSimulateCall*>();
    auto* devices = control<QComboBox>(dialog, "cmbDevice");
    // The plug-in is picked by its displayed name.
    devices->setCurrentIndex(devices->findText(PluginName));
    control<QLineEdit>(dialog, "txtCallerID")->setText("5551");
    control<QLineEdit>(dialog, "txtCalledID")->setText("0307777");
    control<QPushButton>(dialog, "btnSimulate")->click();

    // On a plug-in the row stores the plug-in name as called name and device, and the timers
    // answer and then end the call.
    QTRY_COMPARE(program.rows(), QStringList({"5551|0307777|" + PluginName + '|' + PluginName + "|1|ended"}));
    // Ending the call also removes it from colCalls.
    QTRY_COMPARE(program.form->colCalls().Count(), 0);
    // By then the dialog has deleted itself.
    QVERIFY(!dialog);
}

void FrmSimulateCallTest::exitMenuEndsTheProgram()
{
    Program program;
    QSignalSpy ending(program.form.get(), &MainForm::applicationEnding);
    auto* mnuExit = program.window->findChild<QAction*>("mnuExit");
    QVERIFY(mnuExit);
    QCOMPARE(mnuExit->text(), QString("&Exit"));
    mnuExit->trigger();
    // QTRY waits, since the signal can arrive after trigger returns.
    QTRY_COMPARE(ending.size(), 1);
}

QTEST_MAIN(FrmSimulateCallTest)
#include "tst_frmsimulatecall.moc"
