/*
 * Client side of a link to a Kestrin server: it opens a ServerLink socket, sends commands such as
 * listen, startcall and dropcall, and turns the server's messages into the host's call events.
 * Connect opens the link and blocks in m_waits until the socket is up and the server answers
 * accepted, while HandleMessage dispatches each received message by its keyword. m_openCalls
 * remembers the calls told to the host, so that a call told again after a lost link, a renamed
 * call identity or an id reused by a restarted server can be told apart. Calls told before
 * accepted are collected and handed to MissedCallImport together with the server's list.
 * m_linkNumber counts links so that handlers can notice when the host replaced the link while it
 * ran.
 */
#include "Connection.h"

#include "ConnectionSettings.h"
#include "MissedCallImport.h"
#include "ServerCallTimes.h"
#include "frmConnect.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/LanguageStartup.h"
#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/TextHelpers.h"
#include "common/wire/WireCallIdentity.h"
#include "common/wire/WireDate.h"
#include "common/wire/WireMessage.h"
#include "common/wire/WirePicture.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/SqlValues.h"
#include "sdk/IKestrinHost.h"
#include "sdk/KestConnEventObject.h"

#include <QHostInfo>
#include <QSqlQuery>
#include <QSet>

#include <algorithm>
#include <optional>

namespace kestrin::serverconnection {

namespace {

const QString NoServerText = QStringLiteral("No Kestrin server entered!{\\r}Please enter a server to connect to.");
// The most of a received text that a log line shows.
constexpr qsizetype LoggedChars = 256;

QString progId()
{
    return QString::fromLatin1(ProgId);
}

// Host-facing members that can throw run their body through sdk::pluginBoundary under this
// plug-in's id; Connect, for one, throws sdk::PluginException inside it.
template <class Body>
auto member(Body&& body) noexcept
{
    return sdk::pluginBoundary(progId(), std::forward<Body>(body));
}

QString cutForLog(const QString& text)
{
    // Example: a 300-character text logs its first 256 characters plus "...", 259 characters in
    // all.
    return text.size() > LoggedChars ? text.left(LoggedChars) + QStringLiteral("...") : text;
}

// The message as it came, fields on their lines, cut for the log without joining a picture.
QString loggedText(const wire::WireMessage& message)
{
    QString text = message.keyword();
    // Fields are appended only while the text is within LoggedChars: a 250-character keyword plus
    // a 10-character field 1 makes 262, so field 2 is never joined.
    for (int index = 1; index <= message.fieldCount() && text.size() <= LoggedChars; ++index)
        text += QStringLiteral("\r\n") + message.field(index);
    return cutForLog(text);
}

// A call or device id: decimal digits (an optional minus) that fit 32 bits; nothing else.
std::optional<qint32> checkedId(const QString& text)
{
    // Example: "-12" checks "12"; "-", "" and "+5" fail the digit test below.
    const QStringView digits = text.startsWith(u'-') ? QStringView(text).mid(1) : QStringView(text);
    // isDigit alone also accepts digits of other scripts; the code-point limit keeps only 0 to 9.
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit() && c.unicode() < 128; }))
        return std::nullopt;
    bool ok = false;
    // toInt still refuses values beyond 32 bits, such as 2147483648, which gives nullopt.
    const qint32 id = text.toInt(&ok, 10);
    return ok ? std::optional<qint32>(id) : std::nullopt;
}

// The server named a call it holds anew: its first message named the row it had reserved, which
// another writer took before the call's row was written, and its later ones name the row the call
// got. The start stays the call's.
bool renamedCall(const QString& held, const QString& told)
{
    // Needs a valid start in held; identical identities are not a renaming, and differing ones
    // with the same start are.
    const QDateTime start = wire::callIdentityStart(held);
    return start.isValid() && held != told && start == wire::callIdentityStart(told);
}

// The server's identity of a call in field; empty when the field holds none.
QString identityIn(const wire::WireMessage& message, int field)
{
    const QString identity = message.field(field);
    // Field text without a valid identity start counts as no identity.
    return wire::callIdentityStart(identity).isValid() ? identity : QString();
}

} // namespace

Connection::Connection() = default;

Connection::~Connection()
{
    // The link is shut down and scheduled for deletion with the object.
    releaseLink();
}

sdk::IKestrinHost* Connection::host() const
{
    // No event object or no form gives null; every caller here checks it.
    return m_events ? m_events->HostForm() : nullptr;
}

void Connection::hostLog(const QString& line)
{
    if (sdk::IKestrinHost* form = host())
        (void)form->DoLogStr(line);
}

