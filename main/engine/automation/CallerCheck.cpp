/*
 * Decides whether a bus caller belongs to the program's own Unix user, caching a uid per unique
 * name. watch subscribes to NameOwnerChanged. When a name appears, learn asks for its uid,
 * asynchronously through the bus or at once through a set lookup, and settle stores the answer.
 * When a name leaves, its entry and any pending question are dropped. check goes through ask,
 * which first finishes a pending question, then uses the cache, and then asks synchronously.
 * Without any uid, check falls back to whether every bus socket sits in a folder only the owner
 * may enter.
 */
#include "CallerCheck.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include <sys/stat.h>

namespace kestrin {

namespace {

const QString DaemonService = QStringLiteral("org.freedesktop.DBus");
const QString DaemonPath = QStringLiteral("/org/freedesktop/DBus");

QDBusMessage uidQuestion(const QString& sender)
{
    return QDBusMessage::createMethodCall(DaemonService, DaemonPath, DaemonService,
                                          QStringLiteral("GetConnectionUnixUser"))
        << sender;
}

// The session bus's address as libdbus finds it.
QString sessionBusAddress()
{
    // The environment address wins. Otherwise the runtime folder's socket is used:
    // XDG_RUNTIME_DIR=/run/user/1000 gives "unix:path=/run/user/1000/bus". The result is "" when
    // neither variable is set.
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty())
        return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return runtime.isEmpty() ? QString() : QStringLiteral("unix:path=") + runtime + QStringLiteral("/bus");
}

// The socket path of one "unix:path=…" address; "" for any other kind.
QString socketPath(const QString& address)
{
    static const QString unixPrefix = QStringLiteral("unix:");
    // Addresses that do not start with "unix:" give "", as do unix addresses without a path= key,
    // so they never count as owner-only.
    if (!address.startsWith(unixPrefix))
        return {};
    for (const QString& pair : address.mid(unixPrefix.size()).split(u',')) {
        // D-Bus addresses escape bytes, so the value is percent-decoded: "/run/x%2Cy/bus" becomes
        // "/run/x,y/bus".
        if (pair.startsWith(QLatin1String("path=")))
            return QString::fromUtf8(QByteArray::fromPercentEncoding(pair.mid(5).toUtf8()));
    }
    return {};
}

bool onlyOwnerEnters(const QString& folder, uint ownUid)
{
    struct stat info {};
    // The folder must be a directory owned by ownUid with no search bit for group or others.
    // Without search no one else can reach the socket inside, so read bits alone do not matter:
    // mode 0700 passes and 0711 fails.
    return ::stat(QFile::encodeName(folder).constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ownUid && (info.st_mode & (S_IXGRP | S_IXOTH)) == 0;
}

} // namespace

bool busIsOwnerOnly(const QString& address, uint ownUid)
{
    // Semicolon-separated addresses are alternatives, and every one must be owner-only. An empty
    // address is never owner-only.
    const QStringList addresses = address.split(u';', Qt::SkipEmptyParts);
    return !addresses.isEmpty() && std::all_of(addresses.cbegin(), addresses.cend(), [ownUid](const QString& one) {
        const QString path = socketPath(one);
        // The folder that holds the socket is judged, not the socket file itself.
        return !path.isEmpty() && onlyOwnerEnters(QFileInfo(path).path(), ownUid);
    });
}

CallerCheck::CallerCheck(uint ownUid, QObject* parent)
    : QObject(parent)
    , m_ownUid(ownUid)
{
}

void CallerCheck::setUidLookup(UidLookup lookup)
{
    // Replacing the lookup forgets cached uids and pending questions, so no answer from the
    // earlier source is used. A late reply then finds no entry in settle.
    m_lookup = std::move(lookup);
    m_known.clear();
    m_asking.clear();
}

void CallerCheck::watch(const QDBusConnection& bus)
{
    const auto signal = QStringLiteral("NameOwnerChanged");
    const char* const slot = SLOT(nameOwnerChanged(QString, QString, QString));
    // Leaving the earlier bus's signal first keeps one instance from receiving NameOwnerChanged
    // twice.
    if (m_bus.isConnected())
        m_bus.disconnect(DaemonService, DaemonPath, DaemonService, signal, this, slot);
    m_bus = bus;
    m_bus.connect(DaemonService, DaemonPath, DaemonService, signal, this, slot);
}

void CallerCheck::nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner)
{
    // Only unique names, which start with ':', identify connections. Well-known names changing
    // owners are ignored.
    if (!name.startsWith(u':'))
        return;
    // An empty new owner means the connection left, so its uid is forgotten and a pending question
    // is dropped; settle then ignores its answer.
    if (newOwner.isEmpty()) {
        m_known.remove(name);
        if (QDBusPendingCallWatcher* watcher = m_asking.take(name))
            watcher->deleteLater();
    } else if (oldOwner.isEmpty()) {
        // An empty old owner with a new one is a connection appearing, and it is asked about at
        // once.
        learn(name);
    }
}

