#include "common/DisplayProbe.h"

#include "common/testsupport/RunDisplay.h"
#include "common/testsupport/XvfbDisplay.h"

#include <QLocalServer>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrin;

namespace {

// The place and name of a compositor's socket, as WAYLAND_DISPLAY and XDG_RUNTIME_DIR give them.
constexpr auto SocketName = "wayland-test";

} // namespace

// Whether a display the environment names counts as one that opens: the private X server of this
// test, its numbers that nobody serves, hosts that refuse or never answer, and a compositor's
// socket, which counts only where Qt has its Wayland platform plug-in.
class DisplayProbeTest : public QObject {
    Q_OBJECT

private slots:
    void namedDisplayOpens_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<bool>("qtWayland"); // Qt has its Wayland platform plug-in
        QTest::addColumn<bool>("opens");
        const QString x = testing::xvfbDisplay();
        QTest::newRow("the test display") << x << "" << false << true;
        QTest::newRow("the test display's first screen") << x + ".0" << "" << false << true;
        QTest::newRow("the test display by its socket") << "unix" + x << "" << false << true;
        QTest::newRow("nothing named") << "" << "" << false << false;
        QTest::newRow("a display nobody serves") << ":77" << "" << false << false;
        QTest::newRow("a host's display nobody serves") << "127.0.0.1:77" << "" << false << false;
        QTest::newRow("a host that never answers") << "never-answers" << "" << false << false;
        QTest::newRow("a compositor in the runtime folder") << "" << SocketName << true << true;
        QTest::newRow("a compositor by its path") << "" << "path" << true << true;
        QTest::newRow("a compositor gone") << "" << "wayland-gone" << true << false;
        QTest::newRow("an X server gone, a compositor there") << ":77" << SocketName << true << true;
        QTest::newRow("a compositor Qt has no plug-in for") << "" << SocketName << false << false;
        QTest::newRow("an X server gone, a compositor Qt has no plug-in for") << ":77" << SocketName << false << false;
    }
    void namedDisplayOpens()
    {
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(bool, qtWayland);
        QFETCH(bool, opens);
        if (opens && wayland.isEmpty() && testing::xvfbDisplay().isEmpty())
            QSKIP(testing::NoDisplayReason);
        if (!qtWayland && !wayland.isEmpty() && waylandPlatformInstalled(QProcessEnvironment()))
            QSKIP(testing::QtWaylandReason);

        QTemporaryDir runtimeFolder;
        QLocalServer compositor;
        QVERIFY(compositor.listen(runtimeFolder.filePath(SocketName)));
        // A host that takes the connection but never speaks X: the wait ends at the bound.
        QTcpServer silentHost;
        if (display == u"never-answers") {
            for (quint16 number = 100; number < 200 && !silentHost.isListening(); ++number) {
                if (silentHost.listen(QHostAddress::LocalHost, 6000 + number))
                    display = QStringLiteral("127.0.0.1:%1").arg(number);
            }
            QVERIFY(silentHost.isListening());
        }
        if (wayland == u"path")
            wayland = runtimeFolder.filePath(SocketName);

        QProcessEnvironment environment;
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeFolder.path());
        if (!display.isEmpty())
            environment.insert(QStringLiteral("DISPLAY"), display);
        if (!wayland.isEmpty())
            environment.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);
        if (qtWayland)
            environment.insert(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"), QStringLiteral(FAKE_WAYLAND_PLATFORM_FOLDER));
        QCOMPARE(kestrin::namedDisplayOpens(environment), opens);
    }
};

KESTRIN_XVFB_TEST_MAIN(DisplayProbeTest)
#include "tst_displayprobesmoke.moc"
