#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

namespace kestrin {

// Admits only callers of the program's own Unix user. A sender's user is learned when its unique
// name appears on the bus and forgotten when the name leaves (unique names are never reused), so
// a client that calls and exits at once is still known. A sender gone before its user could be
// learned is admitted only on a bus that no other user can reach.
class CallerCheck : public QObject {
    Q_OBJECT
public:
    // The Unix user of a sender; nothing when the bus does not know it (the name has gone).
    using UidLookup = std::function<std::optional<uint>(const QString& sender)>;

    enum class Verdict {
        Admitted,
        ForeignUser,
        // The sender left before its user was known, on a bus other users can reach.
        UnknownUser,
    };

    explicit CallerCheck(uint ownUid, QObject* parent = nullptr);

    // The bus's GetConnectionUnixUser by default.
    void setUidLookup(UidLookup lookup);
    // The address of the bus, which tells whether other users can reach it; by default the
    // session bus's.
    void setBusAddress(const QString& address) { m_busAddress = address; }
    // Learns the users of this bus's senders as their names appear, forgets them as they leave.
    void watch(const QDBusConnection& bus);
    Verdict check(const QDBusConnection& bus, const QString& sender);

private slots:
    void nameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

private:
    void learn(const QString& sender);
    // Keeps the answer about a sender that is still present.
    void settle(const QString& sender, QDBusPendingCallWatcher* watcher);
    std::optional<uint> ask(const QDBusConnection& bus, const QString& sender);
    bool busIsOwnerOnly() const;

    uint m_ownUid;
    UidLookup m_lookup;
    QString m_busAddress;
    QDBusConnection m_bus{QString()};
    // The users of senders present on the bus.
    QHash<QString, uint> m_known;
    QHash<QString, QDBusPendingCallWatcher*> m_asking;
};

// Whether no other user can reach a bus at this address: every one of its addresses is a Unix
// socket path in a folder that only this user may enter (such as $XDG_RUNTIME_DIR/bus).
bool busIsOwnerOnly(const QString& address, uint ownUid);

} // namespace kestrin