void CallerCheck::learn(const QString& sender)
{
    if (m_lookup) {
        // A set lookup answers synchronously; a sender it does not know is simply not cached.
        if (const std::optional<uint> uid = m_lookup(sender))
            m_known.insert(sender, *uid);
        return;
    }
    // Asked at once and answered in the event loop: the question is out before the sender can go.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(uidQuestion(sender)), this);
    m_asking.insert(sender, watcher);
    // sender and watcher are captured by value so that settle can tell whether this watcher is
    // still the current question for that sender.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, sender, watcher] { settle(sender, watcher); });
}

void CallerCheck::settle(const QString& sender, QDBusPendingCallWatcher* watcher)
{
    // deleteLater is used because settle may run from the watcher's own finished signal.
    watcher->deleteLater();
    // The sender may have left meanwhile.
    if (m_asking.value(sender) != watcher)
        return;
    // Removed before the reply is read, so a second settle for the same watcher, from ask and then
    // from finished, returns at the check above.
    m_asking.remove(sender);
    const QDBusPendingReply<uint> reply(*watcher);
    // An error reply stores nothing, so a later ask tries again.
    if (reply.isValid())
        m_known.insert(sender, reply.value());
}

std::optional<uint> CallerCheck::ask(const QDBusConnection& bus, const QString& sender)
{
    // A question still out is awaited here, blocking until its reply. The answer learned when the
    // name appeared is then used even if the sender has since left.
    if (QDBusPendingCallWatcher* watcher = m_asking.value(sender)) {
        watcher->waitForFinished();
        settle(sender, watcher);
    }
    if (const auto known = m_known.constFind(sender); known != m_known.constEnd())
        return *known;
    // Not learned yet, or the bus could not tell then.
    std::optional<uint> uid;
    if (m_lookup) {
        uid = m_lookup(sender);
    } else {
        // This synchronous question fails once the sender has gone, leaving no uid.
        const QDBusReply<uint> reply = bus.call(uidQuestion(sender));
        if (reply.isValid())
            uid = reply.value();
    }
    // A sender that is still there is forgotten when it leaves; one that has gone is not kept.
    if (uid)
        m_known.insert(sender, *uid);
    return uid;
}

CallerCheck::Verdict CallerCheck::check(const QDBusConnection& bus, const QString& sender)
{
    const std::optional<uint> uid = ask(bus, sender);
    // With a known uid only equality counts: for ownUid 1000, a caller of uid 0 is ForeignUser.
    if (uid)
        return *uid == m_ownUid ? Verdict::Admitted : Verdict::ForeignUser;
    // Without a uid the caller is admitted only when the configured or session bus address is
    // owner-only.
    return busIsOwnerOnly() ? Verdict::Admitted : Verdict::UnknownUser;
}

bool CallerCheck::busIsOwnerOnly() const
{
    // An empty m_busAddress makes every check read the environment again.
    return kestrin::busIsOwnerOnly(m_busAddress.isEmpty() ? sessionBusAddress() : m_busAddress, m_ownUid);
}

} // namespace kestrin
