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

enum ExitCode { Success = 0, Refused = 1, Usage = 2, NotRunning = 3, ControlOff = 4 };

const char* const UsageText =
    "usage: kestrin-phone <command> [arguments]\n"
    "  ring <line> <caller> [--called N] [--name T] [--withhold]\n"
    "  callerid <handle> <number> [--name T]\n"
    "  calledid <handle> <number> [--name T]\n"
    "  answer <handle> | hangup <handle> | busy <handle>\n"
    "  dial <line> <number>\n"
    "  state <handle> <state> [--line N]\n"
    "  lines | calls | journal\n";

int fail(int code, const QString& message)
{
    QTextStream(stderr) << "kestrin-phone: " << message << Qt::endl;
    return code;
}

void printAnswer(const QString& answer)
{
    QTextStream out(stdout);
    const QString payload = answer.mid(3);
    const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8());
    if (!document.isArray()) {
        out << answer << Qt::endl;
        return;
    }
    for (const QJsonValue& entry : document.array())
        out << QJsonDocument(entry.toObject()).toJson(QJsonDocument::Compact) << Qt::endl;
}

} // namespace

int main(int argc, char* argv[])
{
    using namespace kestrin::telephony;
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.first() == QLatin1String("--help"))
        return fail(Usage, QString::fromLatin1(UsageText));

    QLocalSocket socket;
    socket.connectToServer(PhoneControlServer::socketPath(kestrin::runtimeFolder()));
    if (!socket.waitForConnected(3000)) {
        if (kestrin::singleInstanceLockHeld())
            return fail(ControlOff, QStringLiteral("Kestrin runs with its phone control off; start it with "
                                                   "KESTRIN_PHONE_CONTROL=1."));
        return fail(NotRunning, QStringLiteral("Kestrin is not running."));
    }

    QStringList words;
    for (const QString& argument : arguments)
        words.append(phoneprotocol::quoteWord(argument));
    socket.write(words.join(u' ').toUtf8() + '\n');
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(5000))
            return fail(Refused, QStringLiteral("no answer from Kestrin"));
    }
    const QString answer = QString::fromUtf8(socket.readLine()).trimmed();
    if (!answer.startsWith(QLatin1String("OK")))
        return fail(Refused, answer);
    printAnswer(answer);
    return Success;
}
