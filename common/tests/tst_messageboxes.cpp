/*
 * Checks the message box layer. One part is how a style number splits into buttons and a default.
 * The wrappers are checked through the test environment's recording backend, and the
 * auto-answering backend through what it prints on standard error. The widget backend is driven
 * with real QMessageBox windows. Because show() blocks in the box's own event loop, each widget
 * test first arms a timer with onNextBox; that timer finds the active modal box, reads it and
 * clicks a button. The remaining tests cover time-outs, nested boxes, owners, captions, check
 * boxes and boxes closed by the program.
 */
#include "common/Component.h"
#include "common/MessageBox.h"
#include "common/gui/WidgetMessageBoxes.h"
#include "common/testsupport/TestEnvironment.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryFile>
#include <QtTest>

#include <functional>
#include <unistd.h>

using namespace kestrin;

namespace {

// Runs act on the next box that comes up, once it runs its own loop.
void onNextBox(int delayMs, std::function<void(QMessageBox*)> act)
{
    // The timer fires inside the box's modal loop, so activeModalWidget is that box; a failed
    // QVERIFY only leaves the lambda, and the box then stays open until its own time-out.
    QTimer::singleShot(delayMs, qApp, [act = std::move(act)] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        act(box);
    });
}

QAbstractButton* buttonWithText(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons())
        if (button->text() == text)
            return button;
    // Null when no button has that exact text, so a caller that dereferences it crashes the test
    // instead of clicking a wrong button.
    return nullptr;
}

MessageBoxRequest request(int style, int timeoutMs = 0)
{
    // A timeout of 0 means the box waits for a click; tests pass a positive value only when they
    // want the default to be pressed.
    MessageBoxRequest r;
    r.text = QStringLiteral("text");
    r.title = QStringLiteral("Title");
    r.style = style;
    r.timeoutMs = timeoutMs;
    return r;
}

// What the auto-answering boxes answer to r, and what they printed on standard error meanwhile.
MessageBoxAnswer autoAnswer(const MessageBoxRequest& r, QByteArray* printed)
{
    // If no temporary file can be opened, a default answer comes back and printed is left
    // unchanged.
    QTemporaryFile capture;
    if (!capture.open())
        return {};
    // Standard error is duplicated and then pointed at the temporary file, so whatever show()
    // writes lands there; the saved descriptor is put back and closed afterwards.
    const int savedStderr = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    const MessageBoxAnswer answer = AutoAnswerMessageBoxes().show(r);
    ::dup2(savedStderr, STDERR_FILENO);
    ::close(savedStderr);
    // The file position sits at the end after writing, so it is rewound before reading.
    capture.seek(0);
    *printed = capture.readAll();
    return answer;
}

} // namespace

class MessageBoxesTest : public QObject {
    Q_OBJECT
private slots:
    void buttonsAndDefault_data();
    void buttonsAndDefault();
    void wrappersFillTitleAndTimeout();
    void resettingBackendRestoresAutoAnswer();
    void autoAnswerPrintsOneLine();
    void detailsArePrintedAndShown();
    void screenlessPlatformAnswersItsBoxes_data();
    void screenlessPlatformAnswersItsBoxes();

    void showsPlainTextWithScreenBreaks();
    void leftAloneAnswersDefault();
    void ownerlessBoxBelongsToTheMainWindow();
    void customCaptionsKeepIds();
    void checkBoxStateComesBack();
    void answeredBoxGetsNoLaterPress();
    void nestedBoxIsNotPressedByOuterTimeout();
    void boxClosedByTheProgramRefuses_data();
    void boxClosedByTheProgramRefuses();
};

