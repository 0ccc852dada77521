#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>

namespace kestrin {

// Admits only callers of the program's own Unix user. A sender's user is asked of the bus once
// per unique name, as unique names are never reused on a bus.
class CallerCheck {
public:
    // The Unix user of a sender; nothing when the bus does not know it.
    using UidLookup = std::function<std::optional<uint>(const QString& sender)>;

    explicit CallerCheck(uint ownUid);

    // The bus's GetConnectionUnixUser by default.
    void setUidLookup(UidLookup lookup) { m_lookup = std::move(lookup); m_known.clear(); }
    bool admits(const QDBusConnection& bus, const QString& sender);

private:
    uint m_ownUid;
    UidLookup m_lookup;
    QHash<QString, bool> m_known;
};

} // namespace kestrin
