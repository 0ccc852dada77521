#include "XvfbDisplay.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace kestrin::testing {

namespace {

constexpr auto DisplayVariable = "KESTRIN_TEST_DISPLAY";

// The X server, named in KESTRIN_TEST_DISPLAY while it lives.
class PrivateXvfb {
public:
    PrivateXvfb();
    ~PrivateXvfb();
    Q_DISABLE_COPY_MOVE(PrivateXvfb)

    // Why Xvfb, though installed, gave no display; "" when it runs or is not installed.
    QString failure() const { return m_failure; }

private:
    QTemporaryDir m_logFolder;
    QProcess m_server;
    QString m_failure;
};

PrivateXvfb::PrivateXvfb()
{
    qunsetenv(DisplayVariable);
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (server.isEmpty())
        return;
    // A test program killed by its time-out takes its server along.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    // Xvfb writes the display number it took to descriptor 1 once it accepts clients. Its notes
    // (a keymap's warnings for each client) go to a file: a pipe nobody reads while the test
    // waits for a program would stop the server once full.
    m_server.setReadChannel(QProcess::StandardOutput);
    const QString log = m_logFolder.filePath(QStringLiteral("xvfb.log"));
    m_server.setStandardErrorFile(log);
    m_server.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                            QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-noreset")});
    QByteArray number;
    const QDeadlineTimer deadline(DisplayWaitMs);
    while (!number.contains('\n') && m_server.waitForReadyRead(int(deadline.remainingTime())))
        number += m_server.readAllStandardOutput();
    bool isNumber = false;
    number.trimmed().toUInt(&isNumber);
    if (!number.contains('\n') || !isNumber) {
        QFile notes(log);
        m_failure = QStringLiteral("Xvfb gave no display: %1 %2")
                        .arg(m_server.errorString(),
                             notes.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(notes.read(4096)) : QString());
        return;
    }
    qputenv(DisplayVariable, ':' + number.trimmed());
}

PrivateXvfb::~PrivateXvfb()
{
    qunsetenv(DisplayVariable);
    if (m_server.state() == QProcess::NotRunning)
        return;
    m_server.terminate();
    if (!m_server.waitForFinished(DisplayWaitMs)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

} // namespace

int execOnPrivateXvfb(QObject& test, int argc, char* argv[])
{
    const PrivateXvfb display;
    if (!display.failure().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(display.failure()));
        return 1;
    }
    return QTest::qExec(&test, argc, argv);
}

} // namespace kestrin::testing