void MessageBoxesTest::buttonsAndDefault_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<QList<int>>("buttons");
    QTest::addColumn<int>("defaultButton");
    // A style adds a button group, an icon and a default position; the icon never changes the
    // buttons.
    QTest::newRow("OK") << int(vbOKOnly) << QList<int>{vbOK} << int(vbOK);
    QTest::newRow("OK Cancel, second") << vbOKCancel + vbDefaultButton2 << QList<int>{vbOK, vbCancel} << int(vbCancel);
    QTest::newRow("Abort Retry Ignore, third") << vbAbortRetryIgnore + vbCritical + vbDefaultButton3
                                               << QList<int>{vbAbort, vbRetry, vbIgnore} << int(vbIgnore);
    QTest::newRow("Yes No Cancel, icon ignored") << vbYesNoCancel + vbQuestion << QList<int>{vbYes, vbNo, vbCancel}
                                                 << int(vbYes);
    QTest::newRow("Yes No, second") << vbYesNo + vbDefaultButton2 << QList<int>{vbYes, vbNo} << int(vbNo);
    QTest::newRow("Retry Cancel") << int(vbRetryCancel) << QList<int>{vbRetry, vbCancel} << int(vbRetry);
    // A default position past the last button falls back to the first, as in the "fourth" row too;
    // an unknown group gives a single OK.
    QTest::newRow("third of two -> first") << vbYesNo + vbDefaultButton3 << QList<int>{vbYes, vbNo} << int(vbYes);
    QTest::newRow("fourth -> first") << vbYesNoCancel + 768 << QList<int>{vbYes, vbNo, vbCancel} << int(vbYes);
    QTest::newRow("unknown group -> OK") << 7 << QList<int>{vbOK} << int(vbOK);
}

void MessageBoxesTest::buttonsAndDefault()
{
    QFETCH(int, style);
    QFETCH(QList<int>, buttons);
    QFETCH(int, defaultButton);
    QCOMPARE(buttonsOfStyle(style), buttons);
    QCOMPARE(defaultButtonOfStyle(style), defaultButton);
}

void MessageBoxesTest::wrappersFillTitleAndTimeout()
{
    testing::TestEnvironment env;
    // The scripted answer is used by the first box; the second, with nothing scripted, gets its
    // default OK.
    env.boxes().script = {MessageBoxAnswer{vbNo, false}};
    QCOMPARE(MsgBox("q", vbYesNo), int(vbNo));
    QCOMPARE(MsgBoxTimeout("t", vbInformation, "Own", 40), int(vbOK));

    QCOMPARE(env.boxes().requests.size(), 2);
    // Without a title of its own, MsgBox takes the component's title.
    QCOMPARE(env.boxes().requests.at(0).title, component().title);
    QCOMPARE(env.boxes().requests.at(0).timeoutMs, 0);
    QCOMPARE(env.boxes().requests.at(1).title, "Own");
    // MsgBoxTimeout takes seconds: 40 becomes 40000 ms.
    QCOMPARE(env.boxes().requests.at(1).timeoutMs, 40000); // no 16-bit limit
}

void MessageBoxesTest::resettingBackendRestoresAutoAnswer()
{
    setMessageBoxBackend(std::make_shared<RecordingMessageBoxes>());
    setMessageBoxBackend(nullptr);
    // A null backend brings back the auto-answering one instead of leaving none.
    QVERIFY(dynamic_cast<AutoAnswerMessageBoxes*>(&messageBoxes()));
}

void MessageBoxesTest::autoAnswerPrintsOneLine()
{
    MessageBoxRequest r = request(vbYesNo + vbDefaultButton2);
    r.text = QStringLiteral("two\r\nlines\rand\nmore\r\n");
    r.checked = true;
    QByteArray printed;
    const MessageBoxAnswer answer = autoAnswer(r, &printed);

    // The auto answer is the style's default, here the second button, No, and the check box state
    // comes back as it was given.
    QCOMPARE(answer.button, int(vbNo));
    QVERIFY(answer.checked);
    // Each line break becomes " | ", but the trailing CR LF leaves no separator at the end; a
    // newline ends the printed line.
    QCOMPARE(printed, QByteArray("Title: two | lines | and | more\n"));
}

