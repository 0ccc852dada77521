/*
 * Every box goes through showMessageBox, which fills an empty title and then asks the backend that
 * InstalledMessageBoxes currently holds. While programEnding() is set, it prints the request
 * through AutoAnswerMessageBoxes and returns closedAnswer instead. MsgBox, MsgBoxTimeout and
 * MsgBoxEx each build a MessageBoxRequest and differ only in the fields they fill. The button
 * helpers read the button set and the default position from bits of the style number. The ending
 * flag is a property on the application object when one exists, else a file-local bool.
 */
#include "MessageBox.h"

#include "InstalledService.h"

#include "Component.h"
#include "Log.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <limits>

namespace kestrin {

using InstalledMessageBoxes = InstalledService<MessageBoxBackend, AutoAnswerMessageBoxes>;

namespace {

// The style's default button, with the check box state passed back as the request gave it.
MessageBoxAnswer defaultAnswer(const MessageBoxRequest& request)
{
    return {defaultButtonOfStyle(request.style), request.checked};
}

// Kept on the one application object, which every module of the process shares.
constexpr char endingProperty[] = "kestrinProgramEnding";
// Read only while no QCoreApplication exists; once one does, the property is read instead, so a
// value set before that is not carried over.
bool endingWithoutApplication = false;

} // namespace

void setProgramEnding(bool ending)
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->setProperty(endingProperty, ending);
    else
        endingWithoutApplication = ending;
}

bool programEnding()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application ? application->property(endingProperty).toBool() : endingWithoutApplication;
}

MessageBoxAnswer closedAnswer(const MessageBoxRequest& request)
{
    const QList<int> buttons = buttonsOfStyle(request.style);
    // Cancel is looked for before No: vbYesNoCancel gives vbCancel, vbYesNo gives vbNo, and
    // vbOKOnly falls through to the default vbOK.
    for (const int refusal : {vbCancel, vbNo}) {
        if (buttons.contains(refusal))
            return {refusal, request.checked};
    }
    return defaultAnswer(request);
}

MessageBoxAnswer showMessageBox(MessageBoxRequest request)
{
    if (request.title.isEmpty())
        request.title = component().title;
    if (programEnding()) {
        // Used only for its stderr line; its default-button answer is dropped for closedAnswer.
        AutoAnswerMessageBoxes().show(request);
        return closedAnswer(request);
    }
    // Held for the whole wait: a handler running meanwhile may install another backend.
    const std::shared_ptr<MessageBoxBackend> backend = InstalledMessageBoxes::current();
    return backend->show(request);
}

QList<int> buttonsOfStyle(int style)
{
    // The low three bits pick the button set, so icon and default-button bits do not matter here:
    // vbYesNo | vbQuestion = 36, and 36 & 7 = 4 gives Yes, No. The values 6 and 7 fall to OK.
    switch (style & 7) {
    case vbOKCancel:
        return {vbOK, vbCancel};
    case vbAbortRetryIgnore:
        return {vbAbort, vbRetry, vbIgnore};
    case vbYesNoCancel:
        return {vbYes, vbNo, vbCancel};
    case vbYesNo:
        return {vbYes, vbNo};
    case vbRetryCancel:
        return {vbRetry, vbCancel};
    default:
        return {vbOK};
    }
}

int defaultButtonOfStyle(int style)
{
    const QList<int> buttons = buttonsOfStyle(style);
    // Bits 8 and 9 give the position: vbDefaultButton3 (512) gives 2. With vbYesNo there are only
    // two buttons, so the first, Yes, is taken.
    const int position = (style >> 8) & 3;
    return position < buttons.size() ? buttons.at(position) : buttons.first();
}

MessageBoxAnswer AutoAnswerMessageBoxes::show(const MessageBoxRequest& request)
{
    // A report's text ends with a line break, which would end the line in a bare " | ".
    QString text = request.text;
    // All trailing CR and LF characters are removed, not just one.
    while (text.endsWith(u'\n') || text.endsWith(u'\r'))
        text.chop(1);
    const QByteArray line = flattenLineBreaks(request.title + QStringLiteral(": ") + text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    if (!request.details.isEmpty())
        std::fprintf(stderr, "%s\n", request.details.toLocal8Bit().constData());
    std::fflush(stderr);
    return defaultAnswer(request);
}

QStringList RecordingMessageBoxes::texts() const
{
    QStringList texts;
    for (const MessageBoxRequest& request : requests)
        texts << request.text;
    return texts;
}

MessageBoxAnswer RecordingMessageBoxes::show(const MessageBoxRequest& request)
{
    requests.append(request);
    // The request is recorded first; a scripted answer is returned as it stands, even if its
    // button is not in the request's style.
    return script.isEmpty() ? defaultAnswer(request) : script.takeFirst();
}

MessageBoxBackend& messageBoxes()
{
    return *InstalledMessageBoxes::current();
}

std::shared_ptr<MessageBoxBackend> setMessageBoxBackend(std::shared_ptr<MessageBoxBackend> backend)
{
    // Fetched before installing so that the caller can put it back.
    std::shared_ptr<MessageBoxBackend> previous = InstalledMessageBoxes::current();
    InstalledMessageBoxes::install(std::move(backend));
    return previous;
}

bool autoAnswerRequested()
{
    // An unset variable reads as empty, so it gives false.
    return qEnvironmentVariable("KESTRIN_MSGBOX").compare(QLatin1String("auto"), Qt::CaseInsensitive) == 0;
}

int MsgBox(const QString& text, int style, const QString& title)
{
    MessageBoxRequest request;
    request.text = text;
    request.title = title;
    request.style = style;
    return showMessageBox(std::move(request)).button;
}

int MsgBoxTimeout(const QString& text, int style, const QString& title, int seconds)
{
    MessageBoxRequest request;
    request.text = text;
    request.title = title;
    request.style = style;
    // Multiplied in 64 bits and then clamped: a negative count gives 0 (no time-out), and
    // 3,000,000 seconds gives INT_MAX milliseconds.
    request.timeoutMs = int(std::clamp<qint64>(qint64(seconds) * 1000, 0, std::numeric_limits<int>::max()));
    return showMessageBox(std::move(request)).button;
}

int MsgBoxEx(const QString& text, int style, const QString& title, const std::array<QString, 3>& captions,
             const QString& checkText, bool& checked)
{
    MessageBoxRequest request;
    request.text = text;
    request.title = title;
    request.style = style;
    request.captions = captions;
    request.checkText = checkText;
    request.checked = checked;
    const MessageBoxAnswer answer = showMessageBox(request);
    // Without a check box, the caller's flag is left untouched.
    if (!checkText.isEmpty())
        checked = answer.checked;
    return answer.button;
}

QString screenLineBreaks(const QString& text)
{
    QString result = text;
    // CR LF is replaced first so that it becomes one "\n" rather than two.
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(u'\r', u'\n');
    return result;
}

} // namespace kestrin
