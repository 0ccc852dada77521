/*
 * Tests ProgramStartup::Main: how the Debug and Log machine settings set debug mode and the
 * protocol file, which start-up lines get written, which language database and column are opened,
 * how a language failure or a running copy ends the start with one message box and no windows, and
 * how the kernel's lock table is searched for the instance lock file. FakeServices replaces the
 * start-up services, recording the language requested and counting window loads. The same
 * executable, started with --hold-instance-lock, plays the running copy that holds the instance
 * lock.
 */
#include "main/engine/ProgramStartup.h"

#include "common/Component.h"
#include "common/FileSystem.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/SingleInstance.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QtTest>

#include <cstdio>

using namespace kestrin;

namespace {

// Start-up services that record what the start-up asked of them.
struct FakeServices {
    bool defaultLanguageWorks = true;
    bool languageWorks = true;
    int windowsLoaded = 0;
    QString languagePath;
    QString languageColumn;

    // The callbacks are, in order, the default language init, the user language init given
    // database path and column, and the window load; a false return from a language callback makes
    // Main fail before any window loads.
    StartupServices services()
    {
        return {
            [this] { return defaultLanguageWorks; },
            [this](const QString& path, const QString& column) {
                languagePath = path;
                languageColumn = column;
                return languageWorks;
            },
            [this] {
                ++windowsLoaded;
                return true;
            },
        };
    }
};

QStringList logLines()
{
    QFile file(GetLogfilename());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Log lines end in CRLF, so the split leaves one empty entry after the last line, which is
    // dropped.
    QStringList lines = QString::fromUtf8(file.readAll()).split("\r\n");
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class ProgramStartupTest : public QObject {
    Q_OBJECT

private slots:
    void init() { component().selfConfirmingErrorBox = true; }
    void debugSwitch_data();
    void debugSwitch();
    void oldLogIsRemovedWhenLoggingIsOff();
    void writesTheStartupLines();
    void opensTheUserLanguage();
    void languageFailureEndsTheStart_data();
    void languageFailureEndsTheStart();
    void secondInstanceIsRefused();
    void lockTableMatchesDeviceAndInode_data();
    void lockTableMatchesDeviceAndInode();
};

void ProgramStartupTest::debugSwitch_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("text 1") << QVariant("1") << true;
    QTest::newRow("dword 1") << QVariant(qint32(1)) << true;
    QTest::newRow("text 0") << QVariant("0") << false;
    QTest::newRow("text 2") << QVariant("2") << false;
    QTest::newRow("word") << QVariant("abc") << false;
    QTest::newRow("missing") << QVariant() << false;
}

void ProgramStartupTest::debugSwitch()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, on);
    testing::TestEnvironment env;
    // A DWORD is written to the registry directly, since SaveMachineSetting only stores the text
    // form; an invalid QVariant leaves Debug unset.
    if (stored.typeId() == QMetaType::Int)
        registry::RegSetValue(registry::Root::LocalMachine, sectionKeyPath(""), "Debug", stored, registry::RegDword);
    else if (stored.isValid())
        SaveMachineSetting("", "Debug", stored.toString());

    FakeServices fake;
    // Only text "1" and DWORD 1 turn debug mode on; debug mode alone makes the log file exist, and
    // logMode stays off because Log is unset.
    QVERIFY(ProgramStartup(fake.services(), "/opt/kestrin/bin/Kestrin", {}).Main());
    QCOMPARE(component().debugMode, on);
    QCOMPARE(component().logMode, false);
    QCOMPARE(FileExists(GetLogfilename()), on);
}

void ProgramStartupTest::oldLogIsRemovedWhenLoggingIsOff()
{
    testing::TestEnvironment env;
    component().logMode = true;
    // A log from an earlier run exists before Main starts; with Log unset, Main deletes it.
    LogToProtocolFile("a line of an earlier run");
    QVERIFY(QFile::exists(GetLogfilename()));

    FakeServices fake;
    QVERIFY(ProgramStartup(fake.services(), "/opt/kestrin/bin/Kestrin", {}).Main());
    QVERIFY(!QFile::exists(GetLogfilename()));
}

void ProgramStartupTest::writesTheStartupLines()
{
    testing::TestEnvironment env;
    SaveMachineSetting("", "Log", "1");
    component().logMode = true;
    LogToProtocolFile("a line of an earlier run");

    FakeServices fake;
    // With Log set, Main starts a fresh log: the earlier run's line is gone and exactly five
    // start-up lines remain. The Command line is the program path followed directly by the
    // arguments, with no separator between them.
    QVERIFY(ProgramStartup(fake.services(), "/opt/kestrin/bin/Kestrin", {"/autostart"}).Main());

    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 5);
    QVERIFY2(lines[0].contains(": Program started: "), qPrintable(lines[0]));
    QVERIFY2(lines[1].endsWith(": Command: /opt/kestrin/bin/Kestrin/autostart"), qPrintable(lines[1]));
    QVERIFY2(lines[2].endsWith(": Version: " KESTRIN_VERSION), qPrintable(lines[2]));
    QVERIFY2(lines[3].endsWith(": Installed Version: "), qPrintable(lines[3]));
    QVERIFY2(lines[4].endsWith(": Debug-Mode: OFF"), qPrintable(lines[4]));
}

