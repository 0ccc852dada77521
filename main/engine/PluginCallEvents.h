#pragma once

#include "sdk/KestConnEventObject.h"

#include <QString>

#include <memory>
#include <vector>

namespace kestrin {

class CCall;
class MainForm;

// The calls and connection states that connection plug-ins report through the connection event
// object. Each event traps and reports its failure: nothing goes back into the plug-in. The
// handle* members do the work and throw what fails; the automation server calls them too.
// A call is named by its reporter (the ProgID, strPluginComKey) and its id: a plug-in's ids never
// reach a line's or another reporter's call. 0 is the id of reports that bring none of their
// own, whoever sends them; an empty key names a call by its id alone (automation clients).
class PluginCallEvents : public sdk::ConnectionEventSink {
public:
    explicit PluginCallEvents(MainForm& form);

    void evtCallAnswered(const QString& strPluginComKey, qint32 CallID) noexcept override;
    void evtCallDisconnected(const QString& strPluginComKey, qint32 CallID) noexcept override;
    void evtConnected(const QString& strPluginComKey) noexcept override;
    void evtDisconnected(const QString& strPluginComKey) noexcept override;
    void evtIncomingCall(const QString& strPluginComKey, qint32 CallID, const QString& strCallerID,
                         const QString& strCallerName, const QString& strCallerExtra, const QString& strCallerImageFile,
                         const QString& strCalledID, const QString& strCalledName) noexcept override;
    void evtOutgoingCall(const QString& strPluginComKey, qint32 CallID, const QString& strCallerID,
                         const QString& strCallerName, const QString& strCallerExtra, const QString& strCalledID,
                         const QString& strCalledName, const QString& strCalledExtra,
                         const QString& strCalledImageFile) noexcept override;

    // A live call answered; a key and id that name no live call change nothing.
    void handleCallAnswered(const QString& strPluginComKey, qint32 CallID);
    // A live connected call ended; it stays listed until the next report.
    void handleCallDisconnected(const QString& strPluginComKey, qint32 CallID);
    void handleConnected(const QString& strPluginComKey);
    // A plug-in's connection is lost: monitoring goes on, and that plug-in is retried when it
    // is checked and reconnects automatically.
    void handleDisconnected(const QString& strPluginComKey);
    // A new call under CallID; a call still connected under that id ends first. A report of a
    // live incoming call whose caller was not known yet, answered or not, is that call told
    // again: it completes the call and its row instead.
    void handleIncomingCall(const QString& strPluginComKey, qint32 CallID, const QString& strCallerID,
                            const QString& strCallerName, const QString& strCallerExtra,
                            const QString& strCallerImageFile, const QString& strCalledID,
                            const QString& strCalledName);
    void handleOutgoingCall(const QString& strPluginComKey, qint32 CallID, const QString& strCallerID,
                            const QString& strCallerName, const QString& strCallerExtra, const QString& strCalledID,
                            const QString& strCalledName, const QString& strCalledExtra,
                            const QString& strCalledImageFile);

private:
    using CallPtr = std::shared_ptr<CCall>;
    struct Report {
        std::weak_ptr<CCall> call;
        QString reporter;
    };

    CallPtr reportedCall(const QString& strPluginComKey, qint32 CallID) const;
    // The live incoming call under CallID (not 0) whose caller was not known when it was
    // reported; null when there is none.
    CallPtr callToldAgain(const QString& strPluginComKey, qint32 CallID) const;

    // The fresh, connected call of a report under CallID on the plug-in's device.
    CallPtr freshReport(const QString& strPluginComKey, qint32 CallID, bool outgoing);
    // Ended calls of earlier reports that show no window leave the live calls.
    void dropEndedReports();

    MainForm& m_form;
    // The calls these events created, until they leave the live calls.
    std::vector<Report> m_reports;
};

} // namespace kestrin
