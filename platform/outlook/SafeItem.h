#pragma once

#include "platform/outlook/OutlookItems.h"

#include <memory>

namespace kestrin::outlook {

// The wrapper that writes an item's body and saves it ("cbCDOAccess.SafeContactItem" and
// "cbCDOAccess.SafeJournalItem").
class SafeItem {
public:
    void setItem(std::shared_ptr<Item> item) { m_item = std::move(item); }
    // Both throw Error when no item is set.
    void setBody(const QString& text);
    void Save();

private:
    std::shared_ptr<Item> m_item;
};

enum class SafeItemKind { Contact, Journal };

// Creation fails (null) when the session has no safe-item component or cannot be reached.
std::unique_ptr<SafeItem> CreateSafeItem(SafeItemKind kind);

} // namespace kestrin::outlook
