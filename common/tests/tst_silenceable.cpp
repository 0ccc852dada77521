/*
 * Checks AskSilenceable, which shows a box with a tick labelled "Don't show this message again",
 * stores the tick under the Warnings section and skips the box once the stored flag reads true.
 * The TestEnvironment answers boxes from a script, each entry giving the button and whether the
 * tick ends up set; the tests read both the recorded requests and the stored flags. A question
 * (third argument true) opens with the tick clear, and a notice (fourth argument true) opens with
 * it set. The last test switches to real widget boxes to drive the tick from the keyboard.
 */
#include "common/Component.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/SilenceableMessages.h"
#include "common/gui/WidgetMessageBoxes.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QtTest>

#include <memory>

using namespace kestrin;

namespace {

const QString question = QStringLiteral("Do you really want to clear the list of calls?");
const QString notice = QStringLiteral("Info: settings locked");

// Reads a stored flag as text; <missing> means nothing is stored.
QString warning(const QString& value)
{
    return GetUserSetting("Warnings", value, QStringLiteral("<missing>")).toString();
}

} // namespace

class SilenceableTest : public QObject {
    Q_OBJECT

private slots:
    // Each test starts with a new TestEnvironment, and each fills its boxes() script before
    // asking.
    void init() { m_env = std::make_unique<testing::TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void tickedYesSilencesTheQuestion();
    void answerNoStoresNothing();
    void noticeStoresItsTickEveryTime();
    void storedValueDecides_data();
    void storedValueDecides();
    void resetShowsEveryBoxAgain();
    void keyboardTickComesBack();

private:
    std::unique_ptr<testing::TestEnvironment> m_env;
};

void SilenceableTest::tickedYesSilencesTheQuestion()
{
    // Each script entry gives the button pressed, then whether the tick is set when the box
    // closes.
    m_env->boxes().script = {{vbYes, true}};
    QVERIFY(AskSilenceable("DontAskClearHist", question, true, false));
    QCOMPARE(warning("DontAskClearHist"), QString("1"));

    QCOMPARE(m_env->boxes().requests.size(), 1);
    const MessageBoxRequest box = m_env->boxes().requests.first();
    QCOMPARE(box.text, question);
    QCOMPARE(box.style, vbYesNo | vbQuestion);
    QCOMPARE(box.title, component().title);
    QCOMPARE(box.checkText, QString("Don't show this message again"));
    QCOMPARE(box.checked, false);

    // Not asked again; the action goes on as if answered Yes.
    QVERIFY(AskSilenceable("DontAskClearHist", question, true, false));
    QCOMPARE(m_env->boxes().requests.size(), 1);
}

void SilenceableTest::answerNoStoresNothing()
{
    // A No with the tick set stores nothing, so the box returns; a later Yes without the tick
    // stores 0.
    m_env->boxes().script = {{vbNo, true}, {vbYes, false}};
    QVERIFY(!AskSilenceable("DontAskClose", question, true, false));
    QCOMPARE(warning("DontAskClose"), QString("<missing>"));
    QVERIFY(AskSilenceable("DontAskClose", question, true, false));
    QCOMPARE(warning("DontAskClose"), QString("0"));
}

void SilenceableTest::noticeStoresItsTickEveryTime()
{
    // An OK with the tick cleared stores 0; one with it set stores 1, after which the third call
    // shows no box.
    m_env->boxes().script = {{vbOK, false}, {vbOK, true}};
    QVERIFY(AskSilenceable("WarnSettingsLocked", notice, false, true));
    QCOMPARE(m_env->boxes().requests.first().style, vbOKOnly | vbInformation);
    QCOMPARE(m_env->boxes().requests.first().checked, true);
    QCOMPARE(warning("WarnSettingsLocked"), QString("0"));

    QVERIFY(AskSilenceable("WarnSettingsLocked", notice, false, true));
    QCOMPARE(warning("WarnSettingsLocked"), QString("1"));
    QVERIFY(AskSilenceable("WarnSettingsLocked", notice, false, true));
    QCOMPARE(m_env->boxes().requests.size(), 2);
}

void SilenceableTest::storedValueDecides_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("shown");
    // Flags read like TextToBoolean: 0, False and empty show the box, while 1 and -1 silence it;
    // the call returns true in every row.
    QTest::newRow("0") << "0" << true;
    QTest::newRow("False") << "False" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("1") << "1" << false;
    QTest::newRow("-1") << "-1" << false;
}

void SilenceableTest::storedValueDecides()
{
    QFETCH(QString, stored);
    QFETCH(bool, shown);
    SaveUserSetting("Warnings", "DontAskDeleteCallsFromHist", stored);
    QVERIFY(AskSilenceable("DontAskDeleteCallsFromHist", question, true, false));
    QCOMPARE(m_env->boxes().requests.size(), shown ? 1 : 0);
}

void SilenceableTest::resetShowsEveryBoxAgain()
{
    SaveUserSetting("Warnings", "DontAskClose", "1");
    SaveUserSetting("Warnings", "DontWarnOnlyHideOnX", "1");
    // Deleting the Warnings key under the program key clears every stored flag at once, so both
    // boxes show again.
    QVERIFY(registry::RegDeleteKey(registry::Root::CurrentUser, ProgramKey, "Warnings"));
    QVERIFY(AskSilenceable("DontAskClose", question, true, false));
    QVERIFY(AskSilenceable("DontWarnOnlyHideOnX", notice, false, true));
    QCOMPARE(m_env->boxes().requests.size(), 2);
}

void SilenceableTest::keyboardTickComesBack()
{
    // Real QMessageBox widgets replace the recorded boxes; the zero-delay timer runs once the
    // modal box's event loop is running.
    setMessageBoxBackend(std::make_shared<WidgetMessageBoxes>());
    QString focusName;
    QTimer::singleShot(0, qApp, [&] {
        QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        box->activateWindow();
        if (QTest::qWaitForWindowActive(box)) {
            // Tabs until the tick box has focus, at most five presses; Space then toggles the tick
            // and Return presses OK.
            for (int tabs = 0; tabs < 5 && QApplication::focusWidget() != box->checkBox(); ++tabs)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            focusName = QApplication::focusWidget()->metaObject()->className();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        }
        // The box is closed by force if the keys did not close it, so a failed check ends the test
        // instead of hanging it.
        if (box && box->isVisible())
            box->done(0); // never leave the test waiting
    });
    bool ticked = false;
    // ticked starts false, so it ends true only if the Space press reached the check box.
    const int button = MsgBoxEx(notice, vbOKOnly | vbInformation, QString(), {}, "Don't show this message again", ticked);
    QCOMPARE(focusName, QString("QCheckBox"));
    QCOMPARE(button, int(vbOK));
    QVERIFY(ticked);
}

QTEST_MAIN(SilenceableTest)
#include "tst_silenceable.moc"
