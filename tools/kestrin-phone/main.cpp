// kestrin-phone: rings, answers, hangs up and dials on the virtual lines of a running Kestrin
// started with KESTRIN_PHONE_CONTROL=1.

#include "common/Paths.h"
#include "common/SingleInstance.h"
#include "platform/telephony/PhoneControlProtocol.h"
#include "platform/telephony/PhoneControlServer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QTextStream>

namespace {

// Exit code 2 marks a command that was refused before any connection, and 1 marks every later
// failure: no connection, no answer, or an "ERR" reply.
enum ExitCode { Success = 0, Failure = 1, UsageError = 2 };

const char* const UsageText =
    "usage: kestrin-phone <command> [arguments]\n"
    "  ring <line> <caller> [--called N] [--name T] [--withhold]\n"
    "  callerid <handle> <number> [--name T]\n"
    "  calledid <handle> <number> [--name T]\n"
    "  answer <handle> | hangup <handle> | busy <handle>\n"
    "  dial <line> <number>\n"
    "  state <handle> <state> [--line N]\n"
    "  lines | calls | journal\n"
    "Lines are numbered from 0; \"kestrin-phone lines\" lists them.\n";

// Writes a single prefixed sentence to stderr and gives Failure, so callers can write "return
// fail(...)".
int fail(const QString& sentence)
{
    QTextStream(stderr) << "kestrin-phone: " << sentence << Qt::endl;
    return Failure;
}

// The problem sentence is optional. The usage text always follows on stderr; only an explicit
// --help prints it to stdout.
int usageError(const QString& problem)
{
    QTextStream err(stderr);
    if (!problem.isEmpty())
        err << "kestrin-phone: " << problem << Qt::endl;
    err << UsageText;
    return UsageError;
}

// A JSON value as compact text.
QString jsonText(const QJsonValue& value)
{
    // QJsonDocument holds only an array or an object, so the value is wrapped in a one-element
    // array and the outer brackets are cut off. For example, "a" becomes ["a"] and then "a",
    // keeping its quotes and escapes.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// One object per output line, with what identifies it first: a line's id stands next to its
// name, a call's line next to its handle.
QString objectText(const QJsonObject& object)
{
    // Any of these keys that are present come first, in this order. The rest follow in the order
    // object.keys() gives. For example, {"state":…,"handle":3,"line":0} prints as line, handle,
    // state.
    static const QStringList leading{QStringLiteral("line"), QStringLiteral("name"), QStringLiteral("handle")};
    QStringList keys;
    for (const QString& key : leading) {
        if (object.contains(key))
            keys.append(key);
    }
    for (const QString& key : object.keys()) {
        if (!leading.contains(key))
            keys.append(key);
    }
    QStringList members;
    for (const QString& key : keys)
        members.append(jsonText(key) + u':' + jsonText(object.value(key)));
    return u'{' + members.join(u',') + u'}';
}

void printAnswer(const QString& answer)
{
    QTextStream out(stdout);
    // Skips the "OK " prefix. A payload that is not a JSON array, such as the bare handle a ring
    // returns, is printed whole, "OK" included. An empty array prints nothing.
    const QString payload = answer.mid(3);
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    if (!document.isArray()) {
        out << answer << Qt::endl;
        return;
    }
    for (const QJsonValue& entry : document.array())
        out << objectText(entry.toObject()) << Qt::endl;
}

} // namespace

int main(int argc, char* argv[])
{
    using namespace kestrin::telephony;
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // Help is recognised only as the sole argument. Anything else goes through the normal checks.
    const bool help = arguments.size() == 1
                      && (arguments.first() == QLatin1String("--help") || arguments.first() == QLatin1String("-h"));
    if (help) {
        QTextStream(stdout) << UsageText;
        return Success;
    }
    if (arguments.isEmpty())
        return usageError({});
    // Arguments are checked locally before connecting, so a usage error needs no running program
    // and sends nothing to it.
    if (const auto problem = phoneprotocol::usageProblem(arguments))
        return usageError(*problem);

    QLocalSocket socket;
    socket.connectToServer(PhoneControlServer::socketPath(kestrin::runtimeFolder()));
    // A failed connection is explained by the single-instance lock. If the lock is held, the
    // program is running but its server is off.
    if (!socket.waitForConnected(3000)) {
        if (kestrin::singleInstanceLockHeld())
            return fail(QStringLiteral("Kestrin runs with its phone control off; start it with "
                                       "KESTRIN_PHONE_CONTROL=1."));
        return fail(QStringLiteral("Kestrin is not running."));
    }

    QStringList words;
    for (const QString& argument : arguments)
        words.append(phoneprotocol::quoteWord(argument));
    socket.write(words.join(u' ').toUtf8() + '\n');
    // Data may arrive in pieces, so the loop waits until a whole line is buffered. Each wait may
    // take up to 5 s, and one that brings nothing ends the run.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(5000))
            return fail(QStringLiteral("Kestrin did not answer."));
    }
    const QString answer = QString::fromUtf8(socket.readLine()).trimmed();
    // Anything else is "ERR " and the reason.
    if (!answer.startsWith(QLatin1String("OK")))
        return fail(answer.mid(4) + u'.');
    printAnswer(answer);
    return Success;
}
