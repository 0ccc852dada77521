#pragma once

#include "platform/skype/ChatClient.h"

namespace kestrin::skype {

// An in-memory client: the test sets what attach answers, the status, the friends and each
// friend's avatar (bytes and delay).
class FakeChatClient : public ChatClient {
    Q_OBJECT
public:
    AttachResult attach(int protocol, bool waitForAttachment) override;
    int connectionStatus() const override { return m_attached ? status : 0; }
    QList<Friend> friends() const override { return friendList; }

    void setAvatar(const QString& handle, const QByteArray& bytes, int delayMs);

    AttachResult attachResult{AttachResult::Outcome::Attached, {}};
    int status = StatusOnline;
    QList<Friend> friendList;

protected:
    std::optional<Avatar> avatarOf(const QString& handle) const override;

private:
    friend class FakeChatClientFactory;
    bool m_attached = false;
    QHash<QString, Avatar> m_avatars;
};

// Makes the program's next clients copies of the state set on the returned fake: each client
// the import creates starts as that one.
class FakeChatClientFactory {
public:
    FakeChatClientFactory();
    ~FakeChatClientFactory();
    FakeChatClient& client() { return *m_template; }

private:
    std::shared_ptr<FakeChatClient> m_template;
};

} // namespace kestrin::skype
