#pragma once

#include "sdk/PluginInterfaces.h"

#include <QString>

#include <utility>

namespace kestrin::reverse {

// What a directory's reverse lookup answers like every other: no options, an about box and a
// help box under the directory's title, the country the directory serves, and every member
// behind the plug-in boundary. A directory adds only how it asks and reads its pages.
class DirectoryLookUp : public sdk::IKestrinReversePlugin {
public:
    struct Directory {
        QString progId;
        QString title;
        QString about;
        qint16 countryCode = 0;
        // The directory's public address; the machine value BaseUrl of the module's section
        // points the plug-in elsewhere.
        QString defaultBaseUrl;
    };

    sdk::PluginResult<bool> hasOptions() noexcept override;
    sdk::PluginResult<void> ShowAbout(QWidget* frmParent) noexcept override;
    sdk::PluginResult<void> ShowHelp(QWidget* frmParent) noexcept override;
    sdk::PluginResult<bool> ReverseLookup(QString& sNumber, QString& sName, QString& sImage,
                                          QString& sExtra) noexcept override;
    sdk::PluginResult<void> ShowOptions(QWidget* frmParent) noexcept override;
    sdk::PluginResult<qint16> CountryCode() noexcept override;

protected:
    explicit DirectoryLookUp(Directory directory);

    // The lookup itself, after the log flags are read; what it throws becomes the member's
    // error.
    virtual bool lookUp(QString& sNumber, QString& sName, QString& sImage, QString& sExtra) = 0;

    // The address of a query to the directory (see directoryQueryUrl), read from the module's
    // section, the ProgID's first part.
    QString queryUrl(const QString& path, const QList<std::pair<QString, QString>>& query,
                     const QString& tail = {}) const;

private:
    const Directory m_directory;
};

} // namespace kestrin::reverse