sdk::PluginResult<bool> Connection::Init(sdk::KestConnEventObject* EventObject) noexcept
{
    return member([&] {
        m_events = EventObject;
        // Debug and Log are read from the machine settings on each Init.
        component().debugMode = isSwitchOn(GetMachineSetting({}, QStringLiteral("Debug"), 0));
        component().logMode = isSwitchOn(GetMachineSetting({}, QStringLiteral("Log"), 0));
        bool opened = false;
        // When trapErrors returns false, Init fails without the language message below.
        const bool trapped = trapErrors({}, [&] {
            sdk::IKestrinHost* form = host();
            if (!form)
                throw Error(91, QStringLiteral("Object variable or With block variable not set"));
            const sdk::HostLocalization hostLoc = form->objLocVesk().value();
            m_loc.sLanguageTableName = hostLoc.sLanguageTableName;
            m_loc.sDBPassword = hostLoc.sDBPassword;
            // The language column comes from the user settings, Native by default.
            const QString column = userText({}, QStringLiteral("LanguageColumn"), QStringLiteral("Native"));
            opened = SetupLanguage(hostLoc.sLanguageDB, column, m_loc);
        });
        if (!trapped)
            return false;
        // A language table that could not be opened is reported before Init fails, and
        // installTranslation runs only once it is open.
        if (!opened) {
            RaiseError(translated(QStringLiteral("Unable to init language")));
            return false;
        }
        installTranslation(m_loc);
        return true;
    });
}

sdk::PluginResult<bool> Connection::IsConnected() noexcept
{
    return m_isConnected;
}

sdk::PluginResult<bool> Connection::HasSettings() noexcept
{
    return true;
}

sdk::PluginResult<bool> Connection::CanReject() noexcept
{
    return m_canReject;
}

sdk::PluginResult<QString> Connection::CallerExtra() noexcept
{
    return m_callerExtra;
}

sdk::PluginResult<void> Connection::ShowSettings() noexcept
{
    return member([this] {
        sdk::IKestrinHost* form = host();
        // The dialog is parented to the host's owner window when there is one.
        frmConnect dialog(form ? form->OwnerWindow().valueOr(nullptr) : nullptr);
        (void)dialog.EditConnection();
    });
}

sdk::PluginResult<void> Connection::ShowHelp() noexcept
{
    return {};
}

sdk::PluginResult<void> Connection::ShowAbout() noexcept
{
    return member([] {
        MsgBox(translated(QStringLiteral("Kestrin-Plugin for Kestrin Server Connection.")) + QStringLiteral("\n\n")
                   + QStringLiteral("Dulcamo Software"),
               vbInformation);
    });
}

sdk::PluginResult<bool> Connection::RejectCall(qint32 CallID) noexcept
{
    return member([&] {
        // The command is sent and false is returned whether or not the send succeeded.
        SendData(QStringLiteral("rejectcall"), {QString::number(CallID)});
        return false;
    });
}

sdk::PluginResult<bool> Connection::DropCall(qint32 CallID) noexcept
{
    return member([&] {
        // As RejectCall: the send result is not returned.
        SendData(QStringLiteral("dropcall"), {QString::number(CallID)});
        return false;
    });
}

sdk::PluginResult<bool> Connection::StartCall(qint32 DeviceID, const QString& number) noexcept
{
    // Unlike reject and drop, the answer is whether startcall reached the socket.
    return member([&] { return SendData(QStringLiteral("startcall"), {QString::number(DeviceID), number}); });
}

sdk::PluginResult<QVariant> Connection::vntUniversal(const QString& sKey, const QVariant&) noexcept
{
    return member([&] {
        // No key is handled: each call reports an error and returns an empty QVariant.
        RaiseError(translated(QStringLiteral("Unknown call to vntUniversal: %s"), {sKey}));
        return QVariant();
    });
}

sdk::PluginResult<bool> Connection::Disconnect() noexcept
{
    // A refusal held from before is cleared so the next Connect tries the server again.
    m_finalRefusal.reset();
    releaseLink();
    return false;
}

sdk::PluginResult<std::shared_ptr<sdk::OutgoingDeviceList>> Connection::OutgoingCallDevices() noexcept
{
    return member([this] {
        // Without an accepted link, an empty list is returned and nothing is asked.
        if (!m_isConnected)
            return std::make_shared<sdk::OutgoingDeviceList>();
        if (!m_devicesReceived) {
            // A fresh list is made, requested, and waited for until handleOutgoingDevices sets the
            // flag, the link drops, or the devices wait length runs out; the list then holds what
            // has arrived so far.
            m_devices = std::make_shared<sdk::OutgoingDeviceList>();
            SendData(QStringLiteral("getoutgoingdevices"), {});
            m_waits.waitUntil(linkWaitLengths().devices, [this] { return m_devicesReceived || !m_isConnected; });
        }
        return m_devices;
    });
}

