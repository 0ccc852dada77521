#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace kestrin::testing {

// A bus daemon of the test's own, stopped on destruction. Any connection may own any name on
// it, so a test can stand in for a system service or serve the session bus.
class PrivateDBus {
public:
    PrivateDBus();
    ~PrivateDBus();
    PrivateDBus(const PrivateDBus&) = delete;
    PrivateDBus& operator=(const PrivateDBus&) = delete;

    bool isRunning() const { return !m_address.isEmpty(); }
    // The bus address for QDBusConnection::connectToBus or DBUS_*_BUS_ADDRESS.
    QString address() const { return m_address; }
    // Why the daemon did not start.
    QString errorString() const { return m_error; }

private:
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    QString m_error;
};

} // namespace kestrin::testing
