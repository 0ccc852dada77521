#include "DisplayProbe.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QLibraryInfo>
#include <QPluginLoader>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace kestrin {

namespace {

// The X library reads every form of the name (":0", "unix:0", "host:10.0", a socket path) as Qt
// will. A host that drops packets holds its connect for minutes, so the attempt runs on a
// thread of its own and is given up after the bound; it ends by itself later.
bool xServerAnswers(const QByteArray& name, std::chrono::milliseconds bound)
{
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> answered = answer->get_future();
    std::thread([name, answer] {
        xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
        answer->set_value(xcb_connection_has_error(connection) == 0);
        xcb_disconnect(connection);
    }).detach();
    return answered.wait_for(bound) == std::future_status::ready && answered.get();
}

// The socket is WAYLAND_DISPLAY itself when that is a path, else that name in XDG_RUNTIME_DIR.
bool compositorListens(const QProcessEnvironment& environment)
{
    QString name = environment.value(QStringLiteral("WAYLAND_DISPLAY"));
    if (!name.startsWith(u'/')) {
        const QString runtimeFolder = environment.value(QStringLiteral("XDG_RUNTIME_DIR"));
        if (runtimeFolder.isEmpty())
            return false;
        name = runtimeFolder + u'/' + name;
    }
    const QByteArray path = QFile::encodeName(name);
    sockaddr_un address{};
    if (path.size() >= qsizetype(sizeof address.sun_path))
        return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return false;
    // A full backlog still means a compositor is there.
    const bool listens = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 || errno == EAGAIN;
    ::close(socket);
    return listens;
}

// Where Qt looks for its platform plug-ins, in its order.
QStringList platformPluginFolders(const QProcessEnvironment& environment)
{
    QStringList folders;
    const QString platformFolder = environment.value(QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH"));
    if (!platformFolder.isEmpty())
        folders << platformFolder;
    const QStringList pluginFolders =
        environment.value(QStringLiteral("QT_PLUGIN_PATH")).split(QDir::listSeparator(), Qt::SkipEmptyParts);
    for (const QString& folder : pluginFolders)
        folders << folder + QStringLiteral("/platforms");
    folders << QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    return folders;
}

// Qt picks a platform plug-in by the keys its metadata lists; reading them loads no library.
bool listsKey(const QString& plugin, const QString& key)
{
    const QJsonArray keys =
        QPluginLoader(plugin).metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray();
    return std::any_of(keys.begin(), keys.end(), [&key](const QJsonValue& listed) {
        return listed.toString().compare(key, Qt::CaseInsensitive) == 0;
    });
}

} // namespace

bool waylandPlatformInstalled(const QProcessEnvironment& environment)
{
    for (const QString& folder : platformPluginFolders(environment)) {
        const QDir platforms(folder);
        for (const QString& name : platforms.entryList(QDir::Files)) {
            if (QLibrary::isLibrary(name) && listsKey(platforms.filePath(name), QStringLiteral("wayland")))
                return true;
        }
    }
    return false;
}

bool namedDisplayOpens(const QProcessEnvironment& environment, std::chrono::milliseconds bound)
{
    // The socket answers at once; an X server on another host may take the whole bound. Without
    // its plug-in, Qt gives up on the compositor and then on the whole start when X fails too.
    if (!environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty() && compositorListens(environment)
        && waylandPlatformInstalled(environment))
        return true;
    const QString xDisplay = environment.value(QStringLiteral("DISPLAY"));
    return !xDisplay.isEmpty() && xServerAnswers(xDisplay.toLocal8Bit(), bound);
}

} // namespace kestrin