sdk::PluginResult<bool> Connection::Connect() noexcept
{
    return member([this] {
        LogToProtocolFile(progId() + QStringLiteral(".Connect()"));
        // A blank stored server is reported as error -1 before any socket is opened.
        if (storedServer().trimmed().isEmpty())
            throw sdk::PluginException({-1, translated(NoServerText), progId()});
        // Refused after the link counted as up: the server would refuse this attempt too.
        const bool connected = !m_finalRefusal && connectToServer();
        // A refusal stored during connectToServer is thrown here and emptied by the exchange, so
        // it is reported once.
        if (m_finalRefusal)
            throw sdk::PluginException({sdk::ErrLinkRefused, *std::exchange(m_finalRefusal, std::nullopt), progId()});
        return connected;
    });
}

bool Connection::connectToServer()
{
    try {
        openLink(storedServer().trimmed());
        // Kept to notice that a handler or the host released or replaced the link during a wait.
        const ServerLink* opened = m_link;
        // First wait: until accepted, until the link is released, or until the socket leaves its
        // opening state.
        m_waits.waitUntil(linkWaitLengths().tcp, [this] { return m_isConnected || !m_link || !m_link->isOpening(); });
        // Ended (or replaced) meanwhile by the host or by a refusal: nothing more to tell.
        if (m_link != opened)
            return m_isConnected;
        // Neither accepted nor socket-connected after the first wait counts as a timeout, and the
        // host is told of the disconnect.
        if (!m_isConnected && !m_link->isConnected()) {
            releaseLink();
            hostLog(progId() + QStringLiteral(": ") + translated(QStringLiteral("Timed out trying to connect")));
            if (m_events)
                m_events->RaiseDisconnected(progId());
            return false;
        }
        // Second wait: for accepted, for as long as the socket stays connected.
        m_waits.waitUntil(linkWaitLengths().accepted,
                          [this] { return m_isConnected || !m_link || !m_link->isConnected(); });
        if (m_link != opened)
            return m_isConnected;
        // A socket still connected after the second wait counts as connected even without
        // accepted.
        m_isConnected = m_isConnected || m_link->isConnected();
        LogToProtocolFile(progId() + QStringLiteral(" connected after wait: ")
                          + (m_isConnected ? QStringLiteral("True") : QStringLiteral("False")));
        if (!m_isConnected)
            releaseLink();
        return m_isConnected;
    } catch (const std::exception&) {
        // The description gets the error's line in parentheses when one is known, for example
        // "text (12)".
        const ErrorInfo caught = caughtError();
        QString description = caught.description;
        if (caught.line > 0)
            description += QStringLiteral(" (%1)").arg(caught.line);
        hostLog(progId() + QStringLiteral(": ")
                + translated(QStringLiteral("Error while connecting: \"%s\""), {description}));
        releaseLink();
        if (m_events)
            m_events->RaiseDisconnected(progId());
        return false;
    }
}

void Connection::openLink(const QString& server)
{
    // The old link goes first; the incremented number marks everything told from here on as told
    // on this link, and accepted state and calls told before accepted restart empty.
    releaseLink();
    ++m_linkNumber;
    m_acceptedOnLink = false;
    m_toldBeforeAccepted.clear();
    m_link = new ServerLink;
    ServerLink* link = m_link;
    // Each connection has the link as context object, so its lambdas stop with that link and never
    // act for a later one.
    QObject::connect(link, &ServerLink::connected, link, [this] { OnSocketConnected(); });
    QObject::connect(link, &ServerLink::messageReceived, link,
                     [this](const wire::WireMessage& message) { HandleMessage(message); });
    QObject::connect(link, &ServerLink::invalidMessage, link, [this] {
        hostLog(translated(QStringLiteral("Kestrin Server sent a message that is no valid text; it was skipped")));
    });
    QObject::connect(link, &ServerLink::tooManyFields, link, [this] {
        hostLog(translated(QStringLiteral("Kestrin Server sent a message of more than %s fields; it was skipped"),
                           {QString::number(ServerLink::MaxMessageFields)}));
    });
    // Only an over-long message closes the link; invalid messages and those with too many fields
    // are logged and skipped.
    QObject::connect(link, &ServerLink::messageTooLong, link, [this] {
        linkLost(translated(QStringLiteral("Kestrin Server sent a message longer than %s bytes; the connection was closed"),
                            {QString::number(ServerLink::MaxMessageBytes)}));
    });
    QObject::connect(link, &ServerLink::closedByServer, link, [this] { OnServerClosed(); });
    QObject::connect(link, &ServerLink::socketError, link,
                     [this](int number, const QString& description) { OnSocketError(number, description); });
    // Opened only after every signal is hooked up, so no early signal goes unheard.
    link->open(server, storedPort());
}

