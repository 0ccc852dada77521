#pragma once

#include "KestrinSdkExport.h"

#include <QString>

namespace kestrin::sdk {

class IKestrinHost;

// The host's handlers of the connection event object's events, in their declaration order.
// Each runs inside the plug-in's raise call.
class KESTRIN_SDK_EXPORT ConnectionEventSink {
public:
    virtual ~ConnectionEventSink();
    virtual void evtCallAnswered(const QString& strPluginComKey, qint32 CallID) noexcept = 0;
    virtual void evtCallDisconnected(const QString& strPluginComKey, qint32 CallID) noexcept = 0;
    virtual void evtConnected(const QString& strPluginComKey) noexcept = 0;
    virtual void evtDisconnected(const QString& strPluginComKey) noexcept = 0;
    virtual void evtIncomingCall(const QString& strPluginComKey, qint32 CallID, const QString& strCallerID,
                                 const QString& strCallerName, const QString& strCallerExtra,
                                 const QString& strCallerImageFile, const QString& strCalledID,
                                 const QString& strCalledName) noexcept = 0;
    virtual void evtOutgoingCall(const QString& strPluginComKey, qint32 CallID, const QString& strCallerID,
                                 const QString& strCallerName, const QString& strCallerExtra,
                                 const QString& strCalledID, const QString& strCalledName,
                                 const QString& strCalledExtra, const QString& strCalledImageFile) noexcept = 0;
};

// The object through which connection plug-ins report to their host. One per host, shared
// by all its connection plug-ins, each of which names itself by its ProgID (ComKey). Every
// raise reaches the sink synchronously; without a sink (the setup wizard) nothing happens.
class KESTRIN_SDK_EXPORT KestConnEventObject {
public:
    KestConnEventObject();
    ~KestConnEventObject();
    KestConnEventObject(const KestConnEventObject&) = delete;
    KestConnEventObject& operator=(const KestConnEventObject&) = delete;

    // The host window plug-ins call; null means there is no host. A host going away releases
    // its plug-ins first, then clears this, then destroys the object, and only then itself,
    // so a plug-in that logs while being released never reaches a destroyed host.
    IKestrinHost* HostForm() const noexcept { return m_hostForm; }
    void setHostForm(IKestrinHost* host) noexcept { m_hostForm = host; }

    void RaiseIncomingCall(const QString& ComKey, qint32 CallID, const QString& CallerID, const QString& CallerName,
                           const QString& CallerExtra, const QString& PictureFilename, const QString& CalledID,
                           const QString& CalledName) noexcept;
    void RaiseOutgoingCall(const QString& ComKey, qint32 CallID, const QString& CallerID, const QString& CallerName,
                           const QString& CallerExtra, const QString& CalledID, const QString& CalledName,
                           const QString& CalledExtra, const QString& PictureFilename) noexcept;
    void RaiseCallDisconnected(const QString& ComKey, qint32 CallID) noexcept;
    void RaiseCallAnswered(const QString& ComKey, qint32 CallID) noexcept;
    void RaiseDisconnected(const QString& ComKey) noexcept;
    void RaiseConnected(const QString& ComKey) noexcept;

    // Set by the host that handles the events.
    void setSink(ConnectionEventSink* sink) noexcept { m_sink = sink; }

private:
    IKestrinHost* m_hostForm = nullptr;
    ConnectionEventSink* m_sink = nullptr;
};

} // namespace kestrin::sdk
