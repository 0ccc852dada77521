/*
 * Exercises the start-call dialog against an engine whose lines are virtual, so every dial lands
 * in the line control's journal and not on a real line. DialBench loads the engine and, on
 * request, starts monitoring and empties the journal, after which dialled() reads back only the
 * numbers dialled since. Tests either drive a dialog built directly, or open it the way a user
 * does, through the Calls menu or the details window. In that case whenDialogOpens must be armed
 * before the triggering call, because that call blocks in the dialog's modal loop. The user
 * settings StartCallWin/LastCalled and StartCallWin/Left carry the offered number and the window
 * position from one opening to the next.
 */
#include "main/windows/MainWindow.h"
#include "main/windows/frmStartCall.h"
#include "main/windows/ProgramCallDetailsServices.h"

#include "main/engine/tests/EngineOnVirtualLines.h"

#include "common/Settings.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace kestrin;

namespace {

// A loaded engine on the virtual lines, dialling on the first one; monitoring runs on request.
struct DialBench : testing::EngineOnVirtualLines {
    // Form_Load runs after the WarnSettingsLocked flag is saved, so the load already sees it; the
    // first entry of lstTapiDevices is checked only once the load is done.
    DialBench()
    {
        SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
        form = std::make_unique<MainForm>(tapi, QStringList());
        form->Form_Load();
        form->options().lstTapiDevices.setChecked(0, true);
    }

    // Requires monitoring to be off, because the button toggles it; clearing the journal
    // afterwards drops whatever starting wrote, so dialled() holds only later dials.
    void startMonitoring()
    {
        form->monitoring().btnStartStop_Click();
        QVERIFY(form->monitoring().Active());
        control.clearJournal();
    }

    // The numbers handed to the line, without the other dial arguments and the journal's quotes.
    QStringList dialled() const
    {
        // Entries keep journal order, and an entry without a second argument yields an empty
        // string, so a dial of an empty number shows up as one empty element and not as none.
        QStringList numbers;
        for (const telephony::JournalEntry& entry : control.journal()) {
            if (entry.routine == "TapiLineDial")
                numbers << entry.arguments.value(1).remove(u'"');
        }
        return numbers;
    }
};

// Returns nullptr when no child is named txtNumber; callers dereference the result directly.
QLineEdit* numberBox(QWidget* dialog)
{
    return dialog->findChild<QLineEdit*>("txtNumber");
}

// Runs act on the dial dialog once it runs modally; act closes it.
void whenDialogOpens(std::function<void(frmStartCall*)> act)
{
    // A zero timer fires on the next pass of an event loop, which is the dialog's own modal loop
    // once exec is running, so act sees the open dialog; rejecting a still-visible dialog
    // afterwards lets the blocked caller return.
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<frmStartCall*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        act(dialog);
        if (dialog->isVisible())
            dialog->reject();
    });
}

} // namespace

class FrmStartCallTest : public QObject {
    Q_OBJECT
private slots:
    void opensWithTheCleanedOrLastNumber_data();
    void opensWithTheCleanedOrLastNumber();
    void boxKeepsOnlyADialableNumber_data();
    void boxKeepsOnlyADialableNumber();
    void dialStoresAndDials_data();
    void dialStoresAndDials();
    void cancelStoresAndDialsNothing();
    void menuDialsAndOffersTheNumberAgain();
    void callBackOpensTheDialogWithTheNumber();
};

void FrmStartCallTest::opensWithTheCleanedOrLastNumber_data()
{
    QTest::addColumn<QString>("sNumber");
    QTest::addColumn<QString>("lastCalled"); // "-": none stored
    QTest::addColumn<QString>("shown");

    // With an empty argument the stored LastCalled is offered, its star and hash kept.
    QTest::newRow("empty: the last number") << "" << "*31#0301234" << "*31#0301234";
    QTest::newRow("empty, nothing dialled yet") << "" << "-" << "";
    // Blanks, brackets and hyphens go and the leading plus stays: "+12 (345) 678-90" becomes
    // "+1234567890".
    QTest::newRow("brackets, blanks, hyphens") << "+12 (345) 678-90" << "555" << "+1234567890";
    // An argument without any digit counts as empty, so the stored 555 is offered.
    QTest::newRow("no digits: the last number") << "abc" << "555" << "555";
    // The stored "0 30/12" passes the same cleaning and is shown as "03012".
    QTest::newRow("a stored number is cleaned too") << "" << "0 30/12" << "03012";
}