void Connection::releaseLink()
{
    // Cleared before the waits are rechecked, so a waiter sees the link down.
    m_isConnected = false;
    if (m_link) {
        // Released from inside its own handlers too: closed now, deleted later.
        m_link->shutDown();
        m_link->deleteLater();
        m_link = nullptr;
    }
    // Waits re-evaluate their conditions even when no link was held.
    m_waits.recheck();
}

void Connection::linkLost(const QString& reason)
{
    hostLog(reason);
    // Disconnected is raised only for a link counted as up; a failure while connecting just wakes
    // the waits so connectToServer sees it.
    const bool wasUp = m_isConnected;
    if (wasUp)
        releaseLink();
    m_waits.recheck();
    if (wasUp && m_events)
        m_events->RaiseDisconnected(progId());
}

void Connection::CancelConnectionInit()
{
    releaseLink();
}

void Connection::OnSocketConnected()
{
    // Raised when the socket connects, before accepted; m_isConnected is set by handleAccepted or
    // by connectToServer after its waits.
    if (m_events)
        m_events->RaiseConnected(progId());
    m_waits.recheck();
}

void Connection::OnServerClosed()
{
    // A close before the link counted as up only wakes the waits; connectToServer handles it.
    if (!m_isConnected) {
        m_waits.recheck();
        return;
    }
    linkLost(translated(QStringLiteral("Kestrin Server was stopped")));
}

void Connection::OnSocketError(int number, const QString& description)
{
    constexpr int ConnectionRefused = 10061;
    // A refused connection is reported with a hint naming the stored server; other errors keep the
    // socket's description.
    linkLost(number == ConnectionRefused
                 ? translated(QStringLiteral("Unable to connect to Server!{\\r}Is Kestrin Server running on %s?"),
                              {storedServer()})
                 : description);
}

bool Connection::SendData(const QString& command, const QStringList& Data)
{
    // Nothing is sent without a connected socket.
    if (!m_link || !m_link->isConnected())
        return false;
    // Pings are left out of the log.
    if (component().logMode && command != QStringLiteral("ping")) {
        QStringList shown = Data;
        // The password is field 2 of "listen", whatever it reads.
        if (command == QStringLiteral("listen") && shown.size() > 1)
            shown[1] = QStringLiteral("*****");
        shown.prepend(command);
        hostLog(QStringLiteral("Sending: ") + shown.join(QStringLiteral("\r\n")));
    }
    if (m_link && m_link->send(wire::encodeMessage(command, Data)))
        return true;
    // A failed send on a link counted as up releases it and tells the host; on one not yet up it
    // just returns false.
    if (m_isConnected) {
        releaseLink();
        hostLog(translated(QStringLiteral("Error sending \"%s\" to Kestrin Server"), {command}));
        if (m_events)
            m_events->RaiseDisconnected(progId());
    }
    return false;
}

void Connection::sendListen()
{
    sdk::IKestrinHost* form = host();
    const QString acceptedNumbers = form ? form->txtAcceptedNumber().valueOr(QString()) : QString();
    // Without a stored LastCall, the current time is used.
    QString lastCall = userText({}, QStringLiteral("LastCall"), wire::FormatCallDate(currentDateTime(), true));
    // The calls of the seconds before come again, known here as held: a call the server stamped
    // a little before this clock did is not missed, nor the end of the last call handled here.
    if (QDateTime last = wire::ParseCallDate(lastCall, true); last.isValid()) {
        // The stored time goes back by HeldCallSeconds, then further back to the believed start of
        // any open call not yet ended, so the server resends calls from the earliest of these.
        last = last.addSecs(-MissedCallImport::HeldCallSeconds);
        // A call held open here that began before brings its end, should it have ended meanwhile.
        for (const OpenCall& open : std::as_const(m_openCalls)) {
            const QDateTime start = believedStart(open.call.identity, open.toldAt);
            if (!open.ended && start.isValid())
                last = std::min(last, start);
        }
        lastCall = wire::FormatCallDate(last, true);
    }
    // The listen fields in order: accepted numbers, password, local host name, last call time,
    // installed version; SendData masks field 2 in its log.
    SendData(QStringLiteral("listen"), {acceptedNumbers, storedPassword(), QHostInfo::localHostName(), lastCall,
                                        machineText({}, QStringLiteral("InstalledVersion"))});
}

