/*
 * Parses and runs one line of the phone control protocol against a VirtualPhoneControl. execute
 * decodes the bytes and splits them into words. parse then checks every argument and turns the
 * command into an Action closure, but does not act. Running the closure calls the control, and
 * answerFor turns a negative result into a Refusal. Every Refusal, from parsing or from the
 * control, is thrown and caught in execute or usageProblem, where its reason becomes the text
 * after "ERR".
 */
#include "PhoneControlProtocol.h"

#include "VirtualPhoneControl.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>
#include <functional>
#include <optional>

namespace kestrin::telephony::phoneprotocol {

namespace {

// Why a command was refused; becomes the "ERR" answer.
struct Refusal {
    QString reason;
};

// A command's words: positional arguments and the --options it may carry.
class Arguments {
public:
    // words[0] is the command. A word not starting with "--" is positional, so "-5" stays
    // positional. A value option takes the next word even if that word starts with "--", and when
    // the option repeats, the last value wins. For example, "ring 0 123 --name Bob" gives
    // positional [0, 123] and options {--name: Bob}. words must be non-empty, which parse checks
    // first.
    Arguments(const QStringList& words, const QStringList& valueOptions, const QStringList& flags)
        : m_command(words.first())
    {
        for (qsizetype i = 1; i < words.size(); ++i) {
            const QString& word = words[i];
            if (!word.startsWith(QLatin1String("--"))) {
                m_positional.append(word);
            } else if (flags.contains(word)) {
                m_flags.append(word);
            } else if (valueOptions.contains(word)) {
                if (i + 1 >= words.size())
                    throw Refusal{QStringLiteral("%1 needs a value").arg(word)};
                m_options.insert(word, words[++i]);
            } else {
                throw Refusal{QStringLiteral("unknown option %1").arg(word)};
            }
        }
    }

