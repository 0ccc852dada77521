/*
 * Tests component creation from registry registrations, using a fake module whose state is
 * observed through its own control export. fakeControl opens the same canonical path the host
 * loads, so instance counts, the journal and scripted answers are shared with the host's copy, and
 * init resets them before every test. Each test builds a TestEnvironment, registers ProgIDs
 * against a library path and asks createComponent for an interface. The data-driven failure rows
 * vary the ProgID, path, hive and file, and check the error number and cause text.
 */
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "sdk/host/ComponentCreation.h"
#include "sdk/host/ComponentRegistration.h"
#include "sdk/PluginInterfaces.h"
#include "sdk/tests/fakeplugin/FakePluginControl.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

using namespace kestrin::sdk;
using kestrin::registry::Root;

namespace {

QString canonical(const char* path)
{
    // canonicalFilePath resolves symbolic links and "..", and gives an empty string for a missing
    // file. Registrations use it because the "path with .." row expects non-canonical paths to be
    // refused.
    return QFileInfo(QString::fromUtf8(path)).canonicalFilePath();
}

void registerClass(Root root, const QString& progId, const QString& library)
{
    // Registering just stores the library path under the ProgID's key in the chosen hive.
    kestrin::registry::RegSetText(root, registrationKey(progId), LibraryValueName, library);
}

// The control of the very module the host loads: dlopen of the same path gives the same copy.
fake::FakePluginControl& fakeControl()
{
    // The handle is never closed, and RTLD_NODELETE keeps the module loaded anyway, so the
    // returned reference stays valid across tests.
    void* module = ::dlopen(QFile::encodeName(canonical(KESTFAKE_MODULE)).constData(), RTLD_NOW | RTLD_NODELETE);
    Q_ASSERT(module);
    auto control = reinterpret_cast<fake::ControlFunction>(::dlsym(module, fake::ControlEntry));
    Q_ASSERT(control);
    return *control();
}

} // namespace

class TestComponentCreation : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_files;
    QString m_textFile;
    QString m_sharedModule;

