#include "XvfbDisplay.h"

#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <sys/prctl.h>

namespace kestrin::testing {

namespace {
constexpr auto DisplayVariable = "KESTRIN_TEST_DISPLAY";
}

PrivateXvfb::PrivateXvfb()
{
    qunsetenv(DisplayVariable);
    const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    if (server.isEmpty())
        return;
    // A test program killed by its time-out takes its server along.
    m_server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_server.setReadChannel(QProcess::StandardOutput);
    // Xvfb writes the display number it took to descriptor 1 once it accepts clients; it
    // writes its own notes to standard error.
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
        m_failure = QStringLiteral("Xvfb gave no display: %1 %2").arg(m_server.errorString(),
                                                                      QString::fromLocal8Bit(m_server.readAllStandardError()));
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
