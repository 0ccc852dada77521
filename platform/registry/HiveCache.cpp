/*
 * Caches registry key ids by folded path, keys known to be missing, and values by key id and
 * folded name, all for one data version. validate drops everything when the version changes. keyId
 * returns -1 for a known-missing key and nullopt when the key is unknown. In value, an empty outer
 * optional means not cached and an empty inner one means cached as absent.
 */
#include "platform/registry/HiveCache.h"

namespace kestrin::registry {

void HiveCache::validate(qint64 dataVersion)
{
    if (dataVersion == m_dataVersion)
        return;
    clear();
    m_dataVersion = dataVersion;
}

void HiveCache::clear()
{
    m_keyIds.clear();
    m_missingKeys.clear();
    m_values.clear();
}

std::optional<qint64> HiveCache::keyId(const QString& foldedPath) const
{
    if (m_missingKeys.contains(foldedPath))
        return -1;
    const auto known = m_keyIds.constFind(foldedPath);
    return known == m_keyIds.cend() ? std::nullopt : std::optional<qint64>(*known);
}

void HiveCache::setKeyId(const QString& foldedPath, qint64 id)
{
    makeRoom();
    if (id < 0) {
        m_missingKeys.insert(foldedPath);
        return;
    }
    m_missingKeys.remove(foldedPath);
    m_keyIds.insert(foldedPath, id);
}

void HiveCache::forgetMissingKeys()
{
    m_missingKeys.clear();
}

std::optional<std::optional<RawValue>> HiveCache::value(qint64 key, const QString& foldedName) const
{
    const auto known = m_values.constFind({key, foldedName});
    if (known == m_values.cend())
        return std::nullopt;
    return *known;
}

void HiveCache::setValue(qint64 key, const QString& foldedName, const std::optional<RawValue>& value)
{
    makeRoom();
    m_values.insert({key, foldedName}, value);
}

void HiveCache::makeRoom()
{
    // Counts all three tables together and clears them all at once rather than evicting single
    // entries.
    if (m_keyIds.size() + m_missingKeys.size() + m_values.size() >= maxEntries)
        clear();
}

} // namespace kestrin::registry