void Connection::HandleMessage(const wire::WireMessage& message)
{
    if (component().logMode)
        hostLog(translated(QStringLiteral("Received: %s"), {loggedText(message)}));
    const QString keyword = message.keyword();
    try {
        // The server's connect is answered with listen.
        if (keyword == QStringLiteral("connect")) {
            sendListen();
        } else if (keyword == QStringLiteral("accepted")) {
            handleAccepted(message);
        } else if (keyword == QStringLiteral("incomingcall") || keyword == QStringLiteral("outgoingcall")) {
            handleCall(message, keyword == QStringLiteral("incomingcall"));
        } else if (keyword == QStringLiteral("disconnect") || keyword == QStringLiteral("answered")) {
            handleCallState(message, keyword == QStringLiteral("answered"));
        } else if (keyword == QStringLiteral("wrongpass")) {
            // Wrong password and wrong protocol are final refusals, stored for Connect; maxreached
            // is not.
            handleRefusal(translated(QStringLiteral("The Kestrin server rejected the password")), true);
        } else if (keyword == QStringLiteral("wrongprotocol")) {
            handleRefusal(translated(
                QStringLiteral("Wrong protocol version (Client: %s vs. Server: %s).{\\r}Please make sure that the server "
                               "and the client have the same version of Kestrin installed."),
                {machineText({}, QStringLiteral("InstalledVersion")), cutForLog(message.field(1))}), true);
        } else if (keyword == QStringLiteral("maxreached")) {
            handleRefusal(translated(
                QStringLiteral("The maximum number of clients has reached.{\\r}Please try again later.")), false);
        } else if (keyword == QStringLiteral("outgoingdevices")) {
            handleOutgoingDevices(message);
        } else if (keyword == QStringLiteral("timeout")) {
            hostLog(translated(QStringLiteral("Kestrin Server kicked me (timeout)")));
            // A timeout ends the link and tells the host even when it had not yet been accepted.
            releaseLink();
            if (m_events)
                m_events->RaiseDisconnected(progId());
        } else {
            hostLog(translated(QStringLiteral("Kestrin Server sent an unknown command: %s"), {cutForLog(keyword)}));
        }
    } catch (const std::exception&) {
        // Errors from one message are logged so the link carries on with the next.
        const ErrorInfo caught = caughtError();
        hostLog(translated(QStringLiteral("Error while handling \"%s\" from Kestrin Server: %s"),
                           {cutForLog(keyword), caught.description}));
    }
}

