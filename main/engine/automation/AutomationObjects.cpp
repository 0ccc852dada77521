/*
 * Implements the objects served over D-Bus for automation. AutomationObject gives each call the
 * same gate: admitted asks CallerCheck about the sending bus service, argumentsFit bounds text
 * sizes, and replyNotConnected turns a failure into the server's not-connected error. HelperObject
 * hands out the path of the application object. ApplicationObject forwards each method to
 * KestApplication and re-emits its events. A method called directly rather than from D-Bus is
 * always admitted and sends no error reply.
 */
#include "AutomationObjects.h"

#include "AutomationServer.h"
#include "BusValueSize.h"
#include "CallerCheck.h"
#include "KestApplication.h"

#include "common/Component.h"
#include "common/Error.h"
#include "sdk/PluginCall.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace kestrin {

namespace {

QString localTimeText(const QDateTime& time)
{
    // An invalid time becomes an empty text; a valid one is converted to local time and written
    // without a zone offset.
    return time.isValid() ? time.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) : QString();
}

} // namespace

QVariantMap automationRecord(const sdk::PluginCall& call)
{
    // The keys repeat the field names of sdk::PluginCall one for one; only the two times are
    // turned into text.
    return {
        {QStringLiteral("lDeviceID"), call.lDeviceID},
        {QStringLiteral("CallID"), call.CallID},
        {QStringLiteral("DBCallID"), call.DBCallID},
        {QStringLiteral("PictureFilename"), call.PictureFilename},
        {QStringLiteral("IsConnected"), call.IsConnected},
        {QStringLiteral("Answered"), call.Answered},
        {QStringLiteral("Outgoing"), call.Outgoing},
        {QStringLiteral("CallerID"), call.CallerID},
        {QStringLiteral("OriginalCallerID"), call.OriginalCallerID},
        {QStringLiteral("CallerGUID"), call.CallerGUID},
        {QStringLiteral("CallerName"), call.CallerName},
        {QStringLiteral("CallerExtra"), call.CallerExtra},
        {QStringLiteral("CalledID"), call.CalledID},
        {QStringLiteral("OriginalCalledID"), call.OriginalCalledID},
        {QStringLiteral("CalledGUID"), call.CalledGUID},
        {QStringLiteral("CalledName"), call.CalledName},
        {QStringLiteral("CalledExtra"), call.CalledExtra},
        {QStringLiteral("CallStart"), localTimeText(call.CallStart)},
        {QStringLiteral("CallEnd"), localTimeText(call.CallEnd)},
    };
}

AutomationObject::AutomationObject(KestApplication& app, CallerCheck& check, QObject* parent)
    : QObject(parent)
    , m_app(app)
    , m_check(check)
{
}

bool AutomationObject::argumentsFit(std::initializer_list<ArgumentSize> arguments)
{
    // Only the first argument over MaxArgumentSize is logged and answered; the rest are not
    // checked once the call is refused.
    for (const ArgumentSize& argument : arguments) {
        if (argument.size <= MaxArgumentSize)
            continue;
        // A direct call has no message, so the logged member name is empty then.
        const QString member = calledFromDBus() ? message().member() : QString();
        const QString name = QString::fromLatin1(argument.name);
        const QString bound = QString::number(MaxArgumentSize);
        m_app.logLine(translated(QStringLiteral("Automation call %s refused: its argument %s holds more than %s "
                                                "characters"),
                                 {member, name, bound}));
        if (calledFromDBus())
            sendErrorReply(QDBusError::InvalidArgs,
                           QStringLiteral("%1 holds more than %2 characters").arg(name, bound));
        return false;
    }
    return true;
}

bool AutomationObject::admitted()
{
    if (!calledFromDBus())
        return true;
    // The verdict concerns message().service(), the sender of this call, checked on the connection
    // the call came in on.
    const CallerCheck::Verdict verdict = m_check.check(connection(), message().service());
    if (verdict == CallerCheck::Verdict::Admitted)
        return true;
    // Only UnknownUser is logged; every other refusal just gets the AccessDenied reply below.
    if (verdict == CallerCheck::Verdict::UnknownUser)
        m_app.logLine(translated(QStringLiteral("Automation call %s refused: its sender left the bus before its user "
                                                "was known, and other users can reach this bus"),
                                 {message().member()}));
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Only the user who runs Kestrin may call it"));
    return false;
}

void AutomationObject::replyNotConnected(const QString& text)
{
    if (calledFromDBus())
        sendErrorReply(AutomationServer::NotConnectedError, text);
}

QDBusObjectPath HelperObject::GetApplication()
{
    // After sendErrorReply the empty path returned here is not sent; the bus caller gets the error
    // instead.
    if (!admitted())
        return {};
    return QDBusObjectPath(AutomationServer::ApplicationPath);
}

