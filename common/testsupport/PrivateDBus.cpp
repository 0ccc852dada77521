/*
 * Writes a session-bus configuration into the object's temporary folder, starts dbus-daemon on it
 * and takes the first line the daemon prints as the bus address. Any failed step ends the
 * constructor early with the reason in m_error and m_address left empty, so isRunning is false.
 * The destructor stops a daemon that still runs, asking first and killing it only when it outlasts
 * the timeout.
 */
#include "PrivateDBus.h"

#include <QFile>

namespace kestrin::testing {

namespace {

// Bounds the start, each wait for the address line and the destructor's wait for a graceful end.
constexpr int startTimeoutMs = 10000;

// The socket lies inside the temporary folder, so each instance listens on a bus of its own; the
// policy lets every connection send anywhere, eavesdrop and own any name.
QByteArray busConfiguration(const QString& socketPath)
{
    return QByteArrayLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig>\n"
               "  <type>session</type>\n"
               "  <listen>unix:path=")
        + socketPath.toUtf8()
        + QByteArrayLiteral("</listen>\n"
                            "  <auth>EXTERNAL</auth>\n"
                            // The limits of the system's session bus: messages as large as the
                            // bus library carries.
                            "  <limit name=\"max_incoming_bytes\">1000000000</limit>\n"
                            "  <limit name=\"max_outgoing_bytes\">1000000000</limit>\n"
                            "  <limit name=\"max_message_size\">1000000000</limit>\n"
                            "  <policy context=\"default\">\n"
                            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                            "    <allow eavesdrop=\"true\"/>\n"
                            "    <allow own=\"*\"/>\n"
                            "  </policy>\n"
                            "</busconfig>\n");
}

} // namespace

PrivateDBus::PrivateDBus()
{
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    // The folder is checked first, since an invalid temporary folder has no path to write into.
    if (!m_dir.isValid() || !file.open(QIODevice::WriteOnly)
        || !file.write(busConfiguration(m_dir.filePath(QStringLiteral("bus"))))) {
        m_error = QStringLiteral("cannot write the bus configuration into ") + m_dir.path();
        return;
    }
    // Closed before the start so the daemon reads the whole configuration.
    file.close();
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!m_daemon.waitForStarted(startTimeoutMs)) {
        m_error = QStringLiteral("dbus-daemon did not start: ") + m_daemon.errorString();
        return;
    }
    // Output may come in pieces: the loop waits until a whole line is buffered, each wait allowed
    // the full timeout.
    while (!m_daemon.canReadLine()) {
        if (!m_daemon.waitForReadyRead(startTimeoutMs)) {
            m_error = QStringLiteral("dbus-daemon gave no address: ") + QString::fromLocal8Bit(m_daemon.readAllStandardError());
            return;
        }
    }
    // Trimming drops the line's newline from the address.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

PrivateDBus::~PrivateDBus()
{
    // Nothing to stop when the start failed or the daemon has already ended.
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    // terminate sends SIGTERM; after 10 s without an end it is killed and waited for again.
    if (!m_daemon.waitForFinished(startTimeoutMs)) {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
}

} // namespace kestrin::testing
