#pragma once

#include "common/Error.h"

#include <QList>
#include <QString>

#include <utility>

namespace kestrin {

// Items in insertion order, reached by 1-based position or by a key that ignores case.
// Adding a key twice, or asking for a missing key or position, raises an Error.
template <class T>
class KeyedCollection {
public:
    static constexpr qint32 ErrSubscript = 9;
    static constexpr qint32 ErrInvalidArgument = 5;
    static constexpr qint32 ErrDuplicateKey = 457;

    void Add(const QString& key, T item)
    {
        if (indexOf(key) >= 0)
            throw Error(ErrDuplicateKey, QStringLiteral("This key is already associated with an element of this collection"));
        m_entries.append({key, std::move(item)});
    }

    qsizetype Count() const { return m_entries.size(); }
    bool contains(const QString& key) const { return indexOf(key) >= 0; }

    T& Item(const QString& key) { return m_entries[checkedKey(key)].second; }
    const T& Item(const QString& key) const { return m_entries[checkedKey(key)].second; }
    T& Item(qsizetype position) { return m_entries[checkedPosition(position)].second; }
    const T& Item(qsizetype position) const { return m_entries[checkedPosition(position)].second; }
    // The key an item was added under, by 1-based position.
    QString Key(qsizetype position) const { return m_entries[checkedPosition(position)].first; }

    void Remove(const QString& key) { m_entries.removeAt(checkedKey(key)); }
    void Remove(qsizetype position) { m_entries.removeAt(checkedPosition(position)); }
    void Clear() { m_entries.clear(); }

    // The items in order; a copy, so the collection may change while it is walked.
    QList<T> items() const
    {
        QList<T> result;
        result.reserve(m_entries.size());
        for (const auto& entry : m_entries)
            result.append(entry.second);
        return result;
    }

private:
    qsizetype indexOf(const QString& key) const
    {
        for (qsizetype i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].first.compare(key, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    }
    qsizetype checkedKey(const QString& key) const
    {
        const qsizetype index = indexOf(key);
        if (index < 0)
            throw Error(ErrInvalidArgument, QStringLiteral("Invalid procedure call or argument"));
        return index;
    }
    qsizetype checkedPosition(qsizetype position) const
    {
        if (position < 1 || position > m_entries.size())
            throw Error(ErrSubscript, QStringLiteral("Subscript out of range"));
        return position - 1;
    }

    QList<std::pair<QString, T>> m_entries;
};

// True when the collection holds an item under the key.
template <class T>
bool CollectionKeyExists(const KeyedCollection<T>& collection, const QString& key)
{
    return collection.contains(key);
}

} // namespace kestrin
