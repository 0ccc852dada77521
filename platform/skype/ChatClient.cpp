/*
 * Turns an avatar command into a delayed file write and keeps the choice of client backend. send
 * parses the command and checks that the target is a bare file name in this run's private
 * temporary folder. It then numbers the request and, when avatarOf supplies bytes, schedules
 * deliver on a timer. deliver writes only if that number is still the latest one for the path.
 * createChatClient uses the factory set through setChatClientFactory, or the file backend when
 * none is set.
 */
#include "platform/skype/ChatClient.h"

#include "platform/skype/FriendsFile.h"

#include "common/FileSystem.h"
#include "common/Settings.h"

#include <QDir>
#include <QSaveFile>
#include <QTimer>

namespace kestrin::skype {

namespace {

ChatClientFactory& chosenFactory()
{
    static ChatClientFactory factory;
    return factory;
}

// True when path names a file directly inside this run's private temporary folder.
bool insidePrivateFolder(const QString& path)
{
    const QString folder = GetTempFolder();
    if (folder.isEmpty() || !QDir::isAbsolutePath(path))
        return false;
    const QString clean = QDir::cleanPath(path);
    // Example with folder "/t/run/": "/t/run/../x" cleans to "/t/x" and fails here, while
    // "/t/run/sub/x" passes here but its remainder "sub/x" holds a slash.
    if (!clean.startsWith(folder))
        return false;
    const QString name = clean.mid(folder.size());
    return !name.isEmpty() && !name.contains(u'/');
}

} // namespace

ChatClient::~ChatClient() = default;

bool ChatClient::send(const QString& command)
{
    static const QString prefix = QStringLiteral("GET USER ");
    static const QString middle = QStringLiteral(" AVATAR 1 ");
    if (!command.startsWith(prefix))
        return false;
    const qsizetype middleAt = command.indexOf(middle, prefix.size());
    if (middleAt < 0)
        return false;
    const QString handle = command.mid(prefix.size(), middleAt - prefix.size());
    const QString path = command.mid(middleAt + middle.size());
    if (!insidePrivateFolder(path))
        return false;

    // The number is stored even when no avatar follows, so any newer request on a path cancels an
    // older pending delivery to it.
    const quint64 request = ++m_lastRequest;
    m_pending.insert(path, request);
    const std::optional<Avatar> avatar = avatarOf(handle);
    if (!avatar)
        return true;
    // Negative delays count as zero; the timer is bound to this object, so it does not fire after
    // the client is destroyed.
    QTimer::singleShot(std::max(0, avatar->delayMs), this,
                       [this, path, bytes = avatar->bytes, request] { deliver(path, bytes, request); });
    return true;
}

void ChatClient::deliver(const QString& path, const QByteArray& bytes, quint64 request)
{
    // An absent path reads as 0, which no request carries, since numbering starts at 1.
    if (m_pending.value(path) != request)
        return;
    m_pending.remove(path);
    QSaveFile file(path);
    // Without commit the QSaveFile discards its temporary file, so a failed or short write leaves
    // no partial avatar at the path.
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size())
        file.commit();
}

void setChatClientFactory(ChatClientFactory factory)
{
    chosenFactory() = std::move(factory);
}

std::unique_ptr<ChatClient> createChatClient()
{
    if (const ChatClientFactory& factory = chosenFactory())
        return factory();
    return std::make_unique<FriendsFileClient>();
}

QString chatGatewaySuffix()
{
    return machineText(QStringLiteral("Import"), QStringLiteral("ChatGatewaySuffix"));
}

} // namespace kestrin::skype
