/*
 * Tests notificationPluginVetoesEditing against plugins listed under NotificationPlugins, all
 * registered with one fake module. The test opens that module itself with dlopen to reach its
 * control object. Through the control it scripts the plugins' answers and reads back the journal
 * of calls, the host pointer they were given and how many instances are still alive. init gives
 * each test a new TestEnvironment and a reset control, and message boxes shown are checked through
 * the environment's boxes().
 */
#include "contactmanager/core/NotificationPluginVeto.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "sdk/IKestrinHost.h"
#include "sdk/host/ComponentRegistration.h"
#include "sdk/tests/fakeplugin/FakePluginControl.h"

#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <dlfcn.h>

using namespace kestrin;

namespace {

QString fakeModule()
{
    // The path is canonical, so the registry registration and the dlopen below name the module by
    // the same path.
    return QFileInfo(QString::fromUtf8(KESTFAKE_MODULE)).canonicalFilePath();
}

// The control of the very module the host loads.
sdk::fake::FakePluginControl& fakeControl()
{
    // dlopen on a module that is already loaded returns its existing handle, so the control is the
    // one the host's plugins use. RTLD_NODELETE keeps the module mapped, so the returned reference
    // stays valid.
    void* module = ::dlopen(QFile::encodeName(fakeModule()).constData(), RTLD_NOW | RTLD_NODELETE);
    Q_ASSERT(module);
    auto control = reinterpret_cast<sdk::fake::ControlFunction>(::dlsym(module, sdk::fake::ControlEntry));
    Q_ASSERT(control);
    return *control();
}

// Lists the ProgIDs under NotificationPlugins; those starting with "KestFake." are registered
// with the fake module, any other stays unregistered.
void listPlugins(const QStringList& progIds)
{
    for (const QString& progId : progIds) {
        // Each ProgID gets a Name under the user's NotificationPlugins and a machine-wide
        // registration pointing at the fake module.
        SaveUserSetting("NotificationPlugins\\" + progId, "Name", progId);
        registry::RegSetText(registry::Root::LocalMachine, sdk::registrationKey(progId), sdk::LibraryValueName,
                             fakeModule());
    }
}

// A plain host whose address the plugin is expected to be handed (checked against
// fakeControl().host()).
class Host : public sdk::KestrinHostBase {};

} // namespace

class NotificationVetoTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<testing::TestEnvironment>();
        // The module stays loaded across tests, so answers and journal entries from an earlier
        // test must be cleared here.
        fakeControl().reset();
    }
    void cleanup() { m_env.reset(); }

    void noPluginsNoVeto()
    {
        Host host;
        QVERIFY(!contacts::notificationPluginVetoesEditing(host));
        QVERIFY(m_env->boxes().texts().isEmpty());
    }

    void refusalStopsTheQuestions()
    {
        listPlugins({"KestFake.Notification"});
        // This entry never reaches the fake: the journal below holds calls to one plugin only.
        SaveUserSetting("NotificationPlugins\\_X", "Name", "hidden");
        // Answering true to the EditContacts question makes this plugin veto editing.
        fakeControl().setAnswer("Notification.HandlesFeature.EditContacts", true);
        Host host;
        QVERIFY(contacts::notificationPluginVetoesEditing(host));
        QCOMPARE(fakeControl().journal(), (QStringList{"Notification.create()", "Notification.Init()",
                                                       "Notification.HandlesFeature(EditContacts)"}));
        QCOMPARE(fakeControl().host(), &host);
        QCOMPARE(m_env->boxes().texts().size(), 1);
        QVERIFY(m_env->boxes().texts().first().contains(
            "One of the installed Notification-Plugins permits the contacts to be edited"));
        // The plugin created for the question is released once the check returns.
        QCOMPARE(fakeControl().liveInstances(), 0);
    }

    void failedInitIsReportedAndSkipped()
    {
        listPlugins({"KestFake.Notification"});
        // A failed Init means the plugin is never asked about the feature and does not count as a
        // veto.
        fakeControl().setAnswer("Notification.Init", false);
        Host host;
        QVERIFY(!contacts::notificationPluginVetoesEditing(host));
        QVERIFY(!fakeControl().journal().contains("Notification.HandlesFeature(EditContacts)"));
        QCOMPARE(m_env->boxes().texts().size(), 1);
        QVERIFY(m_env->boxes().texts().first().contains("Unable to init plugin KestFake.Notification"));
    }

    void uncreatableAndWrongInterfaceAreSkipped()
    {
        // "KestFake.Connection" is of another interface; "Missing.Plugin" has no registration.
        listPlugins({"KestFake.Connection"});
        SaveUserSetting("NotificationPlugins\\Missing.Plugin", "Name", "missing");
        Host host;
        QVERIFY(!contacts::notificationPluginVetoesEditing(host));
        // Neither a wrong interface nor a missing registration shows any message box.
        QVERIFY(m_env->boxes().texts().isEmpty());
        QCOMPARE(fakeControl().liveInstances(), 0);
    }

private:
    std::unique_ptr<testing::TestEnvironment> m_env;
};

QTEST_GUILESS_MAIN(NotificationVetoTest)
#include "tst_notificationveto.moc"
