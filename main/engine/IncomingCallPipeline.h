#pragma once

#include "main/engine/plugins/NotificationPlugins.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

namespace kestrin {

class CCall;
class CallEvents;
class CallRecordContext;
class CallerIdServerPort;
class ColDevices;
class DatabaseConnection;
class EngineLookupHost;
class LookupHost;
class MainLog;
class MainOptions;
class OutlookServices;
class ReverseLookup;
class WaitingLookups;
struct LookupResult;

namespace telephony {
class TapiWrapper;
} // namespace telephony

// A connection plug-in as a call of its device sees it.
struct ConnectionPluginRef {
    QString ComKey;
    // Null when no plug-in is loaded for the device.
    std::shared_ptr<sdk::IKestrinConnectionPlugin> objConnection;
};

// What the call pipelines need of the main window's engine (MainForm implements it).
class IncomingCallHost {
public:
    virtual ~IncomingCallHost() = default;

    virtual MainOptions& options() = 0;
    virtual ColDevices& colDevices() = 0;
    virtual telephony::TapiWrapper& tapi() = 0;
    virtual bool SaveSettings() = 0;
    virtual void LogStr(const QString& text) = 0;
    virtual MainLog& mainLog() = 0;
    // The contact source's connection, for the lookup.
    virtual DatabaseConnection& gContactsConnection() = 0;

    // The call becomes the current call.
    virtual void setCurrentCall(const std::shared_ptr<CCall>& call) = 0;
    virtual QString CutNumberPrefixes(const QString& number, const QString& prefixes) = 0;
    virtual QString getNameForMSN(const QString& sCalledId, const QString& sDefault) = 0;
    // The connection plug-in of a device id above 999 (1000 + its position, counted from 1).
    virtual ConnectionPluginRef connectionPluginOf(qint32 deviceId) = 0;
    // The context new call records take.
    virtual CallRecordContext& callRecords() = 0;
    // Where the pipelines announce calls.
    virtual CallEvents& callEvents() = 0;
    // The caller-ID server whose clients hear of calls.
    virtual CallerIdServerPort& callerIdServer() = 0;
    // The notification plug-ins: holder k belongs to entry k-1 of lstNotificationPlugins.
    virtual ColNotificationPlugins& colNotificationPlugins() = 0;
    // The reverse-lookup plug-ins, asked when the contact source does not know a number.
    virtual ReverseLookup& reverseLookup() = 0;
    // The mail client's store: contact source, new contacts, journal entries.
    virtual OutlookServices& outlookServices() = 0;
};

// The road of every incoming call once its caller number is known: number rules, minimum
// length, the stored row, the accepted-number filter, the lookup, automation, the server's
// clients, the notification plug-ins' actions, the ring sound and the notification window.
// Errors are reported here; nothing throws out of the two public passes. A pass whose lookup
// waits for a reverse-lookup plug-in's directory is resumed, from the event loop, when the
// answer comes; other calls go on meanwhile.
class IncomingCallPipeline {
public:
    explicit IncomingCallPipeline(IncomingCallHost& host);
    ~IncomingCallPipeline();
    IncomingCallPipeline(const IncomingCallPipeline&) = delete;
    IncomingCallPipeline& operator=(const IncomingCallPipeline&) = delete;

    // The lookup's view of the engine.
    LookupHost& lookupHost();
    // The lookups of the engine's calls and of those who ask for one: none holds the program up.
    WaitingLookups& lookups();

    // False when the call was ignored (too short, or refused by the accepted-number filter);
    // true when it went through, also after a reported error, and while its lookup waits. A
    // new pass for a call drops the one that waits for it.
    bool IncomingCall(std::shared_ptr<CCall> oCall);

    // Names the caller of a call and completes its row. Without oCall the call is read from the
    // row DBCallID. What the contact source knows is taken at once and CallerID comes back as it
    // left it; a directory's answer completes the row when it comes. Returns the call as far as
    // it got.
    std::shared_ptr<CCall> IncomingCallHandling(QString& CallerID, qint32 DBCallID,
                                                std::shared_ptr<CCall> oCall = nullptr);

    // The action text the call was last shown with by IncomingCall ("" when none): a window
    // opened again for the call offers the same actions.
    QString shownActions(const CCall& call) const;

private:
    struct PassDevice;
    struct Pass;
    using PassPtr = std::shared_ptr<Pass>;

    // The pass up to the lookup: null when the call was ignored.
    PassPtr beginPass(const std::shared_ptr<CCall>& oCall, bool& accepted);
    // Looks the caller up; the pass goes on now, or when a reverse lookup answers.
    void lookUpCaller(const PassPtr& pass);
    // The pass from the lookup's result (null when the lookup failed) to the window.
    void completePass(Pass& pass, const LookupResult* found);
    PassDevice passDevice(CCall& call);
    void pushToClients(const CCall& call, const QString& caller, const QString& called, bool canReject);
    QString collectPluginActions(const CCall& call, bool canReject);
    void showCall(const std::shared_ptr<CCall>& call, const QString& caller, const QString& actions,
                  bool connectedAtStart);
    void rememberShownActions(const std::shared_ptr<CCall>& call, const QString& actions);
    void createOutlookContact(CCall& call, const QString& caller, const QString& foundName);
    // IncomingCallHandling's part after the lookup, but for LastCall and the tray's text: the
    // result goes into call and CallerID, the time into lastCall for the caller to write and
    // announce; then the Outlook contact and journal entry.
    void takeCallerLookup(CCall& call, QString& CallerID, const LookupResult& found, QDateTime& lastCall);
    // IncomingCallHandling's part after the lookup; the caller number as the lookup left it.
    QString completeCallerLookup(CCall& call, const LookupResult& found);
    // The tray's text for the latest call; the call's clients and its log come first.
    void announceLatestCall(const CCall& call, const QString& callerId);

    IncomingCallHost& m_host;
    std::unique_ptr<EngineLookupHost> m_lookupHost;
    // Goes before the host it asks.
    std::unique_ptr<WaitingLookups> m_lookups;
    // Context of the queued automation events: they go with the pipeline.
    QObject m_eventContext;
    std::vector<std::pair<std::weak_ptr<CCall>, QString>> m_shownActions;
};

} // namespace kestrin
