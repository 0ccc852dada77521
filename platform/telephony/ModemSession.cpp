/*
 * Opens a modem's serial device and holds the conversation with it. If the device is missing or
 * busy, the session keeps retrying on a timer until the device appears. Device bytes go to the
 * conversation, and the conversation's commands go back to the device. The conversation's ring,
 * caller-ID and log signals are passed on as the session's own. m_running tells a stopped session
 * apart from one whose device went away, so only a running session retries. m_reportedWaiting
 * keeps the "waiting" and "is there" log lines to one each per outage.
 */
#include "ModemSession.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace kestrin::telephony {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Only these two errors mean the user may not open the device; any other error means it may yet
// appear, so the session waits for it.
bool isDenied(int error)
{
    return error == EACCES || error == EPERM;
}

// An empty group falls back to "dialout"; accessText passes one when the device cannot be stat'ed.
QString joinAdvice(const QString& device, const QString& group)
{
    return QStringLiteral("no access to %1; join the group \"%2\" and log in again")
        .arg(device, group.isEmpty() ? QStringLiteral("dialout") : group);
}

// A user or group by its name, else by its number.
QString nameOrId(const QString& name, uint id)
{
    return name.isEmpty() ? QString::number(id) : name;
}

} // namespace

// The conversation is built from m_name and m_config after they are moved in, which the member
// order in the header allows.
ModemSession::ModemSession(ModemConfig config, QString name, SerialDevice::Opener opener, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_name(std::move(name))
    , m_device(std::move(opener))
    , m_conversation(m_name, m_config.init, m_config.timings)
{
    m_retry.setInterval(RetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ModemSession::retryOpen);
    connect(&m_device, &SerialDevice::received, &m_conversation, &ModemConversation::received);
    connect(&m_device, &SerialDevice::lost, this, &ModemSession::deviceLost);
    connect(&m_conversation, &ModemConversation::command, &m_device, &SerialDevice::write);
    connect(&m_conversation, &ModemConversation::ring, this, &ModemSession::ring);
    connect(&m_conversation, &ModemConversation::callerId, this, &ModemSession::callerId);
    connect(&m_conversation, &ModemConversation::message, this, &ModemSession::message);
}

// Returns true both when the device opened and when it is being waited for. Only a permission
// error returns false, and then no retry timer runs and m_running is false again.
bool ModemSession::start(QString& refusal)
{
    m_running = true;
    m_reportedWaiting = false;
    const int error = m_device.open(m_config.device, m_config.speed);
    if (error == 0) {
        opened();
        return true;
    }
    if (isDenied(error)) {
        m_running = false;
        refusal = accessText();
        return false;
    }
    waitFor(error);
    return true;
}

void ModemSession::stop()
{
    m_running = false;
    m_retry.stop();
    m_conversation.end();
    m_device.close();
}

// Runs on each timer tick. On failure the timer keeps running; on success it stops before the
// conversation begins.
void ModemSession::retryOpen()
{
    const int error = m_device.open(m_config.device, m_config.speed);
    if (error != 0) {
        waitFor(error);
        return;
    }
    m_retry.stop();
    opened();
}

// Only the first failure in a run of retries is logged. A permission error that turns up during
// retries is logged with access advice but is still retried, unlike in start.
void ModemSession::waitFor(int error)
{
    if (!m_reportedWaiting)
        emit message(QStringLiteral("%1: %2").arg(m_name, isDenied(error) ? accessText()
                                                                          : QStringLiteral("waiting for %1 (%2)")
                                                                                .arg(m_config.device, errnoText(error))));
    m_reportedWaiting = true;
    // The check keeps each retry tick from restarting the timer that is already running.
    if (!m_retry.isActive())
        m_retry.start();
}

// Joining the device's group helps only where that group may read and write it.
QString ModemSession::accessText() const
{
    struct stat status {};
    if (::stat(QFile::encodeName(m_config.device).constData(), &status) != 0)
        return joinAdvice(m_config.device, {});
    const QFileInfo info(m_config.device);
    // Group read and write must both be set. Mode 0660 gives the join-group advice; mode 0640 or
    // 0600 gives the owner, group and mode, printed as four octal digits such as "0600".
    if ((status.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP))
        return joinAdvice(m_config.device, info.group());
    return QStringLiteral("no access to %1 (owner \"%2\", group \"%3\", mode %4); its permissions must change")
        .arg(m_config.device, nameOrId(info.owner(), status.st_uid), nameOrId(info.group(), status.st_gid))
        .arg(status.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

// "is there" is logged only if a waiting message came before it.
void ModemSession::opened()
{
    if (m_reportedWaiting)
        emit message(QStringLiteral("%1: %2 is there").arg(m_name, m_config.device));
    m_reportedWaiting = false;
    m_conversation.begin();
}

// Setting m_reportedWaiting here means the first failed retry adds no second log line. The timer
// restarts only if stop has not been called.
void ModemSession::deviceLost(const QString& reason)
{
    m_conversation.end();
    emit message(QStringLiteral("%1: %2 gone (%3), waiting for it").arg(m_name, m_config.device, reason));
    m_reportedWaiting = true;
    emit lost();
    if (m_running)
        m_retry.start();
}

} // namespace kestrin::telephony
