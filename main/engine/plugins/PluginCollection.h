#pragma once

#include "common/KeyedCollection.h"

#include <QList>
#include <QString>

#include <memory>

namespace kestrin {

// What the plug-in collections share: holders in load order, keyed by ProgID in any letter
// case, positions from 1. A copy shares the holders, so it may be walked while the original
// changes.
template <class HolderType>
class PluginCollection {
public:
    using Holder = std::shared_ptr<HolderType>;

    qsizetype Count() const { return m_items.Count(); }
    // A missing position or ProgID is ignored.
    void Remove(qsizetype position)
    {
        if (position >= 1 && position <= m_items.Count())
            m_items.Remove(position);
    }
    void Remove(const QString& ComKey)
    {
        if (m_items.contains(ComKey))
            m_items.Remove(ComKey);
    }
    void Clear() { m_items.Clear(); }
    // The holders in collection order.
    QList<Holder> items() const { return m_items.items(); }

protected:
    KeyedCollection<Holder> m_items;
};

} // namespace kestrin
