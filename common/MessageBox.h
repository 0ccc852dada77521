#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace kestrin {

// The platform's box style number: buttons + icon + default button.
enum MsgBoxStyle : int {
    vbOKOnly = 0,
    vbOKCancel = 1,
    vbAbortRetryIgnore = 2,
    vbYesNoCancel = 3,
    vbYesNo = 4,
    vbRetryCancel = 5,
    vbCritical = 16,
    vbQuestion = 32,
    vbExclamation = 48,
    vbInformation = 64,
    vbDefaultButton1 = 0,
    vbDefaultButton2 = 256,
    vbDefaultButton3 = 512,
};

// The id of the button that closed a box.
enum MsgBoxButton : int {
    vbNoButton = 0, // the box could not be shown
    vbOK = 1,
    vbCancel = 2,
    vbAbort = 3,
    vbRetry = 4,
    vbIgnore = 5,
    vbYes = 6,
    vbNo = 7,
};

struct MessageBoxRequest {
    QString text;
    QString title;     // empty: the product name
    int style = vbOKOnly;
    int timeoutMs = 0; // 0: no time-out; else the default button is pressed then
    std::array<QString, 3> captions; // empty: the button keeps its text
    QString checkText; // empty: no check box
    bool checked = false;
    QString details;   // empty: none; else the box's detailed text
    QPointer<QObject> owner;
};

struct MessageBoxAnswer {
    int button = vbNoButton;
    bool checked = false;
};

// Buttons of a style, in position order, and the id of its default button.
QList<int> buttonsOfStyle(int style);
int defaultButtonOfStyle(int style);
// The answer of a box that closed without a button press (only the program closes a box so):
// Cancel where there is one, else No, else the default; the check box as the request gave it.
MessageBoxAnswer closedAnswer(const MessageBoxRequest& request);

class MessageBoxBackend {
public:
    virtual ~MessageBoxBackend() = default;
    virtual MessageBoxAnswer show(const MessageBoxRequest& request) = 0;
};

// Presses the default button at once and prints "title: text" as one line on stderr, then the
// details, if any.
class AutoAnswerMessageBoxes : public MessageBoxBackend {
public:
    MessageBoxAnswer show(const MessageBoxRequest& request) override;
};

// For tests: records every request and answers from a script, else with the default button.
class RecordingMessageBoxes : public MessageBoxBackend {
public:
    MessageBoxAnswer show(const MessageBoxRequest& request) override;
    // The texts of the boxes shown so far, in order.
    QStringList texts() const;

    QList<MessageBoxRequest> requests;
    QList<MessageBoxAnswer> script; // answers taken from the front
};

// The backend of this component; auto-answer until a program installs another.
MessageBoxBackend& messageBoxes();
// Returns the backend it replaces.
std::shared_ptr<MessageBoxBackend> setMessageBoxBackend(std::shared_ptr<MessageBoxBackend> backend);
// True when KESTRIN_MSGBOX=auto asks for auto-answered boxes.
bool autoAnswerRequested();

// Shows a box through the installed backend; the empty title becomes the component's title.
// While the program ends no box is shown: its line goes to stderr and it answers closedAnswer.
MessageBoxAnswer showMessageBox(MessageBoxRequest request);

// The program is ending: nobody is left to answer a box. Shared by every module of the process.
void setProgramEnding(bool ending);
bool programEnding();

// A plain box; the empty title becomes the component's title.
int MsgBox(const QString& text, int style = vbOKOnly, const QString& title = {});
// A box that presses its default button after the given seconds.
int MsgBoxTimeout(const QString& text, int style, const QString& title, int seconds);
// A box with other button captions (by position; empty keeps a button's text) and, when
// checkText is not empty, a check box under the message whose final state lands in checked.
// Returns the id of the button that closed the box, whatever its caption.
int MsgBoxEx(const QString& text, int style, const QString& title, const std::array<QString, 3>& captions,
             const QString& checkText, bool& checked);

// On-screen text: "\r\n" and a lone "\r" become "\n" (files and the wire keep CR/LF).
QString screenLineBreaks(const QString& text);

} // namespace kestrin