void ProgramStartupTest::opensTheUserLanguage()
{
    testing::TestEnvironment env;
    FakeServices fake;
    QVERIFY(ProgramStartup(fake.services(), "Kestrin", {}).Main());
    // Without settings the database is langdata.db inside InstallDir() and the column is Native.
    QCOMPARE(fake.languagePath, InstallDir() + "langdata.db");
    QCOMPARE(fake.languageColumn, QString("Native"));

    // A second start in this process would meet its own lock: use a fresh runtime folder.
    testing::TestEnvironment second;
    SaveUserSetting("", "LanguageColumn", "German");
    SaveMachineSetting("", "InstallDir", "/opt/kestrin/share");
    // A stored InstallDir gets a slash before langdata.db, and LanguageColumn names the column.
    QVERIFY(ProgramStartup(fake.services(), "Kestrin", {}).Main());
    QCOMPARE(fake.languagePath, QString("/opt/kestrin/share/langdata.db"));
    QCOMPARE(fake.languageColumn, QString("German"));
}

void ProgramStartupTest::languageFailureEndsTheStart_data()
{
    QTest::addColumn<bool>("defaultWorks");
    QTest::addColumn<QString>("message");
    QTest::newRow("default language") << false << "Unable to init default language";
    QTest::newRow("user language") << true << "Unable to init language";
}

void ProgramStartupTest::languageFailureEndsTheStart()
{
    QFETCH(bool, defaultWorks);
    QFETCH(QString, message);
    testing::TestEnvironment env;
    FakeServices fake;
    fake.defaultLanguageWorks = defaultWorks;
    fake.languageWorks = false;

    // In the first row the user language would fail too, yet the single box carries only the
    // default-language message, with a 10000 ms timeout and the information style.
    QVERIFY(!ProgramStartup(fake.services(), "Kestrin", {}).Main());
    QCOMPARE(fake.windowsLoaded, 0);
    QCOMPARE(env.boxes().requests.size(), 1);
    const MessageBoxRequest& box = env.boxes().requests.first();
    QVERIFY2(box.text.startsWith(message), qPrintable(box.text));
    QCOMPARE(box.timeoutMs, 10000);
    QVERIFY(box.style & vbInformation);
}

void ProgramStartupTest::secondInstanceIsRefused()
{
    testing::TestEnvironment env;
    SaveMachineSetting("", "Log", "1");
    QProcess holder;
    holder.start(QCoreApplication::applicationFilePath(), {"--hold-instance-lock"});
    // Waiting for "locked" makes sure the child holds the lock before the refused start runs.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readAll(), QByteArray("locked\n"));
    QVERIFY(singleInstanceLockHeld());
    component().logMode = true;
    LogToProtocolFile("a line of the running copy");

    FakeServices fake;
    // The refused start appends its five start-up lines after the running copy's line instead of
    // replacing the log, which gives 6 lines.
    QVERIFY(!ProgramStartup(fake.services(), "Kestrin", {}).Main());
    QCOMPARE(fake.windowsLoaded, 0);
    QCOMPARE(env.boxes().requests.size(), 1);
    QCOMPARE(env.boxes().requests.first().text,
             QString("Kestrin or Kestrin Setup Wizard already running. Please close both before starting this "
                     "application."));
    QCOMPARE(env.boxes().requests.first().style, int(vbOKOnly));
    // The running copy's log stays; the refused copy's start-up lines follow it.
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 6);
    QVERIFY2(lines[0].endsWith(": a line of the running copy"), qPrintable(lines[0]));
    QVERIFY2(lines[1].contains(": Program started: "), qPrintable(lines[1]));

    // The kernel drops a killed holder's lock: no stale lock blocks the next start.
    holder.kill();
    // After the holder ends, the next start succeeds and loads one window.
    QVERIFY(holder.waitForFinished(10000));
    QVERIFY(!singleInstanceLockHeld());
    QVERIFY(ProgramStartup(fake.services(), "Kestrin", {}).Main());
    QCOMPARE(fake.windowsLoaded, 1);
}

void ProgramStartupTest::lockTableMatchesDeviceAndInode_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<bool>("listed");

    // The lock file is inode 1234 on device 0:45.
    const QByteArray other = "1: POSIX  ADVISORY  WRITE 17 08:01:99 0 EOF\n";
    // Lines in the /proc/locks form: the device is hex major:minor, so 0:45 appears as 00:2d,
    // followed by the inode. A lock counts whether it is held or only waited for (marked ->).
    QTest::newRow("held") << other + "2: FLOCK  ADVISORY  WRITE 4242 00:2d:1234 0 EOF\n" << true;
    QTest::newRow("a request waiting for it") << QByteArray("2: -> FLOCK  ADVISORY  WRITE 4243 00:2d:1234 0 EOF\n")
                                              << true;
    QTest::newRow("same inode on another device") << other + "2: FLOCK  ADVISORY  WRITE 4242 08:01:1234 0 EOF\n"
                                                  << false;
    // The inode must match as a whole field: 12345 is not 1234.
    QTest::newRow("longer inode") << QByteArray("2: FLOCK  ADVISORY  WRITE 4242 00:2d:12345 0 EOF\n") << false;
    QTest::newRow("empty table") << QByteArray() << false;
}

void ProgramStartupTest::lockTableMatchesDeviceAndInode()
{
    QFETCH(QByteArray, table);
    // Arguments are the table, the device's major and minor numbers, and the inode.
    QTEST(lockTableListsFile(table, 0, 45, 1234), "listed");
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // As a child process: another copy of the program that holds the instance lock.
    if (app.arguments().contains("--hold-instance-lock")) {
        // Exits with 1 without printing, so the parent's wait for "locked" fails; once locked, the
        // child runs its event loop until it is killed.
        if (acquireSingleInstanceLock() != InstanceLock::Acquired)
            return 1;
        std::fputs("locked\n", stdout);
        std::fflush(stdout);
        return app.exec();
    }
    ProgramStartupTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_programstartup.moc"
