#include "ContactsFixture.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "sdk/host/ComponentRegistration.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

using namespace kestrin;
using namespace kestrin::testing;

namespace {

struct Run {
    int exitCode = -1;
    QString errors;
};

// The program offscreen, boxes answered at once; its exit code and standard error.
Run runContactManager(const QStringList& arguments)
{
    QProcess program;
    program.start(TestEnvironment::binary(QStringLiteral("KestrinContactManager")), arguments);
    Run run;
    if (!program.waitForFinished(30000) && program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.errors = program.error() == QProcess::FailedToStart ? program.errorString()
                                                            : QString::fromUtf8(program.readAllStandardError());
    return run;
}

} // namespace

class ContactManagerProgramTest : public QObject {
    Q_OBJECT

private slots:
    // A notification plug-in that takes contact editing over ends every run before a window
    // or an editor stays: with the failure exit code and its one message.
    void pluginRefusalEndsTheRun_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("list") << QStringList{};
        QTest::newRow("editor only") << QStringList{"/command=new", "/number=1"};
        QTest::newRow("auto-import") << QStringList{"/autoimport=all"};
    }
    void pluginRefusalEndsTheRun()
    {
        QFETCH(QStringList, arguments);
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        registry::RegSetText(registry::Root::LocalMachine, sdk::registrationKey("KestTest.Notification"),
                             sdk::LibraryValueName, QFileInfo(QString::fromUtf8(KESTTEST_MODULE)).canonicalFilePath());
        SaveUserSetting("NotificationPlugins\\KestTest.Notification", "Features", "EditContacts");
        const Run run = runContactManager(arguments);
        QVERIFY2(run.exitCode == 1, qPrintable(run.errors));
        QCOMPARE(run.errors.count("One of the installed Notification-Plugins permits the contacts to be edited"), 1);
    }

    // Without a language the program cannot speak to the user: it ends at once.
    void languageFailureEndsTheRun()
    {
        TestEnvironment env;
        SaveUserSetting(QString(), "LanguageColumn", "NoSuchColumn");
        const Run run = runContactManager({});
        QVERIFY2(run.exitCode == 1, qPrintable(run.errors));
        QVERIFY2(run.errors.contains("Unable to init language"), qPrintable(run.errors));
    }

    // Unattended imports of sources that are not there do nothing and end the run, also with
    // another contact source chosen: no warning about it stops them.
    void autoImportEndsQuietly()
    {
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        SaveUserSetting("Options", "DataSource", "2");
        const Run run = runContactManager({"/autoimport=outlook", "/autoimport=wab"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QVERIFY2(!run.errors.contains("is not set as source"), qPrintable(run.errors));
    }
};

QTEST_GUILESS_MAIN(ContactManagerProgramTest)
#include "tst_contactmanagerprogram.moc"
