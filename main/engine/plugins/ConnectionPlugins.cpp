/*
 * Builds and looks up connection plug-in holders. Add takes each holder's Name from the user
 * settings under its ProgID and gives it the device id that follows the current count. The two
 * Item lookups answer null for a position or ProgID that is not held, instead of failing.
 */
#include "ConnectionPlugins.h"

#include "common/Error.h"
#include "common/Settings.h"

namespace kestrin {

ColConnectionPlugins::Holder ColConnectionPlugins::Add(const QString& ComKey,
                                                      std::shared_ptr<sdk::IKestrinConnectionPlugin> objPlugin)
{
    Holder holder;
    trapErrors(QString(), [&] {
        auto added = std::make_shared<CConnectionPlugin>();
        added->ComKey = ComKey;
        added->Name = userText(QStringLiteral("ConnectionPlugins\\") + ComKey, QStringLiteral("Name"));
        // The id is derived from the count before adding. With three holders already, the new one
        // gets 1000 + 3 + 1 = 1004, which matches its position 4.
        added->lDeviceID = FirstPluginDeviceId + qint32(m_items.Count()) + 1;
        added->objConnection = std::move(objPlugin);
        m_items.Add(ComKey, added);
        holder = added;
    });
    return holder;
}

ColConnectionPlugins::Holder ColConnectionPlugins::Item(qsizetype position) const
{
    return position >= 1 && position <= m_items.Count() ? m_items.Item(position) : nullptr;
}

ColConnectionPlugins::Holder ColConnectionPlugins::Item(const QString& ComKey) const
{
    return m_items.contains(ComKey) ? m_items.Item(ComKey) : nullptr;
}

} // namespace kestrin
