#pragma once

#include "platform/skype/ChatClient.h"

#include <QHash>
#include <QJsonValue>

namespace kestrin::skype {

// The file backend: the client's folder is named by the user value SkypePath of the key
// SOFTWARE\skype\phone and holds "friends.json" (UTF-8, at most 16 MiB): an object with the
// integer "status" (default online) and the array "friends" of objects with the string
// members "handle" (required), "fullName", "country", "phoneHome", "phoneOffice",
// "phoneMobile", "avatar" (an image file inside the folder) and the integer "avatarDelayMs".
class FriendsFileClient : public ChatClient {
    Q_OBJECT
public:
    // The folder from the registry when folder is empty.
    explicit FriendsFileClient(QString folder = {});

    AttachResult attach(int protocol, bool waitForAttachment) override;
    int connectionStatus() const override { return m_status; }
    QList<Friend> friends() const override { return m_friends; }

    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

protected:
    std::optional<Avatar> avatarOf(const QString& handle) const override;

private:
    struct AvatarSource {
        QString path;
        int delayMs = 0;
    };
    AttachResult read(const QString& path);
    Friend readFriend(const QJsonValue& value, qsizetype index);

    QString m_folder;
    int m_status = 0;
    QList<Friend> m_friends;
    QHash<QString, AvatarSource> m_avatars;
};

} // namespace kestrin::skype
