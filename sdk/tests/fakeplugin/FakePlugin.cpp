/*
 * A test module with three classes: a connection plug-in, a notification plug-in and a
 * reverse-lookup plug-in. They answer from values a test sets on one shared control object, which
 * the test reaches through the exported KestFakeControl. Each member runs behind the module
 * boundary through member(). That helper records the call in the journal as "Class.Member(args)",
 * throws any failure registered for it, and otherwise answers the configured value or a built-in
 * fallback. Instance counts the live objects, and the control keeps the event object and the host
 * pointer passed to Init; reset() clears everything except the live count.
 */
#include "FakePluginControl.h"

#include "common/Log.h"
#include "common/MessageBox.h"
#include "sdk/PluginInterfaces.h"
#include "sdk/module/ModuleClasses.h"

#include <QHash>

namespace kestrin::sdk::fake {

namespace {

class Control final : public FakePluginControl {
public:
    // Answers are keyed by qualified name, such as "Connection.IsConnected"; setting the same key
    // again replaces the earlier value.
    void setAnswer(const QString& member, const QVariant& value) override { m_answers.insert(member, value); }
    // A failure takes precedence over an answer for the same member, because enter throws before
    // the member's body runs.
    void failWith(const QString& member, const PluginError& error) override { m_failures.insert(member, error); }
    void reset() override
    {
        m_answers.clear();
        m_failures.clear();
        m_journal.clear();
        // m_live is left alone, because it counts objects that still exist.
        m_eventObject = nullptr;
        m_host = nullptr;
    }
    QStringList journal() const override { return m_journal; }
    int liveInstances() const override { return m_live; }
    KestConnEventObject* eventObject() const override { return m_eventObject; }
    IKestrinHost* host() const override { return m_host; }

    // Journals the call and throws the failure set for it.
    void enter(const QString& member, const QStringList& arguments = {})
    {
        // The entry is appended before any failure is thrown, so failed calls appear in the
        // journal too, for example "Connection.RejectCall(7)".
        m_journal.append(member + u'(' + arguments.join(QStringLiteral(", ")) + u')');
        if (auto it = m_failures.constFind(member); it != m_failures.constEnd())
            throw PluginException(*it);
    }
    template <class T>
    T answer(const QString& member, const T& fallback) const
    {
        auto it = m_answers.constFind(member);
        // A stored value that cannot convert to T gives T's default, such as false for bool, and
        // not the fallback.
        return it == m_answers.constEnd() ? fallback : it->value<T>();
    }
    bool hasAnswer(const QString& member) const { return m_answers.contains(member); }

    // These three are public so that Instance and the Init members can change them directly.
    int m_live = 0;
    KestConnEventObject* m_eventObject = nullptr;
    IKestrinHost* m_host = nullptr;

private:
    QHash<QString, QVariant> m_answers;
    QHash<QString, PluginError> m_failures;
    QStringList m_journal;
};

Control& control()
{
    // A function-local static, so all three classes and KestFakeControl share the one control,
    // built on first use.
    static Control instance;
    return instance;
}

// Runs a member of class className behind the module boundary.
template <class Body>
auto member(const char* className, const char* name, const QStringList& arguments, Body body) noexcept
{
    // The qualified name, such as "CLookUp.CountryCode", keys the journal, the failures and the
    // answers. The source "KestFake.<class>" is used only when a thrown PluginException carries no
    // source of its own.
    const QString qualified = QString::fromLatin1(className) + u'.' + QString::fromLatin1(name);
    return pluginBoundary(QStringLiteral("KestFake.") + QString::fromLatin1(className), [&] {
        control().enter(qualified, arguments);
        return body(qualified);
    });
}

// Counts the module's live objects; creation fails when the test says so.
class Instance {
public:
    explicit Instance(const char* className)
    {
        // enter runs before the count rises, so a failure set for "Connection.create" throws out
        // of the object's construction with m_live unchanged, and the factory's boundary turns
        // that throw into a creation error.
        control().enter(QString::fromLatin1(className) + QStringLiteral(".create"));
        ++control().m_live;
    }
    ~Instance() { --control().m_live; }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;
};

class Connection final : public IKestrinConnectionPlugin {
public:
    // m_eventObject is set only by Init, so an object that was never initialized logs nothing
    // here.
    ~Connection() override
    {
        // Logs through the host while being released, as real plug-ins may.
        if (m_eventObject && m_eventObject->HostForm())
            (void)m_eventObject->HostForm()->DoLogStr(QStringLiteral("KestFake.Connection released"));
    }

