/*
 * Carries out three requests of an accepted client: rejecting a ringing call, listing the devices
 * it may dial on, and dialling. Each reads the main form's collections of calls, devices and
 * plug-ins, then hands the work to the form's notification or monitoring parts. CallPushes decides
 * whether a call's start reached the asking session. The lines a request causes go to the
 * session's dataLog, or to the main log once the session is gone.
 */
#include "ClientRequests.h"

#include "main/server/CConnection.h"
#include "main/server/CallPushes.h"

#include "main/engine/MainForm.h"

#include "common/Component.h"

namespace kestrin {

namespace {

constexpr qint32 LineDeviceIdOffset = 500;
// Bit tested in the line's advanced features. A line without it cannot dial and is left out of the
// list.
constexpr qint32 CanDialFeature = 8;

QString serverDeviceName(const QString& name)
{
    return translated(QStringLiteral("%s (Kestrin Server)"), {name});
}

} // namespace

ClientRequests::ClientRequests(MainForm& form, const CallPushes& pushes)
    : m_form(form)
    , m_pushes(pushes)
{
}

void ClientRequests::rejectCall(CConnection& session, const QString& callId)
{
    bool numeric = false;
    const qint32 id = callId.toInt(&numeric);
    // A callId that toInt cannot read, such as an empty text, finds no call. Comparing CallID with
    // the text as well refuses ids that read as the same number but are written differently, such
    // as one with a leading zero.
    const ColCalls::CallPtr call = numeric ? m_form.colCalls().ItemExact(id) : ColCalls::CallPtr();
    if (!call || call->Outgoing || call->Answered() || call->Rejecting() || call->CallID != callId
        || !m_pushes.gotIncomingCall(callId, &session)) {
        session.dataLog.log(translated(QStringLiteral("Client %s cannot reject call %s: no such ringing call"),
                                       {session.target(), callId}));
        return;
    }
    m_form.notificationActions().RejectCall(call);
}

wire::RecordList ClientRequests::outgoingDevices()
{
    wire::RecordList list;
    telephony::TapiWrapper& tapi = m_form.tapi();
    for (const auto& device : m_form.colDevices().items()) {
        const qint32 line = device->lDeviceID;
        // A negative device number is no line, so the feature query is made only for the others.
        if (line < 0 || (tapi.getAdvancedFeatures(line, 0, 6, 0) & CanDialFeature) == 0)
            continue;
        const QString name = GetDeviceNameText(tapi, line);
        if (name.startsWith(QLatin1String("IPCONF")) || name.startsWith(QLatin1String("H323")))
            continue;
        list.append({QString::number(line + LineDeviceIdOffset), serverDeviceName(name)});
    }
    const QList<ColConnectionPlugins::Holder> plugins = m_form.colConnectionPlugins().items();
    // position + 1 is the one id shared by every device of a plug-in. With three devices on the
    // first plug-in, all three are listed as 1.
    for (qsizetype position = 0; position < plugins.size(); ++position) {
        const std::shared_ptr<sdk::OutgoingDeviceList> devices =
            plugins.at(position)->objConnection->OutgoingCallDevices().value();
        if (!devices)
            continue;
        // The device list counts from 1 up to Count, inclusive.
        for (qint32 item = 1; item <= devices->Count(); ++item)
            list.append({QString::number(position + 1), serverDeviceName(devices->Item(qint16(item)).value().Name())});
    }
    return list;
}

bool ClientRequests::startCall(CConnection& session, const QString& number)
{
    session.dataLog.log(translated(QStringLiteral("Client %s asks to dial %s"), {session.target(), number}));
    // The QPointer turns null when the session is deleted. A line that comes after that goes to
    // the main log instead of a dead object.
    const QPointer<CConnection> alive(&session);
    // Dialling may run the event loop: the session may be gone when its lines come.
    return m_form.monitoring().StartCallFor(number, [this, alive](const QString& line) {
        if (alive)
            alive->dataLog.log(line);
        else
            m_form.LogStr(line);
    });
}

} // namespace kestrin
