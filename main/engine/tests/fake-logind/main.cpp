// fake-logind: owns org.freedesktop.login1 on the bus of DBUS_SYSTEM_BUS_ADDRESS.
// stdin:  "sleep" emits PrepareForSleep(true), "wake" PrepareForSleep(false); end of input quits.
// stdout: "ready" once the name is owned, "inhibit WHAT|WHO|WHY|MODE" for each Inhibit call,
//         "released" when a caller closes its inhibitor.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QSocketNotifier>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");

void report(const QString& line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Keeps the read end of an inhibitor's pipe and tells when the caller's end is closed.
class InhibitorWatch : public QObject {
public:
    InhibitorWatch(int readEnd, QObject* parent)
        : QObject(parent)
        , m_readEnd(readEnd)
        , m_notifier(readEnd, QSocketNotifier::Read, this)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &InhibitorWatch::onReadable);
    }
    ~InhibitorWatch() override { ::close(m_readEnd); }

private:
    void onReadable()
    {
        char byte;
        if (::read(m_readEnd, &byte, 1) > 0)
            return;
        m_notifier.setEnabled(false);
        report(QStringLiteral("released"));
        deleteLater();
    }

    int m_readEnd;
    QSocketNotifier m_notifier;
};

class Manager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why, const QString& mode)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            qFatal("fake-logind: no pipe");
        new InhibitorWatch(ends[0], this);
        report(QStringLiteral("inhibit %1|%2|%3|%4").arg(what, who, why, mode));
        // The reply carries a copy; ours goes now, so the caller's close is the last one.
        const QDBusUnixFileDescriptor callerEnd(ends[1]);
        ::close(ends[1]);
        return callerEnd;
    }
};

// Lines from stdin, without blocking the event loop.
class Commands : public QObject {
public:
    explicit Commands(QDBusConnection bus)
        : m_bus(bus)
        , m_notifier(STDIN_FILENO, QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, &Commands::onReadable);
    }

private:
    void onReadable()
    {
        char chunk[256];
        const ssize_t count = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (count <= 0) {
            QCoreApplication::quit();
            return;
        }
        m_pending.append(chunk, count);
        qsizetype end;
        while ((end = m_pending.indexOf('\n')) >= 0) {
            run(m_pending.left(end).trimmed());
            m_pending.remove(0, end + 1);
        }
    }

    void run(const QByteArray& command)
    {
        if (command != "sleep" && command != "wake") {
            report(QStringLiteral("unknown command ") + QString::fromUtf8(command));
            return;
        }
        QDBusMessage signal = QDBusMessage::createSignal(path, managerInterface, QStringLiteral("PrepareForSleep"));
        signal << (command == "sleep");
        m_bus.send(signal);
    }

    QDBusConnection m_bus;
    QSocketNotifier m_notifier;
    QByteArray m_pending;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::systemBus();
    Manager manager;
    if (!bus.isConnected() || !bus.registerObject(path, &manager, QDBusConnection::ExportAllSlots)
        || !bus.registerService(service)) {
        std::fprintf(stderr, "fake-logind: cannot serve %s: %s\n", qPrintable(service), qPrintable(bus.lastError().message()));
        return 1;
    }
    Commands commands(bus);
    report(QStringLiteral("ready"));
    return app.exec();
}

#include "main.moc"
