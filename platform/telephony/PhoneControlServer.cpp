/*
 * Serves the phone control protocol on a local socket. The server listens only inside a runtime
 * folder private to the effective user, and gives each accepted socket its own
 * PhoneControlSession. The session buffers that peer's bytes and runs each complete line. Answers
 * gather per socket in m_answers and are written either at once or, while the control has pending
 * events, later through runAsEventLoopItem. Both hashes are keyed by socket, and an entry is
 * removed from both when its socket disconnects.
 */
#include "PhoneControlServer.h"

#include "PhoneControlProtocol.h"
#include "TapiWrapper.h"
#include "VirtualPhoneControl.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::telephony {

namespace {

// The folder must be ours and closed to everyone else, or another user could reach the socket.
QString privateFolderProblem(const QString& folder)
{
    // An empty path, a failed stat and a non-directory are all reported as missing. A folder owned
    // by the effective user with mode 0700 passes; 0750 fails because group bits are set.
    struct stat info {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QStringLiteral("runtime folder %1 does not exist").arg(folder);
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return QStringLiteral("runtime folder %1 is not private to this user (0700)").arg(folder);
    return {};
}

} // namespace

PhoneControlSession::PhoneControlSession(VirtualPhoneControl& control)
    : m_control(control)
{
}

// For example, "lines\r\nca" runs "lines" and keeps "ca" for the next call. The limit applies only
// to the unfinished tail; a complete line that is too long is refused by execute and the session
// goes on. Once finished, all further bytes are ignored.
QByteArray PhoneControlSession::received(QByteArrayView bytes)
{
    if (m_finished)
        return {};
    m_partial += bytes;
    QByteArray answers;
    qsizetype start = 0;
    // Each line is cut once and the rest kept once: the cost stays linear in what arrived.
    for (qsizetype end; (end = m_partial.indexOf('\n', start)) >= 0; start = end + 1) {
        QByteArrayView line = QByteArrayView(m_partial).sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        // Each command gives exactly one answer line, in the order the commands came.
        answers += phoneprotocol::execute(m_control, line.toByteArray()).toUtf8() + '\n';
    }
    m_partial.remove(0, start);
    // A tail of 1025 bytes with no line end finishes the session and frees the buffer.
    if (m_partial.size() > phoneprotocol::MaxLineLength) {
        answers += "ERR line too long\n";
        m_partial = QByteArray();
        m_finished = true;
    }
    return answers;
}

PhoneControlServer::PhoneControlServer(VirtualPhoneControl& control, QObject* parent)
    : QObject(parent)
    , m_control(control)
    , m_server(new QLocalServer(this))
{
    // Limits the socket to the user's own access, in addition to the private folder check.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &PhoneControlServer::accept);
}

PhoneControlServer::~PhoneControlServer()
{
    m_server->close();
}

// Only the exact value "1" turns the server on.
bool PhoneControlServer::isEnabled()
{
    return qEnvironmentVariable(SwitchVariable) == QLatin1String("1");
}

QString PhoneControlServer::socketPath(const QString& runtimeFolder)
{
    return QDir(runtimeFolder).filePath(QString::fromLatin1(SocketName));
}

QString PhoneControlServer::socketPath() const
{
    return m_server->fullServerName();
}

std::unique_ptr<PhoneControlServer> PhoneControlServer::startIfEnabled(VirtualPhoneControl& control,
                                                                       const QString& runtimeFolder, QString* error)
{
    // When the switch is off, error is left untouched.
    if (!isEnabled())
        return nullptr;
    std::unique_ptr<PhoneControlServer> server(new PhoneControlServer(control));
    if (!server->listen(runtimeFolder, error))
        return nullptr;
    return server;
}

bool PhoneControlServer::listen(const QString& runtimeFolder, QString* error)
{
    const QString problem = privateFolderProblem(runtimeFolder);
    if (!problem.isEmpty()) {
        if (error)
            *error = problem;
        return false;
    }
    const QString path = socketPath(runtimeFolder);
    // One program per user holds the instance lock, so a socket left here is stale.
    QLocalServer::removeServer(path);
    if (!m_server->listen(path)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    return true;
}

// Takes every pending connection on each signal. The disconnect handler clears both hashes, so a
// later readCommands for that socket finds no session.
void PhoneControlServer::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        m_sessions.insert(socket, std::make_shared<PhoneControlSession>(m_control));
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readCommands(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_sessions.remove(socket);
            m_answers.remove(socket);
            socket->deleteLater();
        });
    }
}

void PhoneControlServer::readCommands(QLocalSocket* socket)
{
    // No session means the socket has already disconnected and been removed.
    const std::shared_ptr<PhoneControlSession> session = m_sessions.value(socket);
    if (!session)
        return;
    QByteArray& answers = m_answers[socket];
    // If answers are still waiting, a deferred send is already scheduled and will carry the new
    // answers too, so no second send is queued and the order holds.
    const bool answersWaiting = !answers.isEmpty();
    answers += session->received(socket->read(socket->bytesAvailable()));
    // A finished session gets its answers, including the "line too long" line, and is then
    // disconnected.
    if (session->finished()) {
        sendAnswers(socket);
        socket->disconnectFromServer();
        return;
    }
    // Answers for a peer that is no longer connected are dropped.
    if (socket->state() != QLocalSocket::ConnectedState) {
        m_answers.remove(socket);
        return;
    }
    if (answersWaiting || answers.isEmpty())
        return;
    // Commands that posted line events are answered once the program has taken them: a peer
    // woken by its answer then does not hold up the program's handling of them.
    if (m_control.pendingEvents() > 0)
        runAsEventLoopItem(socket, [this, socket] { sendAnswers(socket); });
    else
        sendAnswers(socket);
}

void PhoneControlServer::sendAnswers(QLocalSocket* socket)
{
    // take empties the queue, so the next readCommands starts with answersWaiting false.
    socket->write(m_answers.take(socket));
}

} // namespace kestrin::telephony
