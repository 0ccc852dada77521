/*
 * Tests starting the contact manager as a separate program: when it is missing, in a record-only
 * mode, and in a real start whose process outlives the launcher. A shell script under the
 * program's name writes its arguments one per line and waits for a stop file. This lets the tests
 * read exactly what it got and decide when it ends. start returns a nonzero run number, or 0 when
 * nothing started.
 */
#include "main/engine/ContactManagerLauncher.h"

#include "common/testsupport/TestEnvironment.h"

#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include <signal.h>

using namespace kestrin;

namespace {

// A contact manager that writes its arguments one per line to "arguments" beside itself, then
// runs until a file "stop" appears there and leaves "ended" behind.
bool writeStubProgram(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The list goes to arguments.tmp and is then renamed, so a test polling for arguments never
    // reads half a list.
    file.write("#!/bin/sh\n"
               "dir=$(dirname \"$0\")\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$dir/arguments.tmp\"\n"
               "mv \"$dir/arguments.tmp\" \"$dir/arguments\"\n"
               "while [ ! -e \"$dir/stop\" ]; do sleep 0.05; done\n"
               "touch \"$dir/ended\"\n");
    file.close();
    // The execute bit lets the system run the file through its #! line. The helper fails when the
    // permissions cannot be set.
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // Every line ends in a newline, so split leaves an empty string at the end. For example,
    // a\nb\n splits into a, b and an empty string; dropping the last leaves a and b.
    lines.removeLast();
    return lines;
}

// These hold quotes, markup, a double blank, a semicolon and a $( ) sequence. Each must arrive as
// one unchanged argument; if a shell read them, the sequence would create the file injected.
const QStringList CallerArguments = {"/command=new", "/number=0301234", "/name=Ann \"Bo\" <b>&amp; O'Brien",
                                     "/extra=two  spaces; $(touch injected)"};

} // namespace

class ContactManagerLauncherTest : public QObject {
    Q_OBJECT

private slots:
    void missingProgramNamesTheFolderSearched();
    void recordedRunEndsOnce();
    void realProgramGetsEachArgumentAndOutlivesTheLauncher();
};

// The folder defaults to the application's directory. A missing program gives run 0, exactly one
// message naming the program and the folder searched, and no recorded launch.
void ContactManagerLauncherTest::missingProgramNamesTheFolderSearched()
{
    testing::TestEnvironment env;
    ContactManagerLauncher launcher;
    QCOMPARE(launcher.folder(), QCoreApplication::applicationDirPath());
    launcher.setFolder(env.path("bin"));
    QCOMPARE(launcher.start({"/command=open", "/guid=7"}), 0u);
    QCOMPARE(env.boxes().texts().size(), 1);
    QVERIFY2(env.boxes().texts()[0].contains("Unable to find \"KestrinContactManager\" in \"" + env.path("bin") + "\""),
             qPrintable(env.boxes().texts()[0]));
    QVERIFY(launcher.launches().isEmpty());
}

void ContactManagerLauncherTest::recordedRunEndsOnce()
{
    testing::TestEnvironment env;
    QVERIFY(writeStubProgram(env.path("KestrinContactManager")));
    ContactManagerLauncher launcher;
    launcher.setFolder(env.root());
    launcher.recordOnly();
    QSignalSpy finished(&launcher, &ContactManagerLauncher::finished);

    // In record-only mode start returns a run and records the program and its arguments. The
    // script never runs, as the absent arguments file shows.
    const quint64 run = launcher.start(CallerArguments);
    QVERIFY(run != 0);
    QCOMPARE(launcher.launches().size(), 1);
    QCOMPARE(launcher.launches()[0].program, env.path("KestrinContactManager"));
    QCOMPARE(launcher.launches()[0].arguments, CallerArguments);
    QVERIFY(!QFile::exists(env.path("arguments")));
    QVERIFY(launcher.isRunning(run));

    // Ending a recorded run twice emits finished only once, carrying the run number.
    launcher.endRecordedRun(run);
    launcher.endRecordedRun(run);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toULongLong(), run);
    QVERIFY(!launcher.isRunning(run));
    QVERIFY(env.boxes().requests.isEmpty());
}

void ContactManagerLauncherTest::realProgramGetsEachArgumentAndOutlivesTheLauncher()
{
    testing::TestEnvironment env;
    QVERIFY(writeStubProgram(env.path("KestrinContactManager")));
    auto launcher = std::make_unique<ContactManagerLauncher>();
    launcher->setFolder(env.root());
    QSignalSpy finished(launcher.get(), &ContactManagerLauncher::finished);

    const quint64 run = launcher->start(CallerArguments);
    QVERIFY(run != 0);
    // The script runs on its own, so the file is polled for up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(linesOf(env.path("arguments")), CallerArguments, 20000);
    QVERIFY(!QFile::exists(env.path("injected")));
    const qint64 processId = launcher->launches()[0].processId;
    QVERIFY(processId > 0);
    QVERIFY(finished.isEmpty());

    // The program ends: the contact manager goes on until its user is done.
    launcher.reset();
    // Signal 0 delivers nothing and only checks that the process exists. A result of 0 means the
    // contact manager lives on after its launcher is destroyed.
    QCOMPARE(::kill(pid_t(processId), 0), 0);
    QFile stop(env.path("stop"));
    QVERIFY(stop.open(QIODevice::WriteOnly));
    stop.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(env.path("ended")), 20000);

    // A run that ends while watched is announced.
    QVERIFY(QFile::remove(env.path("arguments")));
    ContactManagerLauncher watching;
    watching.setFolder(env.root());
    QSignalSpy ended(&watching, &ContactManagerLauncher::finished);
    const quint64 second = watching.start({"/command=open", "/guid=7"});
    QVERIFY(ended.wait(20000));
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].toULongLong(), second);
    QCOMPARE(linesOf(env.path("arguments")), QStringList({"/command=open", "/guid=7"}));
    QVERIFY(!watching.isRunning(second));
}

QTEST_GUILESS_MAIN(ContactManagerLauncherTest)
#include "tst_contactmanagerlauncher.moc"