    void expectCount(qsizetype count) const
    {
        if (m_positional.size() != count)
            throw Refusal{QStringLiteral("%1 takes %2 argument(s), not %3")
                              .arg(m_command)
                              .arg(count)
                              .arg(m_positional.size())};
    }
    // Has no bounds check of its own; each caller runs expectCount first.
    const QString& at(qsizetype i) const { return m_positional[i]; }
    bool flag(const QString& name) const { return m_flags.contains(name); }
    std::optional<QString> option(const QString& name) const
    {
        auto it = m_options.constFind(name);
        return it == m_options.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }

private:
    QString m_command;
    QStringList m_positional;
    QStringList m_flags;
    QHash<QString, QString> m_options;
};

// The pattern allows only 1 to 10 ASCII digits, so signs, blanks and empty words are refused.
// toInt still fails above the qint32 range: "9999999999" matches the pattern, ok stays false, and
// the word is refused.
qint32 numberArgument(const QString& word, const char* what)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    bool ok = false;
    const qint32 value = digits.match(word).hasMatch() ? word.toInt(&ok) : 0;
    if (!ok)
        throw Refusal{QStringLiteral("%1 must be a number").arg(QLatin1String(what))};
    return value;
}

// Length is counted in QString characters. Empty text passes, which is how a missing --name
// becomes an empty name. A tab or any other non-printing character is refused.
QString textArgument(const QString& word, const char* what)
{
    if (word.size() > MaxTextLength)
        throw Refusal{QStringLiteral("%1 is longer than %2 characters").arg(QLatin1String(what)).arg(MaxTextLength)};
    for (QChar c : word) {
        if (!c.isPrint())
            throw Refusal{QStringLiteral("%1 holds control characters").arg(QLatin1String(what))};
    }
    return word;
}

// What a request acts on, for the sentence that says why it was refused.
struct Subject {
    // line stays -1 and handle 0 when the request is not about a line or a call.
    qint32 line = -1;
    qint32 handle = 0;
    QString action; // what the call could not be: "answered", "hung up", ...
    // Set only for "busy", so refusing busy on an incoming call gets its own sentence.
    bool dialledOnly = false;
};

Subject lineSubject(qint32 line)
{
    Subject subject;
    subject.line = line;
    return subject;
}

Subject callSubject(qint32 handle, const QString& action = {}, bool dialledOnly = false)
{
    Subject subject;
    subject.handle = handle;
    subject.action = action;
    subject.dialledOnly = dialledOnly;
    return subject;
}

// Call states by their TAPI names.
QString stateName(qint32 state)
{
    switch (state) {
    case CallStateIdle: return QStringLiteral("idle");
    case CallStateOffering: return QStringLiteral("offering");
    case CallStateAccepted: return QStringLiteral("accepted");
    case CallStateDialtone: return QStringLiteral("dialtone");
    case CallStateDialing: return QStringLiteral("dialing");
    case CallStateRingback: return QStringLiteral("ringback");
    case CallStateBusy: return QStringLiteral("busy");
    case CallStateConnected: return QStringLiteral("connected");
    case CallStateProceeding: return QStringLiteral("proceeding");
    case CallStateOnHold: return QStringLiteral("onhold");
    case CallStateDisconnected: return QStringLiteral("disconnected");
    default: return QString::number(state);
    }
}

// Looks the call up again at the moment of refusal. For example, "answer 7" on a connected
// outgoing call gives "call 7 cannot be answered in state connected". If call 7 has gone by then,
// the answer is "there is no call 7".
QString wrongStateSentence(VirtualPhoneControl& control, const Subject& subject)
{
    const QList<VirtualCallInfo> calls = control.calls();
    const auto call = std::find_if(calls.cbegin(), calls.cend(),
                                   [&](const VirtualCallInfo& info) { return info.handle == subject.handle; });
    if (call == calls.cend())
        return QStringLiteral("there is no call %1").arg(subject.handle);
    if (subject.dialledOnly && !call->outgoing)
        return QStringLiteral("call %1 was not dialled: only a dialled call can be %2")
            .arg(subject.handle)
            .arg(subject.action);
    return QStringLiteral("call %1 cannot be %2 in state %3")
        .arg(subject.handle)
        .arg(subject.action, stateName(call->state));
}

// The control's refusal as a sentence rather than an error name.
QString refusalSentence(VirtualPhoneControl& control, qint32 result, const Subject& subject)
{
    switch (result) {
    case TapiErrBadLine: return QStringLiteral("there is no line %1").arg(subject.line);
    case TapiErrUnknownHandle: return QStringLiteral("there is no call %1").arg(subject.handle);
    case TapiErrWrongState: return wrongStateSentence(control, subject);
    case TapiErrEmptyNumber: return QStringLiteral("the number to dial is empty");
    default: return tapiErrorName(result);
    }
}

// A negative result is a refusal. Otherwise withHandle adds the result, which ring and dial use
// for the new call's handle: a result of 3 gives "OK 3".
QString answerFor(VirtualPhoneControl& control, qint32 result, const Subject& subject, bool withHandle)
{
    if (result < 0)
        throw Refusal{refusalSentence(control, result, subject)};
    return withHandle ? QStringLiteral("OK %1").arg(result) : QStringLiteral("OK");
}

// Compact JSON holds no line breaks, so the answer stays one line.
QString jsonAnswer(const QJsonArray& array)
{
    return QStringLiteral("OK ") + QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

// A line's number is its index in control.lines(). openedWithPrivileges appears only on lines
// found in openLines, and a later match for the same line replaces an earlier one.
QString listLines(VirtualPhoneControl& control)
{
    QJsonArray array;
    const QList<OpenLineInfo> open = control.openLines();
    const QList<VirtualLine> lines = control.lines();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QJsonObject entry{{"line", qint32(i)},
                          {"name", lines[i].name},
                          {"mediaModes", lines[i].mediaModes},
                          {"canDial", lines[i].canDial},
                          {"ownNumber", lines[i].ownNumber}};
        for (const OpenLineInfo& line : open) {
            if (line.line == i)
                entry.insert("openedWithPrivileges", line.privileges);
        }
        array.append(entry);
    }
    return jsonAnswer(array);
}

QString listCalls(VirtualPhoneControl& control)
{
    QJsonArray array;
    for (const VirtualCallInfo& call : control.calls()) {
        array.append(QJsonObject{{"line", call.line},
                                 {"handle", call.handle},
                                 {"callRef", call.callRef},
                                 {"state", call.state},
                                 {"outgoing", call.outgoing},
                                 {"caller", call.callerId},
                                 {"called", call.calledId}});
    }
    return jsonAnswer(array);
}

QString listJournal(VirtualPhoneControl& control)
{
    QJsonArray array;
    for (const JournalEntry& entry : control.journal()) {
        array.append(QJsonObject{{"routine", entry.routine},
                                 {"arguments", QJsonArray::fromStringList(entry.arguments)},
                                 {"result", entry.result}});
    }
    return jsonAnswer(array);
}

// A checked command, ready to act on the control.
using Action = std::function<QString(VirtualPhoneControl&)>;

// Reads and checks a command's words without acting; refuses what cannot be run as written.
Action parse(const QStringList& words)
{
    // Each branch checks all its words before it returns a closure, so a refused command never
    // reaches the control.
    if (words.isEmpty())
        throw Refusal{QStringLiteral("empty command")};
    const QString& command = words.first();
    const QString name = QStringLiteral("--name");
    if (command == QLatin1String("ring")) {
        // Whether the line exists is not checked here; the control's TapiErrBadLine result is
        // worded through lineSubject.
        const Arguments args(words, {QStringLiteral("--called"), name}, {QStringLiteral("--withhold")});
        args.expectCount(2);
        VirtualPhoneControl::Offer offer;
        const qint32 line = numberArgument(args.at(0), "line");
        offer.caller = textArgument(args.at(1), "caller");
        if (auto called = args.option(QStringLiteral("--called")))
            offer.called = textArgument(*called, "called number");
        offer.name = textArgument(args.option(name).value_or(QString()), "name");
        offer.withholdCaller = args.flag(QStringLiteral("--withhold"));
        // The closure captures copies of the checked values only, which lets usageProblem call
        // parse without acting.
        return [line, offer](VirtualPhoneControl& control) {
            return answerFor(control, control.ring(line, offer), lineSubject(line), true);
        };
    }
    if (command == QLatin1String("callerid") || command == QLatin1String("calledid")) {
        const Arguments args(words, {name}, {});
        args.expectCount(2);
        const qint32 handle = numberArgument(args.at(0), "handle");
        const QString number = textArgument(args.at(1), "number");
        const QString text = textArgument(args.option(name).value_or(QString()), "name");
        // One branch serves both commands; this flag picks sendCallerId or sendCalledId when the
        // closure runs.
        const bool caller = command == QLatin1String("callerid");
        return [handle, number, text, caller](VirtualPhoneControl& control) {
            return answerFor(control, caller ? control.sendCallerId(handle, number, text)
                                             : control.sendCalledId(handle, number, text),
                             callSubject(handle), false);
        };
    }
    if (command == QLatin1String("answer") || command == QLatin1String("hangup") || command == QLatin1String("busy")) {
        const Arguments args(words, {}, {});
        args.expectCount(1);
        const qint32 handle = numberArgument(args.at(0), "handle");
        using CallOperation = qint32 (VirtualPhoneControl::*)(qint32);
        const bool answer = command == QLatin1String("answer");
        const bool hangUp = command == QLatin1String("hangup");
        // A pointer to member picks the control call, and the matching subject words its refusal.
        // Only busy passes dialledOnly.
        const CallOperation operation = answer   ? &VirtualPhoneControl::answer
                                        : hangUp ? &VirtualPhoneControl::hangUp
                                                 : &VirtualPhoneControl::busy;
        const Subject subject = answer   ? callSubject(handle, QStringLiteral("answered"))
                                : hangUp ? callSubject(handle, QStringLiteral("hung up"))
                                         : callSubject(handle, QStringLiteral("made busy"), true);
        return [handle, operation, subject](VirtualPhoneControl& control) {
            return answerFor(control, (control.*operation)(handle), subject, false);
        };
    }
    if (command == QLatin1String("dial")) {
        const Arguments args(words, {}, {});
        args.expectCount(2);
        const qint32 line = numberArgument(args.at(0), "line");
        const QString number = textArgument(args.at(1), "number");
        return [line, number](VirtualPhoneControl& control) {
            return answerFor(control, control.dial(line, number), lineSubject(line), true);
        };
    }
    if (command == QLatin1String("state")) {
        const Arguments args(words, {QStringLiteral("--line")}, {});
        args.expectCount(2);
        const qint32 handle = numberArgument(args.at(0), "handle");
        // The state number is not checked against the known states here; any refusal comes from
        // postState.
        const qint32 state = numberArgument(args.at(1), "state");
        std::optional<qint32> line;
        if (auto text = args.option(QStringLiteral("--line")))
            line = numberArgument(*text, "line");
        return [handle, state, line](VirtualPhoneControl& control) {
            Subject subject = callSubject(handle);
            subject.line = line.value_or(-1);
            return answerFor(control, control.postState(handle, state, line), subject, false);
        };
    }
    if (command == QLatin1String("lines") || command == QLatin1String("calls") || command == QLatin1String("journal")) {
        // These commands take no arguments or options.
        Arguments(words, {}, {}).expectCount(0);
        if (command == QLatin1String("lines"))
            return listLines;
        return command == QLatin1String("calls") ? Action(listCalls) : Action(listJournal);
    }
    // Any other command word is refused.
    throw Refusal{QStringLiteral("unknown command %1").arg(command)};
}

} // namespace