ApplicationObject::ApplicationObject(KestApplication& app, CallerCheck& check, QObject* parent)
    : AutomationObject(app, check, parent)
{
    // Each KestApplication event is relayed unchanged as this object's signal of the same name.
    connect(&app, &KestApplication::evtIncomingCall, this, &ApplicationObject::evtIncomingCall);
    connect(&app, &KestApplication::evtOutgoingCall, this, &ApplicationObject::evtOutgoingCall);
    connect(&app, &KestApplication::evtCallDisconnected, this, &ApplicationObject::evtCallDisconnected);
    connect(&app, &KestApplication::evtCallAnswered, this, &ApplicationObject::evtCallAnswered);
    connect(&app, &KestApplication::evtLog, this, &ApplicationObject::evtLog);
    connect(&app, &KestApplication::evtExit, this, &ApplicationObject::evtExit);
}

bool ApplicationObject::fiveTextsFit(const QString& DeviceName, const QString& CallerID, const QString& CallerName,
                                     const QString& CalledID, const QString& CalledName)
{
    return argumentsFit({{"DeviceName", DeviceName.size()},
                         {"CallerID", CallerID.size()},
                         {"CallerName", CallerName.size()},
                         {"CalledID", CalledID.size()},
                         {"CalledName", CalledName.size()}});
}

QString ApplicationObject::Version() const
{
    return m_app.Version();
}

short ApplicationObject::APIVersion() const
{
    return m_app.APIVersion();
}

bool ApplicationObject::Connect(const QString& AppName)
{
    // admitted runs first, so a refused sender's arguments are never measured or logged.
    if (!admitted() || !argumentsFit({{"AppName", AppName.size()}}))
        return false;
    try {
        return m_app.Connect(AppName);
    } catch (const Error& e) {
        replyNotConnected(e.info().description);
        return false;
    }
}

QVariantMap ApplicationObject::GetCallByID(int CallID)
{
    if (!admitted())
        return {};
    const std::optional<sdk::PluginCall> call = m_app.GetCallByID(CallID);
    // No call comes back while the API is not connected, so the reply says so rather than sending
    // an empty record.
    if (!call) {
        replyNotConnected(translated(QStringLiteral("API not connected")));
        return {};
    }
    return automationRecord(*call);
}

bool ApplicationObject::StartCall(const QString& NumberToDial)
{
    return admitted() && argumentsFit({{"NumberToDial", NumberToDial.size()}}) && m_app.StartCall(NumberToDial);
}

void ApplicationObject::Log(const QString& Text)
{
    if (!admitted() || !argumentsFit({{"Text", Text.size()}}))
        return;
    try {
        m_app.Log(Text);
    } catch (const Error& e) {
        replyNotConnected(e.info().description);
    }
}

QDBusVariant ApplicationObject::vntUniversal(const QString& sKey, const QVariantList& Params)
{
    // Params are not looked at, but their size is.
    if (!admitted() || !argumentsFit({{"sKey", sKey.size()}, {"Params", busValueSize(Params, MaxArgumentSize)}}))
        return {};
    // The box may stay open for long: the client has its answer before it appears.
    const QDBusVariant empty(QString{});
    if (calledFromDBus()) {
        // setDelayedReply makes QtDBus ignore the return value, so the empty reply is sent here
        // instead, before m_app.vntUniversal runs. The bus client is therefore not held while it
        // runs, and a direct caller gets the same empty value from the return.
        setDelayedReply(true);
        connection().send(message().createReply(QVariant::fromValue(empty)));
    }
    m_app.vntUniversal(sKey);
    return empty;
}

int ApplicationObject::ShowIncomingCall(const QString& DeviceName, const QString& CallerID,
                                        const QString& CallerName, const QString& CalledID,
                                        const QString& CalledName)
{
    // -1 stands for a refused call, the same whether admission or sizes failed.
    if (!admitted() || !fiveTextsFit(DeviceName, CallerID, CallerName, CalledID, CalledName))
        return -1;
    return m_app.ShowIncomingCall(DeviceName, CallerID, CallerName, CalledID, CalledName);
}

int ApplicationObject::ShowOutgoingCall(const QString& DeviceName, const QString& CallerID,
                                        const QString& CallerName, const QString& CalledID,
                                        const QString& CalledName)
{
    if (!admitted() || !fiveTextsFit(DeviceName, CallerID, CallerName, CalledID, CalledName))
        return -1;
    return m_app.ShowOutgoingCall(DeviceName, CallerID, CallerName, CalledID, CalledName);
}

bool ApplicationObject::SetCallAnswered(int CallID)
{
    // An int CallID needs no size check; only admission gates these two calls.
    return admitted() && m_app.SetCallAnswered(CallID);
}

bool ApplicationObject::SetCallDisconnected(int CallID)
{
    return admitted() && m_app.SetCallDisconnected(CallID);
}

} // namespace kestrin