// The details follow the box's line as they are; the real box keeps them as its detailed text.
void MessageBoxesTest::detailsArePrintedAndShown()
{
    MessageBoxRequest r = request(vbOKOnly);
    r.details = QStringLiteral("Ann (line 3): no VERSION\nBen (line 9): no END");
    QByteArray printed;
    autoAnswer(r, &printed);
    QCOMPARE(printed, QByteArray("Title: text\nAnn (line 3): no VERSION\nBen (line 9): no END\n"));

    QString shown;
    onNextBox(0, [&](QMessageBox* box) {
        shown = box->detailedText();
        box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(WidgetMessageBoxes().show(r).button, int(vbOK));
    QCOMPARE(shown, r.details);
}

void MessageBoxesTest::screenlessPlatformAnswersItsBoxes_data()
{
    QTest::addColumn<QByteArray>("msgbox");
    QTest::newRow("KESTRIN_MSGBOX not set") << QByteArray();
    QTest::newRow("KESTRIN_MSGBOX=auto") << QByteArray("auto");
    QTest::newRow("KESTRIN_MSGBOX=other") << QByteArray("widgets");
}

void MessageBoxesTest::screenlessPlatformAnswersItsBoxes()
{
    QFETCH(QByteArray, msgbox);
    // The rows depend on the offscreen platform, where installMessageBoxes picks the
    // auto-answering backend whatever KESTRIN_MSGBOX says.
    QCOMPARE(QGuiApplication::platformName(), "offscreen");
    const QByteArray saved = qgetenv("KESTRIN_MSGBOX");
    if (msgbox.isNull())
        qunsetenv("KESTRIN_MSGBOX");
    else
        qputenv("KESTRIN_MSGBOX", msgbox);
    installMessageBoxes();
    // Put back right after the call that reads it, so a failed check cannot leave the variable
    // changed.
    qputenv("KESTRIN_MSGBOX", saved);
    QVERIFY(dynamic_cast<AutoAnswerMessageBoxes*>(&messageBoxes()));

    // Asking for Widgets explicitly wins even on the offscreen platform; the reset below returns
    // later tests to auto-answering.
    installMessageBoxes(MessageBoxKind::Widgets);
    QVERIFY(dynamic_cast<WidgetMessageBoxes*>(&messageBoxes()));
    setMessageBoxBackend(nullptr);
}

void MessageBoxesTest::showsPlainTextWithScreenBreaks()
{
    MessageBoxRequest r = request(vbOKOnly + vbCritical);
    r.text = QStringLiteral("<b>caller</b>\r\nline\rlast");
    QString shown;
    Qt::TextFormat format = Qt::RichText;
    QString title;
    onNextBox(0, [&](QMessageBox* box) {
        shown = box->text();
        format = box->textFormat();
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(WidgetMessageBoxes().show(r).button, int(vbOK));
    // CR LF and lone CR both become "\n", and with PlainText the tags show literally instead of
    // formatting the text.
    QCOMPARE(shown, "<b>caller</b>\nline\nlast");
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(title, "Title");
}

void MessageBoxesTest::leftAloneAnswersDefault()
{
    // Nobody clicks, so after 50 ms the default (second button, No) is pressed.
    QCOMPARE(WidgetMessageBoxes().show(request(vbYesNoCancel + vbDefaultButton2, 50)).button, int(vbNo));
}

void MessageBoxesTest::ownerlessBoxBelongsToTheMainWindow()
{
    QWidget mainWindow; // hidden: no window of the program is active
    QWidget named;
    setMainWindow(&mainWindow);
    // Waits until no window is active, so the null-owner box can only be parented through
    // setMainWindow.
    QTRY_COMPARE(QApplication::activeWindow(), nullptr);
    QList<QWidget*> owners;
    // First a null owner, which must go to the main window, then a named widget, which must be
    // used as it is.
    for (QObject* owner : {static_cast<QObject*>(nullptr), static_cast<QObject*>(&named)}) {
        MessageBoxRequest r = request(vbOKOnly);
        r.owner = owner;
        onNextBox(0, [&](QMessageBox* box) {
            owners << box->parentWidget();
            box->button(QMessageBox::Ok)->click();
        });
        QCOMPARE(WidgetMessageBoxes().show(r).button, int(vbOK));
    }
    setMainWindow(nullptr);
    QCOMPARE(owners, (QList<QWidget*>{&mainWindow, &named}));
}

void MessageBoxesTest::customCaptionsKeepIds()
{
    MessageBoxRequest r = request(vbYesNo, 2000);
    // Captions go to the buttons in order, and an empty caption keeps the standard text; the
    // button keeps its id, so clicking "Carry on" still answers No.
    r.captions = {QStringLiteral("Stop it"), QStringLiteral("Carry on"), QString()};
    QStringList texts;
    onNextBox(0, [&](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            texts << button->text();
        buttonWithText(box, "Carry on")->click();
    });
    QCOMPARE(WidgetMessageBoxes().show(r).button, int(vbNo));
    texts.sort();
    QCOMPARE(texts, (QStringList{"Carry on", "Stop it"}));
}

void MessageBoxesTest::checkBoxStateComesBack()
{
    MessageBoxRequest r = request(vbOKOnly);
    r.checkText = QStringLiteral("Don't show this message again");
    r.checked = true;
    MessageBoxRequest leftAlone = r;
    leftAlone.timeoutMs = 20;
    // A box left to time out returns the preset check state unchanged.
    QCOMPARE(WidgetMessageBoxes().show(leftAlone).checked, true);

    onNextBox(0, [](QMessageBox* box) {
        QCOMPARE(box->checkBox()->text(), "Don't show this message again");
        // One click clears the preset check, so false comes back.
        box->checkBox()->click();
        box->button(QMessageBox::Ok)->click();
    });
    QCOMPARE(WidgetMessageBoxes().show(r).checked, false);
}

void MessageBoxesTest::answeredBoxGetsNoLaterPress()
{
    // The first box is answered long before its time-out; the second, same title, waits for a
    // click on its non-default button, which comes after the first box's time-out would have run.
    onNextBox(0, [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    QCOMPARE(WidgetMessageBoxes().show(request(vbYesNo + vbDefaultButton2, 100)).button, int(vbYes));

    // The second box would answer its default No if the first box's 100 ms timer still pressed
    // buttons; the Yes click at 300 ms proves it did not.
    onNextBox(300, [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    QCOMPARE(WidgetMessageBoxes().show(request(vbYesNo + vbDefaultButton2)).button, int(vbYes));
}

void MessageBoxesTest::nestedBoxIsNotPressedByOuterTimeout()
{
    int inner = vbNoButton;
    // The inner box opens from inside the outer box's loop and is still up when the outer 100 ms
    // time-out runs.
    QTimer::singleShot(0, qApp, [&] {
        onNextBox(300, [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
        inner = WidgetMessageBoxes().show(request(vbYesNo + vbDefaultButton2)).button;
    });
    const int outer = WidgetMessageBoxes().show(request(vbOKCancel + vbDefaultButton2, 100)).button;
    QCOMPARE(inner, int(vbYes));
    // The outer box answers its default Cancel only after the inner box has been answered Yes, not
    // by pressing the inner box.
    QCOMPARE(outer, int(vbCancel));
}

void MessageBoxesTest::boxClosedByTheProgramRefuses_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes No") << vbYesNo + vbQuestion << int(vbNo);
    QTest::newRow("Yes No Cancel") << int(vbYesNoCancel) << int(vbCancel);
    QTest::newRow("OK Cancel") << int(vbOKCancel) << int(vbCancel);
    // A box destroyed without a click gives the refusing answer: No, or Cancel where there is one,
    // and OK for OK alone.
    QTest::newRow("OK") << int(vbOKOnly) << int(vbOK);
}

// The program closes a box (its owner goes, the program ends): nobody said Yes. While the
// program ends, a box is not even shown.
void MessageBoxesTest::boxClosedByTheProgramRefuses()
{
    QFETCH(int, style);
    QFETCH(int, answer);
    onNextBox(0, [](QMessageBox* box) { delete box; });
    QCOMPARE(WidgetMessageBoxes().show(request(style)).button, answer);

    testing::TestEnvironment env;
    setProgramEnding(true);
    const int whileEnding = MsgBox(QStringLiteral("late"), style);
    setProgramEnding(false);
    QCOMPARE(whileEnding, answer);
    // While the program ends, MsgBox returns the same refusal without a request ever reaching the
    // backend.
    QVERIFY(env.boxes().requests.isEmpty());
}

QTEST_MAIN(MessageBoxesTest)
#include "tst_messageboxes.moc"
