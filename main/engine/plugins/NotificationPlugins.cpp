/*
 * Creates notification plug-in holders and names each from its user settings key. Unlike
 * connection holders, they get no device id, and Add traps no errors.
 */
#include "NotificationPlugins.h"

#include "common/Settings.h"

namespace kestrin {

ColNotificationPlugins::Holder ColNotificationPlugins::Add(const QString& ComKey,
                                                          std::shared_ptr<sdk::IKestrinNotificationPlugin> objPlugin)
{
    auto holder = std::make_shared<CNotificationPlugin>();
    holder->ComKey = ComKey;
    holder->Name = userText(QStringLiteral("NotificationPlugins\\") + ComKey, QStringLiteral("Name"));
    holder->objPlugin = std::move(objPlugin);
    // A duplicate ProgID throws here, so the caller never receives the holder.
    m_items.Add(ComKey, holder);
    return holder;
}

} // namespace kestrin
