#include "PhoneControlProtocol.h"

#include "VirtualPhoneControl.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringDecoder>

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
    Arguments(const QStringList& words, const QStringList& valueOptions, const QStringList& flags)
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
            throw Refusal{QStringLiteral("expected %1 arguments").arg(count)};
    }
    const QString& at(qsizetype i) const { return m_positional[i]; }
    bool flag(const QString& name) const { return m_flags.contains(name); }
    std::optional<QString> option(const QString& name) const
    {
        auto it = m_options.constFind(name);
        return it == m_options.constEnd() ? std::nullopt : std::optional<QString>(*it);
    }

private:
    QStringList m_positional;
    QStringList m_flags;
    QHash<QString, QString> m_options;
};

qint32 numberArgument(const QString& word, const char* what)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    bool ok = false;
    const qint32 value = digits.match(word).hasMatch() ? word.toInt(&ok) : 0;
    if (!ok)
        throw Refusal{QStringLiteral("%1 must be a number").arg(QLatin1String(what))};
    return value;
}

QString textArgument(const QString& word, const char* what)
{
    if (word.size() > MaxTextLength)
        throw Refusal{QStringLiteral("%1 too long").arg(QLatin1String(what))};
    for (QChar c : word) {
        if (!c.isPrint())
            throw Refusal{QStringLiteral("%1 has control characters").arg(QLatin1String(what))};
    }
    return word;
}

QString answerFor(qint32 result, bool withHandle)
{
    if (result < 0)
        throw Refusal{tapiErrorName(result)};
    return withHandle ? QStringLiteral("OK %1").arg(result) : QStringLiteral("OK");
}

QString jsonAnswer(const QJsonArray& array)
{
    return QStringLiteral("OK ") + QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact));
}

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

QString run(VirtualPhoneControl& control, const QStringList& words)
{
    const QString& command = words.first();
    const QString name = QStringLiteral("--name");
    if (command == QLatin1String("ring")) {
        const Arguments args(words, {QStringLiteral("--called"), name}, {QStringLiteral("--withhold")});
        args.expectCount(2);
        VirtualPhoneControl::Offer offer;
        const qint32 line = numberArgument(args.at(0), "line");
        offer.caller = textArgument(args.at(1), "caller");
        if (auto called = args.option(QStringLiteral("--called")))
            offer.called = textArgument(*called, "called number");
        offer.name = textArgument(args.option(name).value_or(QString()), "name");
        offer.withholdCaller = args.flag(QStringLiteral("--withhold"));
        return answerFor(control.ring(line, offer), true);
    }
    if (command == QLatin1String("callerid") || command == QLatin1String("calledid")) {
        const Arguments args(words, {name}, {});
        args.expectCount(2);
        const qint32 handle = numberArgument(args.at(0), "handle");
        const QString number = textArgument(args.at(1), "number");
        const QString text = textArgument(args.option(name).value_or(QString()), "name");
        return answerFor(command == QLatin1String("callerid") ? control.sendCallerId(handle, number, text)
                                                               : control.sendCalledId(handle, number, text),
                         false);
    }
    if (command == QLatin1String("answer") || command == QLatin1String("hangup") || command == QLatin1String("busy")) {
        const Arguments args(words, {}, {});
        args.expectCount(1);
        const qint32 handle = numberArgument(args.at(0), "handle");
        const qint32 result = command == QLatin1String("answer")   ? control.answer(handle)
                              : command == QLatin1String("hangup") ? control.hangUp(handle)
                                                                   : control.busy(handle);
        return answerFor(result, false);
    }
    if (command == QLatin1String("dial")) {
        const Arguments args(words, {}, {});
        args.expectCount(2);
        const qint32 line = numberArgument(args.at(0), "line");
        return answerFor(control.dial(line, textArgument(args.at(1), "number")), true);
    }
    if (command == QLatin1String("state")) {
        const Arguments args(words, {QStringLiteral("--line")}, {});
        args.expectCount(2);
        const qint32 handle = numberArgument(args.at(0), "handle");
        const qint32 state = numberArgument(args.at(1), "state");
        std::optional<qint32> line;
        if (auto text = args.option(QStringLiteral("--line")))
            line = numberArgument(*text, "line");
        return answerFor(control.postState(handle, state, line), false);
    }
    if (command == QLatin1String("lines") || command == QLatin1String("calls") || command == QLatin1String("journal")) {
        Arguments(words, {}, {}).expectCount(0);
        return command == QLatin1String("lines")   ? listLines(control)
               : command == QLatin1String("calls") ? listCalls(control)
                                                   : listJournal(control);
    }
    throw Refusal{QStringLiteral("unknown command")};
}

} // namespace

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

QString quoteWord(const QString& word)
{
    QString escaped = word;
    escaped.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\""));
    return u'"' + escaped + u'"';
}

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
    if (words.isEmpty())
        return QStringLiteral("ERR empty command");
    try {
        return run(control, words);
    } catch (const Refusal& refusal) {
        return QStringLiteral("ERR ") + refusal.reason;
    }
}

} // namespace kestrin::telephony::phoneprotocol
