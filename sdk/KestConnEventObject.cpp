/*
 * Forwards connection events to one optional sink: each Raise method passes its arguments
 * unchanged, in the order received, to the matching evt method of m_sink. When no sink is set, the
 * event is dropped without any error. Every Raise method is noexcept, so raising an event cannot
 * throw back to the caller.
 */
#include "KestConnEventObject.h"

namespace kestrin::sdk {

ConnectionEventSink::~ConnectionEventSink() = default;

KestConnEventObject::KestConnEventObject() = default;
KestConnEventObject::~KestConnEventObject() = default;

// PictureFilename comes right after CallerExtra here but last in RaiseOutgoingCall; each method
// keeps the order of its sink method's parameters, so callers must follow each signature
// separately.
void KestConnEventObject::RaiseIncomingCall(const QString& ComKey, qint32 CallID, const QString& CallerID,
                                            const QString& CallerName, const QString& CallerExtra,
                                            const QString& PictureFilename, const QString& CalledID,
                                            const QString& CalledName) noexcept
{
    // With a null sink the call does nothing, and nothing is kept for a sink set later.
    if (m_sink)
        m_sink->evtIncomingCall(ComKey, CallID, CallerID, CallerName, CallerExtra, PictureFilename, CalledID,
                                CalledName);
}

void KestConnEventObject::RaiseOutgoingCall(const QString& ComKey, qint32 CallID, const QString& CallerID,
                                            const QString& CallerName, const QString& CallerExtra,
                                            const QString& CalledID, const QString& CalledName,
                                            const QString& CalledExtra, const QString& PictureFilename) noexcept
{
    if (m_sink)
        m_sink->evtOutgoingCall(ComKey, CallID, CallerID, CallerName, CallerExtra, CalledID, CalledName, CalledExtra,
                                PictureFilename);
}

void KestConnEventObject::RaiseCallDisconnected(const QString& ComKey, qint32 CallID) noexcept
{
    if (m_sink)
        m_sink->evtCallDisconnected(ComKey, CallID);
}

void KestConnEventObject::RaiseCallAnswered(const QString& ComKey, qint32 CallID) noexcept
{
    if (m_sink)
        m_sink->evtCallAnswered(ComKey, CallID);
}

void KestConnEventObject::RaiseDisconnected(const QString& ComKey) noexcept
{
    if (m_sink)
        m_sink->evtDisconnected(ComKey);
}

void KestConnEventObject::RaiseConnected(const QString& ComKey) noexcept
{
    if (m_sink)
        m_sink->evtConnected(ComKey);
}

} // namespace kestrin::sdk