// Blanks and tabs separate words. A quote opens quoted text inside the current word, so ab"c d"e
// is the single word "abc de". Backslash escapes only inside quotes and only before " or \; any
// other backslash is kept. When the function returns false, words holds what was split before the
// open quote.
bool splitWords(const QString& line, QStringList& words)
{
    words.clear();
    QString word;
    bool inWord = false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'\\' && i + 1 < line.size() && (line[i + 1] == u'"' || line[i + 1] == u'\\'))
                word += line[++i];
            else if (c == u'"')
                quoted = false;
            else
                word += c;
        } else if (c == u' ' || c == u'\t') {
            if (inWord)
                words.append(word);
            word.clear();
            inWord = false;
        } else if (c == u'"') {
            // Setting inWord here makes "" produce an empty word rather than nothing.
            quoted = inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.append(word);
    return !quoted;
}

// Always quotes, so splitWords reads the result back as exactly one word, even when the word is
// empty or holds blanks.
QString quoteWord(const QString& word)
{
    QString escaped = word;
    // Backslashes are escaped first; otherwise the backslashes added before quotes would be
    // doubled. For example, a"b becomes "a\"b".
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    return u'"' + escaped + u'"';
}

// The length is checked on the raw bytes before decoding. Each failure gives an ERR line, and so
// does every Refusal thrown by parse or by the action.
QString execute(VirtualPhoneControl& control, const QByteArray& line)
{
    if (line.size() > MaxLineLength)
        return QStringLiteral("ERR line too long");
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(line);
    if (decoder.hasError())
        return QStringLiteral("ERR not UTF-8");
    QStringList words;
    if (!splitWords(text, words))
        return QStringLiteral("ERR unclosed quote");
    try {
        return parse(words)(control);
    } catch (const Refusal& refusal) {
        return QStringLiteral("ERR ") + refusal.reason;
    }
}

// The Action is discarded unrun, so the control is never touched.
std::optional<QString> usageProblem(const QStringList& words)
{
    try {
        parse(words);
        return std::nullopt;
    } catch (const Refusal& refusal) {
        return refusal.reason;
    }
}

} // namespace kestrin::telephony::phoneprotocol
