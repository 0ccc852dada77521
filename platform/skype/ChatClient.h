#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin::skype {

// The connection status a client reports when it is online.
constexpr int StatusOnline = 3;
// The protocol number the contact import attaches with.
constexpr int ImportProtocol = 5;

// One friend of the client. A friend whose record has the wrong shape carries the reason in
// problem and nothing else can be relied on but its position.
struct Friend {
    QString handle;
    QString fullName;
    QString country;
    QString phoneHome;
    QString phoneOffice;
    QString phoneMobile;
    QString problem;
};

// How an attach ended: a client that is not there fails silently; one that is there but cannot
// be read explains why in description.
struct AttachResult {
    enum class Outcome { Attached, NotRunning, Broken };
    Outcome outcome = Outcome::NotRunning;
    QString description;
    bool attached() const { return outcome == Outcome::Attached; }
};

// The chat client as the contact import reaches it: attach, the connection status, the friends
// and one command, "GET USER <handle> AVATAR 1 <path>", which makes the client write the
// friend's avatar to path some time later, or never.
class ChatClient : public QObject {
    Q_OBJECT
public:
    ~ChatClient() override;

    virtual AttachResult attach(int protocol, bool waitForAttachment) = 0;
    // 0 until attached.
    virtual int connectionStatus() const = 0;
    virtual QList<Friend> friends() const = 0;

    // True when the command was understood: an avatar request for a path directly inside this
    // run's private temporary folder. The avatar arrives after the friend's delay, written
    // whole under another name and then renamed, so a reader never sees half of it; a friend
    // without avatar gets no file. A newer request for the same path drops an older pending one.
    bool send(const QString& command);

protected:
    struct Avatar {
        QByteArray bytes;
        int delayMs = 0;
    };
    // The avatar of the friend with this handle; none when it has none.
    virtual std::optional<Avatar> avatarOf(const QString& handle) const = 0;

private:
    void deliver(const QString& path, const QByteArray& bytes, quint64 request);

    QHash<QString, quint64> m_pending; // path → the request that may still write it
    quint64 m_lastRequest = 0;
};

// Makes the client of one backend.
using ChatClientFactory = std::function<std::unique_ptr<ChatClient>()>;
// Picks the backend; an empty factory picks the file backend.
void setChatClientFactory(ChatClientFactory factory);
// A new client of the chosen backend, not yet attached.
std::unique_ptr<ChatClient> createChatClient();

// The address suffix of the chat gateway whose friends are left out of imports: the machine
// value ChatGatewaySuffix of section Import; "" excludes nobody.
QString chatGatewaySuffix();

} // namespace kestrin::skype
