/*
 * Tests run the kestrin-regsvr executable as a child process inside a TestEnvironment, then read
 * the machine and user registry hives to check what it wrote or removed. Each test passes a module
 * path to regsvr(), which returns the exit code and combined output. It then compares the subkeys
 * under Software\Classes and the Library value of each ProgID's registration key. Failure cases
 * are table-driven: each row picks a module and whether the machine hive is read-only, and expects
 * a nonzero exit, a matching message and no Software\Classes key.
 */
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "sdk/PluginInterfaces.h"
#include "sdk/host/ComponentCreation.h"
#include "sdk/host/ComponentRegistration.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace kestrin;
using registry::Root;

namespace {

// QCOMPARE checks these lists element by element, so this order must match the order subkeys()
// returns.
const QStringList FakeProgIds{"KestFake.CLookUp", "KestFake.Connection", "KestFake.Notification"};

QString fakeModule()
{
    // canonicalFilePath() returns an empty string when the file does not exist.
    return QFileInfo(QStringLiteral(KESTFAKE_MODULE)).canonicalFilePath();
}

struct Run {
    // Stays -1 when the tool does not exit normally, such as after a crash.
    int exitCode = -1;
    QString output;
};

Run regsvr(const QStringList& arguments)
{
    QProcess process;
    process.start(testing::TestEnvironment::binary("kestrin-regsvr"), arguments);
    process.waitForFinished();
    // Stdout and stderr are joined so message checks pass whichever stream the tool writes to.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())};
}

QString library(Root root, const QString& progId)
{
    return registry::RegGetValue(root, sdk::registrationKey(progId), sdk::LibraryValueName).toString();
}

} // namespace

class TestKestrinRegsvr : public QObject {
    Q_OBJECT
private slots:
    void registersIntoTheMachineHiveOnly()
    {
        testing::TestEnvironment env;
        const Run run = regsvr({fakeModule()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        QCOMPARE(registry::hive(Root::LocalMachine).subkeys("Software\\Classes"), FakeProgIds);
        for (const QString& progId : FakeProgIds)
            QCOMPARE(library(Root::LocalMachine, progId), fakeModule());
        // Registering into the machine hive must leave the user hive without a Software\Classes
        // key.
        QVERIFY(!registry::RegKeyExists(Root::CurrentUser, "Software\\Classes"));

        // A host now creates each class by its ProgID.
        QVERIFY(sdk::createComponent<sdk::IKestrinConnectionPlugin>("KestFake.Connection").ok());
        QVERIFY(sdk::createComponent<sdk::IKestrinNotificationPlugin>("KestFake.Notification").ok());
        QVERIFY(sdk::createComponent<sdk::IKestrinReversePlugin>("KestFake.CLookUp").ok());
    }

    void unregisterRemovesOnlyThatModulesClasses()
    {
        testing::TestEnvironment env;
        // This unrelated registration exists before the tool runs and must survive unregistering.
        registry::RegSetText(Root::LocalMachine, sdk::registrationKey("Other.Thing"), "Library", "/opt/other.so");
        QCOMPARE(regsvr({"-s", fakeModule()}).exitCode, 0);
        // A class another module has taken over since stays.
        registry::RegSetText(Root::LocalMachine, sdk::registrationKey("KestFake.CLookUp"), "Library", "/opt/new.so");

        const Run run = regsvr({"-u", fakeModule()});
        QVERIFY2(run.exitCode == 0, qPrintable(run.output));
        // KestFake.Connection and KestFake.Notification are gone, CLookUp stays because its
        // Library now names another file, and Other.Thing is untouched.
        QCOMPARE(registry::hive(Root::LocalMachine).subkeys("Software\\Classes"),
                 (QStringList{"KestFake.CLookUp", "Other.Thing"}));
        QCOMPARE(library(Root::LocalMachine, "KestFake.CLookUp"), QString("/opt/new.so"));
    }

    void failuresExitNonZeroWithAMessage_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<bool>("readOnlyHive");
        QTest::addColumn<QString>("message");
        // An empty module means the real fake module, so only the read-only hive can cause the
        // failure.
        QTest::newRow("read-only hive") << QString() << true << "cannot be written";
        QTest::newRow("not a module") << QString("text") << false << "not a loadable module";
        QTest::newRow("missing file") << QString("/nonexistent/x.so") << false << "does not exist";
    }

    void failuresExitNonZeroWithAMessage()
    {
        QFETCH(QString, module);
        QFETCH(bool, readOnlyHive);
        QFETCH(QString, message);
        testing::TestEnvironment env;
        QTemporaryDir files;
        if (module.isEmpty()) {
            module = fakeModule();
        } else if (module == "text") {
            // The "text" row is replaced by a temporary file holding plain text with a module-like
            // name.
            module = files.filePath("text.so");
            QFile file(module);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("hello\n");
        }
        if (readOnlyHive) {
            registry::hive(Root::LocalMachine).createKey("Software"); // the hive file exists
            qputenv("KESTRIN_MACHINE_HIVE_READONLY", "1");
        }
        const Run run = regsvr({module});
        QVERIFY(run.exitCode != 0);
        QVERIFY2(run.output.contains(message), qPrintable(run.output));
        // A failed run must leave no partial registration behind.
        QVERIFY(!registry::RegKeyExists(Root::LocalMachine, "Software\\Classes"));
    }
};

QTEST_GUILESS_MAIN(TestKestrinRegsvr)
#include "tst_kestrin_regsvr.moc"