private slots:
    void initTestCase()
    {
        QVERIFY(m_files.isValid());
        // A file named like a library but holding text. It is owner read/write only, so the "not
        // loadable" row meets a file nobody else can write.
        m_textFile = m_files.filePath("notamodule.so");
        QFile text(m_textFile);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a library\n");
        text.close();
        QFile::setPermissions(m_textFile, QFile::ReadOwner | QFile::WriteOwner);
        // A real module that others may overwrite.
        m_sharedModule = QDir(m_files.path()).filePath("shared");
        QDir().mkpath(m_sharedModule);
        // As QFileDevice flags, 0x7777 grants read, write and execute to owner, user, group and
        // others, so the module copied below sits in a directory anyone may write.
        QFile::setPermissions(m_sharedModule, QFileDevice::Permissions(0x7777));
        m_sharedModule += "/KestFake.so";
        QVERIFY(QFile::copy(canonical(KESTFAKE_MODULE), m_sharedModule));
    }

    // Each test starts with default answers, no failures and an empty journal.
    void init() { fakeControl().reset(); }

    void eachCreationGivesANewObject()
    {
        kestrin::testing::TestEnvironment env;
        registerClass(Root::LocalMachine, "KestFake.Connection", canonical(KESTFAKE_MODULE));
        auto first = createComponent<IKestrinConnectionPlugin>("KestFake.Connection");
        // The lower-case spelling must resolve to the same class.
        auto second = createComponent<IKestrinConnectionPlugin>("kestfake.connection");
        QVERIFY2(first.ok(), qPrintable(first.error().description));
        QVERIFY(second.ok());
        QVERIFY(first.value().get() != second.value().get());
        QCOMPARE(fakeControl().liveInstances(), 2);
        QCOMPARE(first.value()->Connect().value(), true);
        // Both creations are journalled before the Connect call, in call order.
        QCOMPARE(fakeControl().journal(),
                 (QStringList{"Connection.create()", "Connection.create()", "Connection.Connect()"}));

        // Released through the interface: the module's own destructor runs.
        first.value().reset();
        // Both releases must run the module destructor, taking the count from 2 to 0. The next
        // creation must again give 1.
        second.value().reset();
        QCOMPARE(fakeControl().liveInstances(), 0);
        auto again = createComponent<IKestrinConnectionPlugin>("KestFake.Connection");
        QVERIFY(again.ok());
        QCOMPARE(fakeControl().liveInstances(), 1);
    }

    void everyClassOfTheModule()
    {
        kestrin::testing::TestEnvironment env;
        registerClass(Root::LocalMachine, "KestFake.Notification", canonical(KESTFAKE_MODULE));
        registerClass(Root::LocalMachine, "KestFake.CLookUp", canonical(KESTFAKE_MODULE));
        auto notification = createComponent<IKestrinNotificationPlugin>("KestFake.Notification");
        auto lookUp = createComponent<IKestrinReversePlugin>("KestFake.CLookUp");
        QVERIFY(notification.ok() && lookUp.ok());
        fakeControl().setAnswer("Notification.IncomingCall.CallActions", "Call back|Mail");
        QString actions;
        QVERIFY(notification.value()->IncomingCall(12, actions).value());
        QCOMPARE(actions, QString("Call back|Mail"));
        // This is the fake's default answer, since no CountryCode answer was set after reset.
        QCOMPARE(lookUp.value()->CountryCode().value(), qint16(49));
    }

    void throwingMemberAnswersAnError()
    {
        kestrin::testing::TestEnvironment env;
        registerClass(Root::LocalMachine, "KestFake.Connection", canonical(KESTFAKE_MODULE));
        auto plugin = createComponent<IKestrinConnectionPlugin>("KestFake.Connection");
        QVERIFY(plugin.ok());
        // The error is scripted with an empty third field, and the result must carry the ProgID
        // there instead.
        fakeControl().failWith("Connection.Connect", {-1, "Server unreachable", ""});
        const PluginResult<bool> connected = plugin.value()->Connect();
        QCOMPARE(connected.error(), (PluginError{-1, "Server unreachable", "KestFake.Connection"}));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("progId");
        QTest::addColumn<QString>("library");
        QTest::addColumn<bool>("userHiveOnly");
        QTest::addColumn<QString>("requested");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("cause");
        const QString fake = canonical(KESTFAKE_MODULE);
        // Only LocalMachine registrations are read, so the same entry under CurrentUser counts as
        // not registered.
        QTest::newRow("registered in the user hive only") << "KestFake.Connection" << fake << true << "Connection"
                                                          << 429 << "not registered";
        QTest::newRow("not a ProgID") << "Kest\\Fake" << fake << false << "Connection" << 429 << "not a ProgID";
        QTest::newRow("relative path") << "KestFake.Connection" << "KestFake.so" << false << "Connection" << 429
                                       << "not absolute";
        QTest::newRow("missing file") << "KestFake.Connection" << "/nonexistent/KestFake.so" << false << "Connection"
                                      << 429 << "missing";
        QTest::newRow("path with ..") << "KestFake.Connection" << QFileInfo(fake).absolutePath() + "/../modules/KestFake.so"
                                      << false << "Connection" << 429 << "not canonical";
        // An empty library selects the copy in the world-writable directory, and "text" selects
        // the text file; failures swaps both in.
        QTest::newRow("writable by others") << "KestFake.Connection" << QString() << false << "Connection" << 429
                                            << "writable by others";
        QTest::newRow("not loadable") << "KestFake.Connection" << QString("text") << false << "Connection" << 429
                                      << "not loadable";
        QTest::newRow("no entry point") << "KestFake.Connection" << canonical(KESTRIN_SDK_LIBRARY) << false
                                        << "Connection" << 429 << "no entry point";
        QTest::newRow("unknown class") << "KestFake.Nothing" << fake << false << "Connection" << 429
                                       << "class unknown";
        // This is the only row answered with 430: the class exists but does not offer the
        // connection interface.
        QTest::newRow("wrong interface") << "KestFake.CLookUp" << fake << false << "Connection" << 430
                                         << "not supported";
        // Relies on the creation failure scripted in failures, whose description must appear in
        // the cause.
        QTest::newRow("throwing creation") << "KestFake.Connection" << fake << false << "Connection" << 429
                                           << "creation failed: cannot start";
    }

    void failures()
    {
        QFETCH(QString, progId);
        QFETCH(QString, library);
        QFETCH(bool, userHiveOnly);
        QFETCH(int, number);
        QFETCH(QString, cause);
        kestrin::testing::TestEnvironment env;
        if (library.isEmpty())
            library = m_sharedModule;
        else if (library == "text")
            library = m_textFile;
        if (progId.contains('\\'))
            registerClass(Root::LocalMachine, "Kest", library); // the key "Kest\Fake" must never be read
        registerClass(userHiveOnly ? Root::CurrentUser : Root::LocalMachine, progId, library);
        // Scripted for every row, but only rows that get as far as creating an object meet it.
        // Even then the number is 429, not 5.
        fakeControl().failWith("Connection.create", {5, "cannot start", ""});

        const auto created = createComponent<IKestrinConnectionPlugin>(progId);
        QVERIFY(!created.ok());
        QCOMPARE(created.error().number, number);
        QVERIFY2(created.error().description.contains(cause), qPrintable(created.error().description));
        // Every error description must name the requested ProgID in double quotes.
        QVERIFY(created.error().description.contains('"' + progId + '"'));
        // No object may be left alive after a failed creation.
        QCOMPARE(fakeControl().liveInstances(), 0);
    }

    void moduleExportsOnlyItsEntryPoints()
    {
        QProcess nm;
        // -D lists dynamic symbols and --defined-only drops imported ones. Each defined symbol
        // prints as address, type and name.
        nm.start("nm", {"-D", "--defined-only", canonical(KESTFAKE_MODULE)});
        if (!nm.waitForFinished() || nm.exitCode() != 0)
            QSKIP("nm is not available");
        QStringList symbols;
        for (const QByteArray& line : nm.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // Lines with any other field count, including the empty last line, are skipped.
            if (fields.size() == 3)
                symbols.append(QString::fromLatin1(fields[2]));
        }
        symbols.sort();
        // Exactly these five exports are allowed, so any extra exported symbol fails the test.
        QCOMPARE(symbols, (QStringList{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                       "DllUnregisterServer", "KestFakeControl"}));
    }
};

QTEST_GUILESS_MAIN(TestComponentCreation)
#include "tst_component_creation.moc"
