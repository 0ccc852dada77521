#pragma once

#include "platform/registry/Registry.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace kestrin::registry {

// What one hive connection has read: key ids by folded key path and values by key id and folded
// name, misses included. The entries hold while no other connection has committed, which the
// hive's data version tells; this connection's own writes are entered as they are made.
class HiveCache {
public:
    // Forgets everything when dataVersion differs from the one the entries were read at.
    void validate(qint64 dataVersion);
    void clear();

    // A negative id marks a key read as missing.
    std::optional<qint64> keyId(const QString& foldedPath) const;
    void setKeyId(const QString& foldedPath, qint64 id);
    // After a key was made: a path cached as missing may name it now.
    void forgetMissingKeys();

    // Not cached: nullopt. Cached as missing: an empty inner optional.
    std::optional<std::optional<RawValue>> value(qint64 key, const QString& foldedName) const;
    void setValue(qint64 key, const QString& foldedName, const std::optional<RawValue>& value);

private:
    // Names read from a hive come from anywhere; past this many entries the cache starts over.
    static constexpr qsizetype maxEntries = 20000;
    void makeRoom();

    qint64 m_dataVersion = -1;
    QHash<QString, qint64> m_keyIds;
    // The paths read as missing, apart: a made key forgets them all without a look at the rest.
    QSet<QString> m_missingKeys;
    QHash<std::pair<qint64, QString>, std::optional<RawValue>> m_values;
};

} // namespace kestrin::registry
