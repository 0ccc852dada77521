/*
 * Follows logind's PrepareForSleep signal on the given bus and holds a delay inhibitor so that
 * standby waits for the engine. The constructor subscribes first and takes the inhibitor only when
 * that worked. The slot turns a standby start into goingToSleep. After a resume it takes a fresh
 * inhibitor, since suspendHandled gave up the old one, and then emits resumed. m_logindOwner is
 * kept current by a service watcher and decides which senders of the signal count.
 */
#include "PowerMonitor.h"

#include "common/Component.h"
#include "common/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusServiceWatcher>

namespace kestrin {

namespace {

// The signal name is used both to subscribe and to unsubscribe, so both calls must use this same
// text.
const char* const prepareForSleep = "PrepareForSleep";

// Returns false so that watchLogind can hand its result straight back.
bool notWatched(const QString& reason)
{
    LogToProtocolFile(translated(QStringLiteral("Standby and resume not watched: %s"), {reason}));
    return false;
}

} // namespace

PowerMonitor::PowerMonitor(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    // The inhibitor is taken only when watching, because without goingToSleep nothing would call
    // suspendHandled, and each standby would be held up for nothing.
    m_watching = watchLogind();
    if (m_watching)
        takeInhibitor();
}

PowerMonitor::~PowerMonitor()
{
    // Only a successful watchLogind connected the slot, so only then is there a connection to
    // remove.
    if (m_watching)
        m_bus.disconnect(LogindService, LogindPath, LogindManager, QLatin1String(prepareForSleep), this,
                         SLOT(onPrepareForSleep(bool, QDBusMessage)));
}

void PowerMonitor::suspendHandled()
{
    // Replacing the descriptor drops the held lock handle; once logind's handle is closed, the
    // delay it granted ends.
    m_inhibitor = QDBusUnixFileDescriptor();
}

bool PowerMonitor::watchLogind()
{
    if (!m_bus.isConnected())
        return notWatched(translated(QStringLiteral("no system bus: %s"), {m_bus.lastError().message()}));
    // Watched before asking, so no change of owner falls between the two.
    auto* ownerWatcher = new QDBusServiceWatcher(LogindService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(ownerWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { m_logindOwner = newOwner; });
    const QDBusReply<QString> owner = m_bus.interface()->serviceOwner(LogindService);
    if (!owner.isValid()) {
        // The watcher is removed on failure, so nothing updates m_logindOwner while the monitor
        // stays idle.
        delete ownerWatcher;
        return notWatched(translated(QStringLiteral("logind is not on the system bus")));
    }
    // The unique connection name, such as ":1.5", is what message.service() reports for logind's
    // own signals.
    m_logindOwner = owner.value();
    if (!m_bus.connect(LogindService, LogindPath, LogindManager, QLatin1String(prepareForSleep), this,
                       SLOT(onPrepareForSleep(bool, QDBusMessage)))) {
        delete ownerWatcher;
        return notWatched(m_bus.lastError().message());
    }
    return true;
}

void PowerMonitor::takeInhibitor()
{
    // The arguments are, in order: what to inhibit, who asks, why, and the mode; "delay" holds
    // standby only until the returned descriptor is closed.
    QDBusMessage call = QDBusMessage::createMethodCall(LogindService, LogindPath, LogindManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Kestrin") << translated(QStringLiteral("Stopping the call monitor"))
         << QStringLiteral("delay");
    const QDBusReply<QDBusUnixFileDescriptor> reply = m_bus.call(call);
    // On failure the monitor still watches; standby is simply not delayed.
    if (reply.isValid())
        m_inhibitor = reply.value();
    else
        LogToProtocolFile(translated(QStringLiteral("Standby not delayed for the call monitor: %s"), {reply.error().message()}));
}

// start is true when standby is about to begin, and false once the machine has resumed.
void PowerMonitor::onPrepareForSleep(bool start, const QDBusMessage& message)
{
    // Any process may send this signal, even straight to us; only logind's counts.
    if (m_logindOwner.isEmpty() || message.service() != m_logindOwner)
        return;
    if (start) {
        emit goingToSleep();
        return;
    }
    // Taken before the resume handling, so a new standby during it waits for the engine too.
    if (!holdsInhibitor())
        takeInhibitor();
    emit resumed();
}

} // namespace kestrin
