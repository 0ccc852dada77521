#include "DirectoryLookUp.h"

#include "basReversePlugins.h"

#include "common/MessageBox.h"

namespace kestrin::reverse {

DirectoryLookUp::DirectoryLookUp(Directory directory) : m_directory(std::move(directory)) {}

sdk::PluginResult<bool> DirectoryLookUp::hasOptions() noexcept
{
    return false;
}

sdk::PluginResult<void> DirectoryLookUp::ShowAbout(QWidget*) noexcept
{
    return sdk::pluginBoundary(m_directory.progId, [this] { MsgBox(m_directory.about, vbOKOnly, m_directory.title); });
}

sdk::PluginResult<void> DirectoryLookUp::ShowHelp(QWidget*) noexcept
{
    return sdk::pluginBoundary(m_directory.progId, [this] {
        MsgBox(QStringLiteral("Sorry, no help available..."), vbOKOnly, m_directory.title);
    });
}

sdk::PluginResult<void> DirectoryLookUp::ShowOptions(QWidget*) noexcept
{
    return {};
}

sdk::PluginResult<qint16> DirectoryLookUp::CountryCode() noexcept
{
    return m_directory.countryCode;
}

sdk::PluginResult<bool> DirectoryLookUp::ReverseLookup(QString& sNumber, QString& sName, QString& sImage,
                                                       QString& sExtra) noexcept
{
    return sdk::pluginBoundary(m_directory.progId, [&] {
        readLogFlags();
        return lookUp(sNumber, sName, sImage, sExtra);
    });
}

QString DirectoryLookUp::queryUrl(const QString& path, const QList<std::pair<QString, QString>>& query,
                                  const QString& tail) const
{
    return directoryQueryUrl(m_directory.progId.section(u'.', 0, 0), m_directory.defaultBaseUrl, path, query, tail);
}

} // namespace kestrin::reverse