void Connection::handleCall(const wire::WireMessage& message, bool incoming)
{
    // Field 1 is the call id; a call without a valid one is not told to the host.
    const std::optional<qint32> callId = checkedId(message.field(1));
    if (!callId) {
        hostLog(translated(QStringLiteral("Kestrin Server sent an invalid call id: %s"), {cutForLog(message.field(1))}));
        return;
    }
    // Field 7 and, for incoming calls, field 6 are kept for the host's queries even when the call
    // turns out to be a repeat.
    m_callerExtra = message.field(7);
    if (incoming)
        m_canReject = TextToBoolean(message.field(6));
    const QString identity = identityIn(message, wire::CallIdentityField);
    // The party is field 2 for incoming and field 4 for outgoing calls.
    const MissedCallImport::LiveCall told{incoming, message.field(incoming ? 2 : 4), 0, identity};
    bool wasAnswered = false;
    bool answerFollows = false;
    qint32 heldRow = 0;
    // An open call counts as this one only in the same direction; otherwise a row held from before
    // a restart is looked for.
    if (OpenCall* open = openCall(*callId, identity); open && open->call.incoming == incoming) {
        const bool known =
            !identity.isEmpty() && (open->call.identity == identity || renamedCall(open->call.identity, identity));
        // The held call had no party and this report brings one.
        const bool callerCame = open->call.party.isEmpty() && !told.party.isEmpty();
        learnIdentity(*open, identity);
        // Told again once its caller id came, after its end.
        if (open->ended && known) {
            if (callerCame)
                completeEndedCall(message, open->call.row);
            open->call.party = told.party;
            return;
        }
        // The call was last told on an earlier link.
        const bool newLink = open->link != m_linkNumber;
        // A link that follows the one a call was told on hears of it again while it goes on:
        // the host holds it.
        if (!open->ended && newLink && (known || open->call.party == told.party) && !callerCame) {
            open->link = m_linkNumber;
            // answerToldAgain makes handleCallState drop the next answered for this call once,
            // since the host already has it answered.
            open->answerToldAgain = open->answered;
            // Recorded for the import that follows accepted.
            toldBeforeAccepted(open->call);
            return;
        }
        if (!open->ended && open->answered && newLink && callerCame && !known) {
            // An answered call with no caller, told on a later link with one and not named as the
            // same call: a server that restarted gave its id to another call. The held call ends
            // first, so that the host does not take the new caller for its caller id.
            open->ended = true;
            if (m_events)
                m_events->RaiseCallDisconnected(progId(), *callId);
        } else {
            // The answered state carries over to the new record; answerFollows only when told
            // again on a new link.
            wasAnswered = open->answered && !open->ended;
            answerFollows = wasAnswered && newLink;
        }
    } else {
        // A repeat would have matched above, so a host row left from before a restart may be this
        // call.
        heldRow = rowHeldBeforeRestart(told);
    }
    // Another call under the id of one held open (a server that restarted gives its ids anew):
    // the host is not to take it for that one told again.
    const auto other = std::find_if(m_openCalls.begin(), m_openCalls.end(), [&](const OpenCall& call) {
        return call.id == *callId && !call.ended && !identity.isEmpty() && !call.call.identity.isEmpty()
               && call.call.identity != identity && !renamedCall(call.call.identity, identity);
    });
    if (other != m_openCalls.end()) {
        other->ended = true;
        if (m_events)
            m_events->RaiseCallDisconnected(progId(), *callId);
    }
    // The picture's extension field depends on the direction.
    const ReceivedPictures::Result picture =
        m_pictures.save(message, incoming ? wire::IncomingPictureExtensionField : wire::OutgoingPictureExtensionField);
    if (picture.outcome == ReceivedPictures::Outcome::Unusable)
        hostLog(translated(QStringLiteral("The picture of call %s from Kestrin Server was not saved"),
                           {QString::number(*callId)}));
    // Without an event object nothing is told to the host or recorded in m_openCalls.
    if (!m_events)
        return;
    // Taken before the events are raised and compared at the end.
    const int link = m_linkNumber;
    const QDateTime toldAt = currentDateTime();
    if (incoming) {
        m_events->RaiseIncomingCall(progId(), *callId, message.field(2), message.field(5), {}, picture.path,
                                    message.field(3), message.field(4));
    } else {
        m_events->RaiseOutgoingCall(progId(), *callId, message.field(2), message.field(3), {}, message.field(4),
                                    message.field(5), {}, picture.path);
    }
    OpenCall reported{*callId, told, wasAnswered, answerFollows, false, link, toldAt};
    // Zero when the host holds no matching call for this id and direction.
    reported.call.row = hostRowOf(*callId, incoming);
    if (sdk::IKestrinHost* form = host(); form && reported.call.row != 0) {
        const QSqlDatabase db = form->objDataConn().value();
        // The identity and the server's start are stored on the host's row.
        identities().store(reported.call.row, identity);
        takeServerStart(db, reported.call.row, identity);
        // The call is the host's new row now; the one it had of it before goes.
        if (heldRow != 0 && heldRow != reported.call.row) {
            executedStatement(db, QStringLiteral("DELETE FROM Calls WHERE CallID = ?"), {heldRow});
            LogToProtocolFile(QStringLiteral("[%1] Row %2 held before is the same call of Kestrin Server: removed")
                                  .arg(reported.call.row)
                                  .arg(heldRow));
            (void)form->RefreshGrid();
        }
    }
    // Every earlier record with this id or identity is replaced, leaving one record for the id.
    m_openCalls.removeIf([&](const OpenCall& call) {
        return call.id == *callId || (!identity.isEmpty() && call.call.identity == identity);
    });
    m_openCalls.append(reported);
    // Over the cap, the first ended record goes, or else the oldest.
    if (m_openCalls.size() > MaxOpenCalls) {
        const auto ended = std::find_if(m_openCalls.begin(), m_openCalls.end(), [](const OpenCall& call) { return call.ended; });
        m_openCalls.erase(ended != m_openCalls.end() ? ended : m_openCalls.begin());
    }
    // The host ran meanwhile: a new link may have begun.
    if (link == m_linkNumber)
        toldBeforeAccepted(reported.call);
}

qint32 Connection::rowHeldBeforeRestart(const MissedCallImport::LiveCall& told) const
{
    const QDateTime start = wire::callIdentityStart(told.identity);
    sdk::IKestrinHost* form = host();
    // Without a host or a valid identity start there is nothing to compare.
    if (!form || !start.isValid())
        return 0;
    const QSqlDatabase db = form->objDataConn().valueOr(QSqlDatabase());
    if (!db.isOpen())
        return 0;
    const ServerCallColumn column = identities();
    QSet<qint32> ownRows;
    // Rows already held open here belong to other calls and are excluded.
    for (const OpenCall& open : std::as_const(m_openCalls))
        ownRows.insert(open.call.row);
    const QString party = told.incoming ? QStringLiteral("CallerID") : QStringLiteral("CalledID");
    // A row already stored under this identity is checked first.
    if (const qint32 row = column.rowOf(told.identity); row != 0 && !ownRows.contains(row)) {
        // Named by the server: the same call while it has not ended and has the same direction
        // and party (or none yet, when its caller id came after this installation stopped).
        QSqlQuery same = executedStatement(
            db, QStringLiteral("SELECT Incoming, COALESCE(%1, '') FROM Calls WHERE CallID = ? AND CallEnd IS NULL").arg(party),
            {row});
        const bool isSame = same.next() && same.value(0).toBool() == told.incoming
                            && (same.value(1).toString().isEmpty() || same.value(1).toString() == told.party);
        return isSame ? row : 0;
    }
    // A row this plug-in stored that names no call: the nearest like it that has not ended.
    QSqlQuery like = executedStatement(
        db, QStringLiteral("SELECT CallID, CallDate, Incoming, COALESCE(%1, ''), COALESCE(CalledDevice, '') FROM Calls"
                           " WHERE CallEnd IS NULL AND CallDate >= ? AND CallDate <= ? AND %2 = ''")
                .arg(party, column.selectedIdentity()),
        {sqlDateTime(db, start.addSecs(-MissedCallImport::HeldCallSeconds)),
         sqlDateTime(db, start.addSecs(MissedCallImport::HeldCallSeconds))});
    const QString ownDevice = storedHostName();
    qint32 nearest = 0;
    qint64 nearestSeconds = 0;
    while (like.next()) {
        const qint32 row = like.value(0).toInt();
        const qint64 seconds = qAbs(dateTimeFromSql(like.value(1)).secsTo(start));
        // Same direction, same party, and a device equal to the stored host name.
        const bool alike = like.value(2).toBool() == told.incoming && like.value(3).toString() == told.party
                           && like.value(4).toString() == ownDevice;
        // The row closest in time wins; among equal distances the first found stays.
        if (alike && !ownRows.contains(row) && (nearest == 0 || seconds < nearestSeconds)) {
            nearest = row;
            nearestSeconds = seconds;
        }
    }
    return nearest;
}

