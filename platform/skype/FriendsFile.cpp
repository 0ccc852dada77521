/*
 * Reads the file backend's friends.json into the client's status, friends and avatar table, and
 * reads avatar files on request. attach clears the previous state and resolves the file from the
 * folder. read then checks the file's size and JSON shape before handing each array entry to
 * readFriend. readFriend either fills a Friend or returns one holding only its problem, and it
 * records the avatar path of each valid friend that has one. Avatar bytes are read only when
 * avatarOf is asked, at the time of each request.
 */
#include "platform/skype/FriendsFile.h"

#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace kestrin::skype {

namespace {

const QString FriendsFileName = QStringLiteral("friends.json");

QString registeredFolder()
{
    return registry::RegGetValue(registry::Root::CurrentUser, QStringLiteral("SOFTWARE\\skype\\phone"),
                                 QStringLiteral("SkypePath"))
        .toString();
}

// Descriptions take the form "<path>: <reason>", with the path in native separators.
AttachResult broken(const QString& path, const QString& why)
{
    return {AttachResult::Outcome::Broken, QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), why)};
}

bool isInteger(const QJsonValue& value)
{
    // toInteger falls back to 0 for a fractional number, so 1.5 compares 0 with 1.5 and fails,
    // while 3.0 passes.
    return value.isDouble() && value.toDouble() == static_cast<double>(value.toInteger());
}

} // namespace

FriendsFileClient::FriendsFileClient(QString folder)
    : m_folder(folder.isEmpty() ? registeredFolder() : std::move(folder))
{
}

AttachResult FriendsFileClient::attach(int /*protocol*/, bool /*waitForAttachment*/)
{
    // Cleared first, so an attach that fails or finds nothing keeps no friends or avatars from an
    // earlier attach.
    m_status = 0;
    m_friends.clear();
    m_avatars.clear();
    if (m_folder.isEmpty())
        return {};
    const QString path = QDir(m_folder).filePath(FriendsFileName);
    if (!QFileInfo(path).isFile())
        return {};
    return read(path);
}

AttachResult FriendsFileClient::read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return broken(path, file.errorString());
    if (file.size() > MaxFileSize)
        return broken(path, QStringLiteral("larger than %1 bytes").arg(MaxFileSize));
    // Sized by the file, not the cap: a small file costs no 16 MiB buffer.
    const QByteArray data = file.read(std::min(file.size(), MaxFileSize) + 1);
    // The extra byte read lets this catch content longer than the cap even when the size check
    // above passed.
    if (data.size() > MaxFileSize)
        return broken(path, QStringLiteral("larger than %1 bytes").arg(MaxFileSize));

    QJsonParseError error;
    // An empty file fails here at offset 0.
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError)
        return broken(path, QStringLiteral("%1 at offset %2").arg(error.errorString()).arg(error.offset));
    const QJsonObject root = document.object();
    if (!document.isObject() || !root.value(u"friends").isArray())
        return broken(path, QStringLiteral("no \"friends\" array"));
    const QJsonValue status = root.value(u"status");
    if (!status.isUndefined() && !isInteger(status))
        return broken(path, QStringLiteral("\"status\" is no integer"));

    const QJsonArray friends = root.value(u"friends").toArray();
    QList<Friend> read;
    read.reserve(friends.size());
    // Every entry yields one Friend, rejected or not, so a friend's position matches its index in
    // the array.
    for (qsizetype i = 0; i < friends.size(); ++i)
        read.append(readFriend(friends.at(i), i));
    // Assigned only once the whole file has passed, so every earlier broken return leaves the
    // friends list empty.
    m_friends = read;
    // A missing status means StatusOnline; otherwise the integer already checked above is used.
    m_status = status.isUndefined() ? StatusOnline : status.toInt();
    return {AttachResult::Outcome::Attached, {}};
}

Friend FriendsFileClient::readFriend(const QJsonValue& value, qsizetype index)
{
    Friend result;
    // Resets to an empty Friend before setting problem, so a rejected friend keeps no fields read
    // before the failure.
    const auto reject = [&result](const QString& why) {
        result = Friend{};
        result.problem = why;
        return result;
    };
    if (!value.isObject())
        return reject(QStringLiteral("friend %1 is no object").arg(index));
    const QJsonObject object = value.toObject();
    // An empty string passes; only a missing or non-text handle is refused.
    if (!object.value(u"handle").isString())
        return reject(QStringLiteral("friend %1 has no text \"handle\"").arg(index));

    // Pairs each JSON member with the Friend field it fills, through a pointer to member.
    const struct {
        QLatin1String key;
        QString Friend::*member;
    } texts[] = {{QLatin1String("handle"), &Friend::handle},
                 {QLatin1String("fullName"), &Friend::fullName},
                 {QLatin1String("country"), &Friend::country},
                 {QLatin1String("phoneHome"), &Friend::phoneHome},
                 {QLatin1String("phoneOffice"), &Friend::phoneOffice},
                 {QLatin1String("phoneMobile"), &Friend::phoneMobile}};
    for (const auto& text : texts) {
        const QJsonValue member = object.value(text.key);
        // Missing members are allowed and read as "", and members not listed here are ignored.
        if (!member.isUndefined() && !member.isString())
            return reject(QStringLiteral("friend %1: \"%2\" is no text").arg(index).arg(text.key));
        result.*text.member = member.toString();
    }

    const QJsonValue avatar = object.value(u"avatar");
    const QJsonValue delay = object.value(u"avatarDelayMs");
    if (!avatar.isUndefined() && !avatar.isString())
        return reject(QStringLiteral("friend %1: \"avatar\" is no text").arg(index));
    // Only whole numbers from 0 to INT_MAX pass, so -1 and 1.5 are refused; a missing delay
    // becomes 0.
    if (!delay.isUndefined() && (!isInteger(delay) || delay.toInteger() < 0 || delay.toInteger() > INT_MAX))
        return reject(QStringLiteral("friend %1: \"avatarDelayMs\" is no count of milliseconds").arg(index));
    if (!avatar.toString().isEmpty()) {
        // The avatar must stay inside the client's folder: the file names come from outside.
        const QDir folder(m_folder);
        // Example with folder /c: "../outside.png" becomes /c/../outside.png, which cleans to
        // /outside.png and fails the prefix check below.
        const QString avatarPath = QDir::cleanPath(folder.absoluteFilePath(avatar.toString()));
        // Absolute names are refused outright, even ones that point inside the folder.
        if (QDir::isAbsolutePath(avatar.toString())
            || !avatarPath.startsWith(QDir::cleanPath(folder.absolutePath()) + u'/'))
            return reject(QStringLiteral("friend %1: \"avatar\" is outside the folder").arg(index));
        // A later friend with the same handle replaces the earlier entry; rejected friends never
        // reach this line.
        m_avatars.insert(result.handle, {avatarPath, delay.toInt()});
    }
    return result;
}

std::optional<ChatClient::Avatar> FriendsFileClient::avatarOf(const QString& handle) const
{
    const auto found = m_avatars.constFind(handle);
    if (found == m_avatars.cend())
        return std::nullopt;
    // Only a regular file: opening a pipe waits for a writer, and a device may never end.
    QFile file(found->path);
    // A missing file, a folder, a pipe or a file over MaxFileSize yields no avatar, so send still
    // answers true but no file ever arrives.
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
        return std::nullopt;
    return Avatar{file.readAll(), found->delayMs};
}

} // namespace kestrin::skype