void FrmStartCallTest::opensWithTheCleanedOrLastNumber()
{
    QFETCH(QString, sNumber);
    QFETCH(QString, lastCalled);
    DialBench bench;
    // "-" leaves LastCalled unset, so the dialog has nothing to fall back on.
    if (lastCalled != "-")
        SaveUserSetting("StartCallWin", "LastCalled", lastCalled);
    // Built without a parent and owned by the test; if the dialog deletes itself the QPointer
    // turns null, and the later delete then acts on null.
    QPointer<frmStartCall> dialog = new frmStartCall(*bench.form, nullptr);

    dialog->fillNumber(sNumber);

    QTEST(numberBox(dialog)->text(), "shown");
    QCOMPARE(dialog->windowTitle(), "Start call");
    delete dialog;
}

void FrmStartCallTest::boxKeepsOnlyADialableNumber_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursorBefore");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("pasted");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("cursorAfter");

    QTest::newRow("typed with letters and marks") << "" << 0 << "+49 (30) 12-3a" << false << "+4930123" << 8;
    QTest::newRow("star and hash stay") << "" << 0 << "*12#345" << false << "*12#345" << 7;
    // A rejected letter leaves text and cursor where they were, at 3.
    QTest::newRow("letter mid-number") << "0301234" << 3 << "a" << false << "0301234" << 3;
    // The blank is dropped and the 9 lands at position 3: "030" + "9" + "1234", with the cursor
    // one further at 4.
    QTest::newRow("blank then digit mid-number") << "0301234" << 3 << " 9" << false << "03091234" << 4;
    // A plus is kept only in front: typed after the 0 it is dropped and "12" follows, cursor at 3.
    QTest::newRow("inner plus") << "0" << 1 << "+12" << false << "012" << 3;
    // The paste is cleaned as a whole to "30" and inserted at 2: "01" + "30" + "23" gives
    // "013023", cursor at 2 + 2 = 4.
    QTest::newRow("paste mid-number") << "0123" << 2 << "a(3 0)b" << true << "013023" << 4;
    QTest::newRow("paste of a whole number") << "" << 0 << "+1 (555) 010-99" << true << "+155501099" << 10;
}

void FrmStartCallTest::boxKeepsOnlyADialableNumber()
{
    QFETCH(QString, before);
    QFETCH(int, cursorBefore);
    QFETCH(QString, input);
    QFETCH(bool, pasted);
    DialBench bench;
    QPointer<frmStartCall> dialog = new frmStartCall(*bench.form, nullptr);
    QLineEdit* box = numberBox(dialog);
    box->setText(before);
    box->setCursorPosition(cursorBefore);

    // insert() hands the whole string over as one edit, like a paste, while keyClicks sends one
    // key event per character.
    if (pasted)
        box->insert(input);
    else
        QTest::keyClicks(box, input);

    QTEST(box->text(), "after");
    QTEST(box->cursorPosition(), "cursorAfter");
    delete dialog;
}

void FrmStartCallTest::dialStoresAndDials_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("enter");
    QTest::addColumn<QString>("number");

    QTest::newRow("the button") << "+49 (30) 12-3a" << false << "+4930123";
    QTest::newRow("Enter, codes kept") << "*31#0301234" << true << "*31#0301234";
    // Enter on an empty box still stores and dials, both with the empty number.
    QTest::newRow("Enter on an empty box") << "" << true << "";
}

void FrmStartCallTest::dialStoresAndDials()
{
    QFETCH(QString, typed);
    QFETCH(bool, enter);
    QFETCH(QString, number);
    DialBench bench;
    bench.startMonitoring();
    // A stored 999 beforehand shows that dialling overwrites LastCalled, even with an empty
    // number.
    SaveUserSetting("StartCallWin", "LastCalled", "999");
    QPointer<frmStartCall> dialog = new frmStartCall(*bench.form, nullptr);
    dialog->show();
    QLineEdit* box = numberBox(dialog);
    // The dialog may open with the stored 999 in the box, so it is emptied before typing.
    box->clear();
    QTest::keyClicks(box, typed);

    if (enter)
        QTest::keyClick(box, Qt::Key_Return);
    else
        dialog->findChild<QPushButton*>("btnStart")->click();

    // A dialog that deleted itself on closing leaves the QPointer null, which counts as closed as
    // well.
    QVERIFY(!dialog || dialog->isHidden());
    QCOMPARE(userText("StartCallWin", "LastCalled", "-"), number);
    QCOMPARE(bench.dialled(), QStringList{number});
    // The window position is stored under Left when the dialog closes.
    QVERIFY(!userText("StartCallWin", "Left").isEmpty());
    delete dialog;
}

