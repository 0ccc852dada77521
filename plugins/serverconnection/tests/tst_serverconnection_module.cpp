/*
 * Loads the server connection module the way a host does. The test writes the built library's path
 * under the ProgID's registration key in the machine registry, then creates the plugin through the
 * SDK by that ProgID. It then drives the plugin against the fixture's local server: Init, Connect,
 * one incoming call, then Disconnect. Last, it checks that the module writes its protocol log in a
 * state folder under its own name.
 */
#include "ServerConnectionFixture.h"

#include "platform/registry/Registry.h"
#include "sdk/host/ComponentCreation.h"
#include "sdk/host/ComponentRegistration.h"

#include <QFileInfo>
#include <QtTest>

using namespace kestrin;
using namespace kestrin::testing;

// The module as a host loads it: by ProgID, with its own copy of the foundation.
class TestServerConnectionModule : public QObject {
    Q_OBJECT
private slots:
    void hostCreatesAndConnectsIt();
};

void TestServerConnectionModule::hostCreatesAndConnectsIt()
{
    LinkFixture f;
    SaveMachineSetting({}, "Debug", "1");
    // The canonical path of the built module is stored as the library value, so createComponent
    // can find and load it for ProgId.
    registry::RegSetText(registry::Root::LocalMachine, sdk::registrationKey(serverconnection::ProgId),
                         sdk::LibraryValueName, QFileInfo(KESTCONNECTIONTAPISERVER_MODULE).canonicalFilePath());
    auto created = sdk::createComponent<sdk::IKestrinConnectionPlugin>(serverconnection::ProgId);
    QVERIFY2(created.ok(), qPrintable(created.error().description));
    // The plugin is moved out of the result, so the unique_ptr owns it for the rest of the test.
    const std::unique_ptr<sdk::IKestrinConnectionPlugin> plugin = std::move(created).value();

    QVERIFY(plugin->HasSettings().value());
    QVERIFY(plugin->Init(&f.events).value());
    QVERIFY(plugin->Connect().value());
    QVERIFY(plugin->IsConnected().value());
    f.server.send(wire::encodeMessage("incomingcall", {"7", "0301234", "5551", "", "Anna", "1", "Extra"}));
    // The wait for a second event covers the time the call message needs to arrive, because
    // "connected" comes first.
    QVERIFY(QTest::qWaitFor([&] { return f.sink.events.size() > 1; }, 30000));
    // The event string puts the caller name fifth and the called number after an empty slot, so
    // the plugin reorders the fields it was sent.
    QCOMPARE(f.sink.events, (QStringList{"connected", "incoming/7/0301234/Anna//5551/"}));
    QVERIFY(f.host.log.contains("Connected to 127.0.0.1"));
    QVERIFY(plugin->CanReject().value());
    QCOMPARE(plugin->CallerExtra().value(), "Extra");
    // Disconnect answers false here, yet the link ends, as IsConnected shows next.
    QCOMPARE(plugin->Disconnect().value(), false);
    QVERIFY(!plugin->IsConnected().value());

    // The module logs under its own name.
    QFile log(f.env.path("state/KestConnectionTapiServer/protocol.log"));
    // The log is opened read-only from the test environment's path, so it must exist once the
    // calls above are done.
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("KestConnectionTapiServer.Connection.Connect()"));
}

QTEST_MAIN(TestServerConnectionModule)
#include "tst_serverconnection_module.moc"
