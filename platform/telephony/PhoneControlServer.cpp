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
    struct stat info {};
    if (folder.isEmpty() || ::stat(QFile::encodeName(folder).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return QStringLiteral("runtime folder %1 does not exist").arg(folder);
    if (info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return QStringLiteral("runtime folder %1 is not private to this user (0700)").arg(folder);
    return {};
}

} // namespace

PhoneControlServer::PhoneControlServer(VirtualPhoneControl& control, QObject* parent)
    : QObject(parent)
    , m_control(control)
    , m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &PhoneControlServer::accept);
}

PhoneControlServer::~PhoneControlServer()
{
    m_server->close();
}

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

void PhoneControlServer::accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readCommands(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
            m_buffers.remove(socket);
            m_answers.remove(socket);
            socket->deleteLater();
        });
    }
}

void PhoneControlServer::readCommands(QLocalSocket* socket)
{
    QByteArray buffer = m_buffers.take(socket) + socket->read(socket->bytesAvailable());
    QByteArray& answers = m_answers[socket];
    const bool answersWaiting = !answers.isEmpty();
    qsizetype end;
    while ((end = buffer.indexOf('\n')) >= 0) {
        QByteArray line = buffer.left(end);
        buffer.remove(0, end + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        answers += phoneprotocol::execute(m_control, line).toUtf8() + '\n';
    }
    if (buffer.size() > phoneprotocol::MaxLineLength) {
        // No line break in sight: answer once and drop the peer rather than buffer without end.
        answers += "ERR line too long\n";
        sendAnswers(socket);
        socket->disconnectFromServer();
        return;
    }
    if (socket->state() != QLocalSocket::ConnectedState) {
        m_answers.remove(socket);
        return;
    }
    m_buffers.insert(socket, buffer);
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
    socket->write(m_answers.take(socket));
}

} // namespace kestrin::telephony
