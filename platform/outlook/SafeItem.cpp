#include "SafeItem.h"

#include "OutlookSession.h"

#include "common/Error.h"

namespace kestrin::outlook {

namespace {

Item& wrapped(const std::shared_ptr<Item>& item)
{
    if (!item)
        throw Error(ErrorNotFound, QStringLiteral("The safe item wraps no item"));
    return *item;
}

} // namespace

void SafeItem::setBody(const QString& text)
{
    wrapped(m_item).setBody(text);
}

void SafeItem::Save()
{
    wrapped(m_item).Save();
}

std::unique_ptr<SafeItem> CreateSafeItem(SafeItemKind)
{
    // Both kinds come from one component: either both exist or neither.
    try {
        if (GetOutlookApplication()->hasSafeItems())
            return std::make_unique<SafeItem>();
    } catch (const std::exception&) {
    }
    return {};
}

} // namespace kestrin::outlook