    PluginResult<bool> Init(KestConnEventObject* EventObject) noexcept override
    {
        return member("Connection", "Init", {}, [&](const QString& name) {
            // The pointer is stored on the object for the log line its destructor writes, and on
            // the control so a test can read it back.
            m_eventObject = EventObject;
            control().m_eventObject = EventObject;
            return control().answer(name, true);
        });
    }
    PluginResult<bool> IsConnected() noexcept override { return flag("IsConnected", false); }
    PluginResult<bool> HasSettings() noexcept override { return flag("HasSettings", true); }
    PluginResult<bool> CanReject() noexcept override { return flag("CanReject", false); }
    PluginResult<std::shared_ptr<OutgoingDeviceList>> OutgoingCallDevices() noexcept override
    {
        return member("Connection", "OutgoingCallDevices", {}, [](const QString& name) {
            auto list = std::make_shared<OutgoingDeviceList>();
            // Each configured name becomes a device numbered by its position, so {"A","B"} gives
            // IDs 1 and 2. Without an answer there is one "Fake Device" with ID 1.
            for (const QString& device : control().answer(name, QStringList{QStringLiteral("Fake Device")}))
                list->Add(list->Count() + 1, device);
            return list;
        });
    }
    PluginResult<bool> Connect() noexcept override { return flag("Connect", true); }
    PluginResult<bool> Disconnect() noexcept override { return flag("Disconnect", false); }
    PluginResult<void> ShowSettings() noexcept override { return action("ShowSettings"); }
    PluginResult<void> ShowHelp() noexcept override { return action("ShowHelp"); }
    // As a plug-in's information box: a line in its log and a box with its title.
    PluginResult<void> ShowAbout() noexcept override
    {
        return member("Connection", "ShowAbout", {}, [](const QString&) {
            appendProtocolLine(QStringLiteral("About KestFake"));
            MsgBox(QStringLiteral("KestFake, a module for tests"), vbInformation);
        });
    }
    PluginResult<bool> RejectCall(qint32 CallID) noexcept override
    {
        return flag("RejectCall", false, {QString::number(CallID)});
    }
    PluginResult<bool> DropCall(qint32 CallID) noexcept override
    {
        return flag("DropCall", false, {QString::number(CallID)});
    }
    PluginResult<bool> StartCall(qint32 DeviceID, const QString& number) noexcept override
    {
        return flag("StartCall", true, {QString::number(DeviceID), number});
    }
    PluginResult<QString> CallerExtra() noexcept override
    {
        return member("Connection", "CallerExtra", {},
                      [](const QString& name) { return control().answer(name, QString()); });
    }
    PluginResult<QVariant> vntUniversal(const QString& sKey, const QVariant& Params) noexcept override
    {
        // The journal shows Params through toStringList, with the items joined by spaces; the
        // result is the configured QVariant, or an invalid one when none is set.
        return member("Connection", "vntUniversal", {sKey, Params.toStringList().join(u' ')},
                      [](const QString& name) { return control().answer(name, QVariant()); });
    }

private:
    // Shared by the members that answer a bool: it records the call, throws any failure set for
    // it, and otherwise answers the configured bool or the fallback.
    PluginResult<bool> flag(const char* name, bool fallback, const QStringList& arguments = {}) noexcept
    {
        return member("Connection", name, arguments,
                      [fallback](const QString& qualified) { return control().answer(qualified, fallback); });
    }
    PluginResult<void> action(const char* name) noexcept
    {
        // Members without a result only record the call, and they can still be made to fail.
        return member("Connection", name, {}, [](const QString&) {});
    }