void Connection::completeEndedCall(const wire::WireMessage& message, qint32 row)
{
    sdk::IKestrinHost* form = host();
    // No host or no row: nothing to complete.
    if (!form || row == 0)
        return;
    const QSqlDatabase db = form->objDataConn().value();
    QSqlQuery update = executedStatement(
        db, QStringLiteral("UPDATE Calls SET CallerID = ?, CallerName = ? WHERE CallID = ? AND COALESCE(CallerID, '') = ''"),
        {message.field(2), message.field(5), row});
    // No row changed when its caller id was already set, and then the host is not told again.
    if (update.numRowsAffected() < 1)
        return;
    QString number = message.field(2);
    (void)form->IncomingCallHandling(number, row).value();
}

Connection::OpenCall* Connection::openCall(qint32 callId, const QString& identity)
{
    // An identity match comes first; an id match counts only where either side lacks an identity
    // or the identity was renamed.
    if (!identity.isEmpty()) {
        for (OpenCall& open : m_openCalls) {
            if (open.call.identity == identity)
                return &open;
        }
    }
    for (OpenCall& open : m_openCalls) {
        if (open.id == callId
            && (identity.isEmpty() || open.call.identity.isEmpty() || renamedCall(open.call.identity, identity)))
            return &open;
    }
    return nullptr;
}

void Connection::learnIdentity(OpenCall& open, const QString& identity)
{
    // An identity is taken only when the call has none or this one renames it.
    if (identity.isEmpty() || (!open.call.identity.isEmpty() && !renamedCall(open.call.identity, identity)))
        return;
    open.call.identity = identity;
    // Calls held for the import get the identity too, matched by row.
    for (MissedCallImport::LiveCall& told : m_toldBeforeAccepted) {
        if (told.row != 0 && told.row == open.call.row)
            told.identity = identity;
    }
    identities().store(open.call.row, identity);
    if (sdk::IKestrinHost* form = host(); form && open.call.row != 0)
        takeServerStart(form->objDataConn().value(), open.call.row, identity);
}

ServerCallColumn Connection::identities() const
{
    sdk::IKestrinHost* form = host();
    // No host gives a column over a default-constructed QSqlDatabase.
    return ServerCallColumn(form ? form->objDataConn().valueOr(QSqlDatabase()) : QSqlDatabase());
}

void Connection::toldBeforeAccepted(const MissedCallImport::LiveCall& call)
{
    // After accepted, nothing more is collected for the import.
    if (m_acceptedOnLink)
        return;
    // Told again with its caller id: the later report is the call.
    if (call.row != 0)
        m_toldBeforeAccepted.removeIf([&](const MissedCallImport::LiveCall& told) { return told.row == call.row; });
    m_toldBeforeAccepted.append(call);
}

