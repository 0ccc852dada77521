#pragma once

#include "ImportDialog.h"

#include "platform/skype/ChatClient.h"

#include <array>

#include <memory>
#include <utility>

namespace kestrin::contacts {

// First and last name of a friend: the full name, or a blank and the handle when it has none,
// split after its first word.
std::pair<QString, QString> splitFriendName(const QString& fullName, const QString& handle);

// "Import contacts from Skype": the friends of the running chat client, each keyed by its
// handle, with its avatar as picture.
class frmImportSkype : public ImportDialog {
    Q_OBJECT
public:
    frmImportSkype(QSqlDatabase db, bool autoImport, QWidget* owner);
    ~frmImportSkype() override;

    // The avatar is looked for once at once and then after each of AvatarChecks waits.
    static constexpr int AvatarChecks = 9;
    static constexpr int DefaultAvatarCheckMs = 200;
    void setAvatarCheckInterval(int milliseconds) { m_avatarCheckMs = milliseconds; }

protected:
    SourceState loadSource() override;
    int prepareRun() override;
    void importEntries() override;

private:
    // Imports the friends, each with its avatar.
    void ImportSkypeFriends();
    bool passedOver(const skype::Friend& user) const;
    // The friend's row: its texts made fit for names (cleanName), handle already so.
    ImportEntry entryOf(const skype::Friend& user, const QString& handle, const QString& origin) const;
    // The avatar's stored bytes, or a null array when none arrives in time or it is no
    // picture; nullopt when the run is to stop.
    std::optional<QByteArray> fetchAvatar(const QString& handle);
    // Waits one check interval with the window's events running; false when the run is to stop.
    bool waitOneCheck();

    std::unique_ptr<skype::ChatClient> m_client;
    QList<skype::Friend> m_friends;
    QString m_avatarFile;
    QString m_gatewaySuffix;
    // The defined size of each field's column; -1 where it is written whole.
    std::array<int, ContactFieldCount> m_fieldSizes{};
    int m_avatarCheckMs = DefaultAvatarCheckMs;
};

} // namespace kestrin::contacts
