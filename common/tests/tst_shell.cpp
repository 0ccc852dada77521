/*
 * Checks ShellOpen, OpenWebPage, OpenSupportPage and ShellAndWait. init installs a
 * RecordingShellOpener through setShellOpener, so each open request is recorded and its outcome
 * field decides the answer; cleanup removes the opener before dropping the TestEnvironment.
 * Failures show one message box, recorded in the environment's boxes(), and the tests compare its
 * text, style and title. The ShellAndWait tests run a real sh process to check event flow while
 * waiting, argument passing and the error raised for a missing program.
 */
#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/MessageBox.h"
#include "common/Shell.h"
#include "common/testsupport/TestEnvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <QtTest>

using namespace kestrin;

class ShellTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void shellOpen_data();
    void shellOpen();
    void openWebPageOpensOnlyWebAddresses_data();
    void openWebPageOpensOnlyWebAddresses();
    void supportPageIsOnTheMakersSite();
    void shellAndWaitKeepsEventsFlowing();
    void shellAndWaitPassesArgumentsUntouched();
    void shellAndWaitRaisesWhenTheProgramIsMissing();

private:
    // Recreated in init and reset in cleanup, so each test gets its own root folder and box log.
    std::unique_ptr<testing::TestEnvironment> m_env;
    // Shared with the code under test through setShellOpener; the test inspects its requests
    // afterwards.
    std::shared_ptr<RecordingShellOpener> m_opener;
};

void ShellTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_opener = std::make_shared<RecordingShellOpener>();
    setShellOpener(m_opener);
}

void ShellTest::cleanup()
{
    // The opener is unset before the environment is dropped, so the next test starts without this
    // one's opener.
    setShellOpener(nullptr);
    m_env.reset();
}

void ShellTest::shellOpen_data()
{
    // "@" stands for the test's own folder.
    QTest::addColumn<QString>("target");
    // folder is the working folder for programs; empty means none is given.
    QTest::addColumn<QString>("folder");
    QTest::addColumn<OpenOutcome>("outcome"); // what the opener answers
    QTest::addColumn<QString>("reason"); // empty: opened without a box
    // openedUrl is the URL the opener should receive; an invalid QUrl means no URL request is
    // expected.
    QTest::addColumn<QUrl>("openedUrl");
    // startedProgram is the program the opener should start; empty means none is expected.
    QTest::addColumn<QString>("startedProgram");

    const OpenOutcome opened = OpenOutcome::Opened;
    const QString noOpener = "Keine gültige Verknüpfung";
    const QString failed = "Ein Fehler ist beim Öffnen oder Drucken der Datei aufgetreten.";
    // Documents and web pages reach the opener as URLs; programs reach it as a path with arguments
    // and a folder.
    QTest::newRow("document") << "@/letter.pdf" << "" << opened << "" << QUrl("file:@/letter.pdf") << "";
    QTest::newRow("document, no opener installed") << "@/letter.pdf" << "" << OpenOutcome::NoOpener << noOpener
                                                   << QUrl("file:@/letter.pdf") << "";
    QTest::newRow("document, the opener failed") << "@/letter.pdf" << "" << OpenOutcome::OpenerFailed << failed
                                                 << QUrl("file:@/letter.pdf") << "";
    // The executable tool.sh is started as a program rather than opened as a URL.
    QTest::newRow("program") << "@/tool.sh" << "@" << opened << "" << QUrl() << "@/tool.sh";
    QTest::newRow("program that does not start") << "@/tool.sh" << "" << OpenOutcome::OpenerFailed << failed << QUrl()
                                                 << "@/tool.sh";
    QTest::newRow("web page") << "https://example.org/a?b=c" << "" << opened << "" << QUrl("https://example.org/a?b=c") << "";
    QTest::newRow("web page, no opener installed") << "https://example.org/" << "" << OpenOutcome::NoOpener << noOpener
                                                   << QUrl("https://example.org/") << "";
    // A missing file, folder or working folder is reported before the opener is asked: no request
    // is recorded, and the box names the reason even though the opener would answer Opened.
    QTest::newRow("missing file") << "@/missing.pdf" << "" << opened << "Datei nicht gefunden" << QUrl() << "";
    QTest::newRow("missing folder") << "@/nowhere/missing.pdf" << "" << opened << "Pfad nicht gefunden" << QUrl() << "";
    QTest::newRow("missing working folder") << "@/tool.sh" << "@/nowhere" << opened << "Pfad nicht gefunden" << QUrl() << "";
}