void FrmStartCallTest::cancelStoresAndDialsNothing()
{
    DialBench bench;
    bench.startMonitoring();
    SaveUserSetting("StartCallWin", "LastCalled", "999");
    QPointer<frmStartCall> dialog = new frmStartCall(*bench.form, nullptr);
    dialog->show();
    QTest::keyClicks(numberBox(dialog), "0301234");

    QTest::keyClick(numberBox(dialog), Qt::Key_Escape);

    QVERIFY(!dialog || dialog->isHidden());
    // Escape rejects: LastCalled keeps the 999 and the journal has no dial.
    QCOMPARE(userText("StartCallWin", "LastCalled"), "999");
    QVERIFY(bench.dialled().isEmpty());
    // Closing in any way keeps the position.
    QVERIFY(!userText("StartCallWin", "Left").isEmpty());
    delete dialog;
}

// As a user: the Calls menu's entry is there only while monitoring; it dials what was typed,
// cleaned, and offers that number the next time.
void FrmStartCallTest::menuDialsAndOffersTheNumberAgain()
{
    DialBench bench;
    // With the window as the form's view the menu entry follows the monitoring state; it is
    // detached at the end because the window, declared after the bench, is destroyed before it.
    MainWindow window(*bench.form);
    bench.form->setView(&window);
    auto* mnuStartCall = window.findChild<QAction*>("mnuStartCall");
    QVERIFY(mnuStartCall);
    // Disabled until monitoring starts.
    QVERIFY(!mnuStartCall->isEnabled());
    bench.startMonitoring();
    QVERIFY(mnuStartCall->isEnabled());

    QString shown;
    // Armed before trigger(), which returns only after the dialog has closed.
    whenDialogOpens([&shown](frmStartCall* dialog) {
        QLineEdit* box = numberBox(dialog);
        QTest::keyClicks(box, "+49 (30) 12-3a");
        shown = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    mnuStartCall->trigger();
    QCOMPARE(shown, "+4930123");
    QCOMPARE(bench.dialled(), QStringList{"+4930123"});
    QCOMPARE(userText("StartCallWin", "LastCalled"), "+4930123");

    QString offered;
    QWidget* owner = nullptr;
    // This time the dialog is only read and then rejected by whenDialogOpens, so the journal still
    // holds the single earlier dial.
    whenDialogOpens([&](frmStartCall* dialog) {
        offered = numberBox(dialog)->text();
        owner = dialog->parentWidget();
    });
    mnuStartCall->trigger();
    QCOMPARE(offered, "+4930123");
    // The dialog is parented to the main window.
    QCOMPARE(owner, &window);
    QCOMPARE(bench.dialled(), QStringList{"+4930123"});
    bench.form->setView(nullptr);
}

// The details window's call-back button opens the dialog with the party's number.
void FrmStartCallTest::callBackOpensTheDialogWithTheNumber()
{
    DialBench bench;
    ProgramCallDetailsServices details(*bench.form);
    QString offered;
    int openDialogs = 0;
    whenDialogOpens([&](frmStartCall* dialog) {
        // A second request while one is open opens no second dialog.
        details.StartCall("999");
        offered = numberBox(dialog)->text();
        // Counts every visible top-level frmStartCall; the one dialog already open makes 1.
        for (QWidget* window : QApplication::topLevelWidgets())
            openDialogs += qobject_cast<frmStartCall*>(window) && window->isVisible() ? 1 : 0;
    });

    // "030 / 12 34" is offered cleaned as "0301234"; StartCall returns only after whenDialogOpens
    // has rejected the dialog.
    details.StartCall("030 / 12 34");

    QCOMPARE(offered, "0301234");
    QCOMPARE(openDialogs, 1);
}

QTEST_MAIN(FrmStartCallTest)
#include "tst_frmstartcall.moc"
