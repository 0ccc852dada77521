#pragma once

#include "HostLanguage.h"

#include "sdk/PluginInterfaces.h"

#include <QObject>
#include <QString>

#include <functional>
#include <utility>

namespace kestrin::reverse {

// What a directory's reverse lookup answers like every other: no options, an about box and a
// help box under the directory's title, the country the directory serves, and every member
// behind the plug-in boundary. The lookup answers at once or later; later, the page is fetched
// and read on a thread of its own, and a page that did not come (or a server error) fails the
// lookup with ErrNoAnswer. A directory adds only what it asks and how it reads the page.
class DirectoryLookUp : public sdk::IKestrinReversePlugin, public sdk::IKestrinReverseLookupLater {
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

    // What the caller's thread does with the four texts once the page is read (it may log);
    // gives the lookup's result.
    using Answer = std::function<bool(sdk::ReverseLookupTexts& texts)>;
    // Reads the directory's answer (its status, and the page for a 200) on any thread: it may
    // touch neither settings nor the log. What it throws becomes the lookup's error.
    using PageReader = std::function<Answer(qint16 status, const QString& page)>;
    struct Question {
        QString url; // "": the number is not the directory's to ask, and the lookup is false
        PageReader read;
    };

    sdk::PluginResult<bool> hasOptions() noexcept override;
    sdk::PluginResult<void> ShowAbout(QWidget* frmParent) noexcept override;
    sdk::PluginResult<void> ShowHelp(QWidget* frmParent) noexcept override;
    sdk::PluginResult<bool> ReverseLookup(QString& sNumber, QString& sName, QString& sImage,
                                          QString& sExtra) noexcept override;
    sdk::PluginResult<void> ShowOptions(QWidget* frmParent) noexcept override;
    sdk::PluginResult<qint16> CountryCode() noexcept override;
    sdk::PluginResult<void> BeginReverseLookup(const sdk::ReverseLookupTexts& texts,
                                               sdk::ReverseLookupDone done) noexcept override;

protected:
    explicit DirectoryLookUp(Directory directory);

    // What to ask the directory for texts.sNumber, after the log flags are read; may rewrite
    // the number. What it throws becomes the lookup's error.
    virtual Question question(sdk::ReverseLookupTexts& texts) const = 0;

    // The address of a query to the directory (see directoryQueryUrl), read from the module's
    // section, the ProgID's first part.
    QString queryUrl(const QString& path, const QList<std::pair<QString, QString>>& query,
                     const QString& tail = {}) const;

private:
    // What every lookup reads first: the log flags and the host's language.
    void readLookupSettings();

    const Directory m_directory;
    HostLanguage m_language;
    // Parent of the lookups under way: they end with the object.
    QObject m_lookups;
};

} // namespace kestrin::reverse