void ShellTest::shellOpen()
{
    QFETCH(QString, target);
    QFETCH(QString, folder);
    QFETCH(OpenOutcome, outcome);
    QFETCH(QString, reason);
    QFETCH(QUrl, openedUrl);
    QFETCH(QString, startedProgram);
    const QString root = m_env->root();
    // The @ placeholders become the real root; a local URL is rebuilt from its path with the root
    // put in.
    target.replace(u'@', root);
    folder.replace(u'@', root);
    startedProgram.replace(u'@', root);
    if (openedUrl.isLocalFile())
        openedUrl = QUrl::fromLocalFile(openedUrl.path().replace(u'@', root));
    // Both target files exist in every row; tool.sh gets the owner execute bit, which the program
    // rows rely on.
    QVERIFY(WriteTextFile(m_env->path("letter.pdf"), QStringLiteral("%PDF"), true));
    QVERIFY(WriteTextFile(m_env->path("tool.sh"), QStringLiteral("#!/bin/sh"), true));
    QVERIFY(QFile::setPermissions(m_env->path("tool.sh"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_opener->outcome = outcome;

    // ShellOpen returns true only when no box was shown; the argument a b contains a blank and
    // must arrive as a single argument.
    QCOMPARE(ShellOpen(target, SW_HIDE, {QStringLiteral("/e"), QStringLiteral("a b")}, folder), reason.isEmpty());

    // When a request is expected there must be exactly one; arguments and folder are compared only
    // for program starts.
    if (openedUrl.isValid() || !startedProgram.isEmpty()) {
        QCOMPARE(m_opener->requests.size(), 1);
        const RecordingShellOpener::Request& request = m_opener->requests.first();
        QCOMPARE(request.url, openedUrl);
        QCOMPARE(request.program, startedProgram);
        if (!startedProgram.isEmpty()) {
            QCOMPARE(request.arguments, QStringList({QStringLiteral("/e"), QStringLiteral("a b")}));
            QCOMPARE(request.folder, folder);
        }
    } else {
        QVERIFY(m_opener->requests.isEmpty());
    }

    const auto& boxes = m_env->boxes().requests;
    if (reason.isEmpty()) {
        QVERIFY(boxes.isEmpty());
        return;
    }
    QCOMPARE(boxes.size(), 1);
    // The box text is a fixed lead line, the target, a blank line and the reason, joined with
    // CRLF.
    QCOMPARE(boxes.first().text, QStringLiteral("Fehler beim Öffnen von \r\n") + target + QStringLiteral(":\r\n\r\n") + reason);
    QCOMPARE(boxes.first().style, int(vbCritical));
    QCOMPARE(boxes.first().title, component().title);
}

void ShellTest::openWebPageOpensOnlyWebAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("opened");
    // Only http and https addresses with a host are opened, with the scheme matched regardless of
    // case as the HTTP row shows; every other address is refused without a box.
    QTest::newRow("https") << "https://www.example.org/download?v=3.1" << true;
    QTest::newRow("http") << "HTTP://www.example.org/" << true;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("program path") << "/usr/bin/xterm" << false;
    QTest::newRow("script") << "javascript:alert(1)" << false;
    QTest::newRow("other scheme") << "ftp://example.org/x" << false;
    QTest::newRow("no host") << "https:///x" << false;
    QTest::newRow("empty") << "" << false;
}

void ShellTest::openWebPageOpensOnlyWebAddresses()
{
    QFETCH(QString, address);
    QFETCH(bool, opened);
    QCOMPARE(OpenWebPage(address), opened);
    QCOMPARE(m_opener->requests.size(), opened ? 1 : 0);
    if (opened)
        QCOMPARE(m_opener->requests.first().url, QUrl(address));
    QVERIFY(m_env->boxes().requests.isEmpty());
}

void ShellTest::supportPageIsOnTheMakersSite()
{
    OpenSupportPage(QStringLiteral("any topic"));
    QCOMPARE(m_opener->requests.size(), 1);
    // The topic does not appear in the URL; any topic opens the same support page on the host
    // named by MakerSiteHost.
    QCOMPARE(m_opener->requests.first().url, QUrl(QStringLiteral("https://%1/support").arg(QLatin1String(MakerSiteHost))));
}

void ShellTest::shellAndWaitKeepsEventsFlowing()
{
    bool timerFired = false;
    // The timer is due at 50 ms while the child sleeps 300 ms, so it fires only if ShellAndWait
    // keeps processing events as it waits.
    QTimer::singleShot(50, this, [&] { timerFired = true; });
    QElapsedTimer clock;
    clock.start();
    // The exit code 3 raises no error; ShellAndWait only waits for the process to end.
    ShellAndWait(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 0.3; exit 3")});
    QVERIFY(clock.elapsed() >= 300);
    QVERIFY(timerFired);
}

void ShellTest::shellAndWaitPassesArgumentsUntouched()
{
    const QString out = m_env->path("argv.txt");
    // The values hold quotes, &, ;, $(...), backticks and blanks that a shell would act on.
    const QStringList values = {QStringLiteral("/command=new"), QStringLiteral("/name=O'Brien \"Bob\" & Co"),
                                QStringLiteral("/extra=a;b $(touch x) `id`"), QStringLiteral(" two  blanks ")};
    // sh -c receives the script, then out as $0 and the values as $@; the script writes each
    // argument on its own line.
    ShellAndWait(QStringLiteral("sh"), QStringList{QStringLiteral("-c"),
                                                   QStringLiteral("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0\""),
                                                   out} + values);
    QFile file(out);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), values.join(u'\n') + u'\n');
    // x would exist only if one of the arguments had been run as a command.
    QVERIFY(!FileExists(QStringLiteral("x")));
}

void ShellTest::shellAndWaitRaisesWhenTheProgramIsMissing()
{
    try {
        ShellAndWait(m_env->path("no-such-program"), {});
        QFAIL("no error raised");
    } catch (const Error& e) {
        // The raised Error must carry number 53; an Error with any other number fails the test.
        QCOMPARE(e.info().number, 53);
    }
}

QTEST_GUILESS_MAIN(ShellTest)
#include "tst_shell.moc"