void Connection::handleCallState(const wire::WireMessage& message, bool answered)
{
    const std::optional<qint32> callId = checkedId(message.field(1));
    if (!callId) {
        hostLog(translated(QStringLiteral("Kestrin Server sent an invalid call id: %s"), {cutForLog(message.field(1))}));
        return;
    }
    // Call-state messages carry the identity in their own field.
    const QString identity = identityIn(message, wire::CallStateIdentityField);
    OpenCall* open = openCall(*callId, identity);
    if (open) {
        learnIdentity(*open, identity);
        // An answer told after the end would make the host's ended call go on again; an end told
        // again changes nothing there.
        if (open->ended && answered)
            return;
    } else if (std::any_of(m_openCalls.cbegin(), m_openCalls.cend(),
                           [&](const OpenCall& call) { return call.id == *callId && !call.ended; })) {
        // Another call of the server under an id the host holds a call by.
        return;
    }
    if (answered) {
        if (open) {
            // Told again with its call after a lost link: the host knows.
            if (std::exchange(open->answerToldAgain, false))
                return;
            // Answers for calls with no record are still told to the host.
            open->answered = true;
        }
        if (m_events)
            m_events->RaiseCallAnswered(progId(), *callId);
        return;
    }
    // Only a call with a record has a row and identity for the server's end.
    qint32 endedRow = 0;
    QString endedIdentity;
    if (open) {
        open->ended = true;
        endedRow = open->call.row;
        endedIdentity = open->call.identity;
    }
    if (m_events)
        m_events->RaiseCallDisconnected(progId(), *callId);
    // The host ended the row at its own time: a call learnt of late (the server's lookup held its
    // start back) ends at the server's end, as long as it was.
    const QDateTime end = wire::parseExactCallDate(message.field(wire::CallStateEndField));
    // The server's end is written only for a known row and a valid end time.
    if (sdk::IKestrinHost* form = host(); form && endedRow != 0 && end.isValid())
        takeServerEnd(form->objDataConn().value(), endedRow, endedIdentity, end);
}

void Connection::handleAccepted(const wire::WireMessage& message)
{
    // Accepted marks the link up and wakes Connect's waits.
    m_isConnected = true;
    m_waits.recheck();
    // Taken before m_acceptedOnLink is set, after which toldBeforeAccepted collects nothing on
    // this link.
    const QList<MissedCallImport::LiveCall> toldBefore = std::exchange(m_toldBeforeAccepted, {});
    m_acceptedOnLink = true;
    QList<MissedCallImport::LiveCall> unidentified;
    // Rows from earlier links still lacking an identity go to the import to be matched.
    for (const OpenCall& open : std::as_const(m_openCalls)) {
        if (open.link != m_linkNumber && open.call.row != 0 && open.call.identity.isEmpty())
            unidentified.append(open.call);
    }
    QSet<qint32> carried;
    if (sdk::IKestrinHost* form = host())
        carried = MissedCallImport(*form).run(message.records(1), toldBefore, unidentified);
    // Still going on, the server would have told of them again before its list.
    QList<qint32> ended;
    for (OpenCall& open : m_openCalls) {
        if (!open.ended && open.link != m_linkNumber && open.call.row != 0 && carried.contains(open.call.row)) {
            open.ended = true;
            ended.append(open.id);
        }
    }
    // Events are raised after the loop, so host handlers do not run while m_openCalls is being
    // walked.
    for (const qint32 callId : std::as_const(ended)) {
        if (m_events)
            m_events->RaiseCallDisconnected(progId(), callId);
    }
    hostLog(translated(QStringLiteral("Connected to %s"), {storedServer()}));
}

qint32 Connection::hostRowOf(qint32 callId, bool incoming) const
{
    sdk::IKestrinHost* form = host();
    if (!form)
        return 0;
    const sdk::PluginCall call = form->GetCallByID(callId).valueOr(sdk::PluginCall());
    // A row is returned only when the host's call has this id and direction.
    return call.CallID == QString::number(callId) && call.Outgoing != incoming ? call.DBCallID : 0;
}

void Connection::handleRefusal(const QString& report, bool final)
{
    // A final refusal is stored so that Connect can throw it.
    if (final)
        m_finalRefusal = report;
    RaiseError(report);
    // The box ran the event loop: the host may have ended the link meanwhile.
    const bool wasUp = m_isConnected;
    // Releases the link, which also clears m_isConnected.
    CancelConnectionInit();
    // Refused during Connect, its answer says so; refused later, only this tells the host.
    if (wasUp && m_events)
        m_events->RaiseDisconnected(progId());
}

void Connection::handleOutgoingDevices(const wire::WireMessage& message)
{
    // A list arriving unasked still gets a list to go into.
    if (!m_devices)
        m_devices = std::make_shared<sdk::OutgoingDeviceList>();
    for (const QStringList& entry : message.records(1)) {
        // Entries without an id are skipped without a log line.
        if (entry.value(0).isEmpty())
            continue;
        if (const std::optional<qint32> deviceId = checkedId(entry.value(0)))
            m_devices->Add(*deviceId, entry.value(1));
        else
            hostLog(translated(QStringLiteral("Kestrin Server sent an invalid device id: %s"), {cutForLog(entry.value(0))}));
    }
    // The flag ends OutgoingCallDevices' wait once the recheck runs.
    m_devicesReceived = true;
    m_waits.recheck();
}

} // namespace kestrin::serverconnection