    // Members are destroyed after the destructor body, so m_live drops only after the release log
    // line has run.
    Instance m_instance{"Connection"};
    KestConnEventObject* m_eventObject = nullptr;
};

class Notification final : public IKestrinNotificationPlugin {
public:
    PluginResult<bool> Init(IKestrinHost* Host) noexcept override
    {
        return member("Notification", "Init", {}, [&](const QString& name) {
            control().m_host = Host;
            return control().answer(name, true);
        });
    }
    PluginResult<bool> HasSettings() noexcept override
    {
        return member("Notification", "HasSettings", {},
                      [](const QString& name) { return control().answer(name, false); });
    }
    PluginResult<void> ShowAbout() noexcept override
    {
        return member("Notification", "ShowAbout", {}, [](const QString&) {});
    }
    PluginResult<bool> IncomingCall(qint32 CallID, QString& CallActions) noexcept override
    {
        return member("Notification", "IncomingCall", {QString::number(CallID)}, [&](const QString& name) {
            // Filled from the key "Notification.IncomingCall.CallActions", or "" when that key is
            // unset; it is written even when the result is configured as false.
            CallActions = control().answer(name + QStringLiteral(".CallActions"), QString());
            return control().answer(name, true);
        });
    }
    PluginResult<void> CallAnswered(qint32 CallID) noexcept override
    {
        return member("Notification", "CallAnswered", {QString::number(CallID)}, [](const QString&) {});
    }
    PluginResult<void> ShowSettings() noexcept override
    {
        return member("Notification", "ShowSettings", {}, [](const QString&) {});
    }
    PluginResult<bool> HandlesFeature(const QString& Feature) noexcept override
    {
        return member("Notification", "HandlesFeature", {Feature},
                      [&](const QString& name) { return control().answer(name + u'.' + Feature, false); });
    }
    PluginResult<void> ExecuteAction(const QString& Action) noexcept override
    {
        return member("Notification", "ExecuteAction", {Action}, [](const QString&) {});
    }

private:
    Instance m_instance{"Notification"};
};

class CLookUp final : public IKestrinReversePlugin {
public:
    PluginResult<bool> hasOptions() noexcept override
    {
        return member("CLookUp", "hasOptions", {}, [](const QString& name) { return control().answer(name, false); });
    }
    PluginResult<void> ShowAbout(QWidget*) noexcept override
    {
        return member("CLookUp", "ShowAbout", {}, [](const QString&) {});
    }
    PluginResult<void> ShowHelp(QWidget*) noexcept override
    {
        return member("CLookUp", "ShowHelp", {}, [](const QString&) {});
    }
    PluginResult<bool> ReverseLookup(QString& sNumber, QString& sName, QString& sImage,
                                     QString& sExtra) noexcept override
    {
        return member("CLookUp", "ReverseLookup", {sNumber}, [&](const QString& name) {
            const bool found = control().answer(name, false);
            // Only the texts a test configured are overwritten. With just
            // "CLookUp.ReverseLookup.sName" set, sNumber, sImage and sExtra keep what the caller
            // passed. The journal always shows the incoming number.
            for (auto [argument, variable] : {std::pair{".sNumber", &sNumber}, std::pair{".sName", &sName},
                                              std::pair{".sImage", &sImage}, std::pair{".sExtra", &sExtra}}) {
                if (control().hasAnswer(name + QLatin1String(argument)))
                    *variable = control().answer(name + QLatin1String(argument), QString());
            }
            return found;
        });
    }
    PluginResult<void> ShowOptions(QWidget*) noexcept override
    {
        return member("CLookUp", "ShowOptions", {}, [](const QString&) {});
    }
    PluginResult<qint16> CountryCode() noexcept override
    {
        return member("CLookUp", "CountryCode", {},
                      [](const QString& name) { return qint16(control().answer(name, 49)); });
    }

private:
    Instance m_instance{"CLookUp"};
};

} // namespace
} // namespace kestrin::sdk::fake

namespace kestrin::sdk {

QList<ModuleClass> moduleClasses()
{
    // These are the ProgIDs the module answers to, and each class is created only as the interface
    // paired with it here.
    return {moduleClass<fake::Connection, IKestrinConnectionPlugin>(QStringLiteral("KestFake.Connection")),
            moduleClass<fake::Notification, IKestrinNotificationPlugin>(QStringLiteral("KestFake.Notification")),
            moduleClass<fake::CLookUp, IKestrinReversePlugin>(QStringLiteral("KestFake.CLookUp"))};
}

} // namespace kestrin::sdk

// Exported beside the module's entry points, so a test that loads this library reaches the same
// control its objects use.
KESTRIN_MODULE_EXPORT kestrin::sdk::fake::FakePluginControl* KestFakeControl()
{
    return &kestrin::sdk::fake::control();
}
