/*
 * Reads the plug-in's stored user values through the common settings helpers. Server, port,
 * password, auto-connect and the host's name come from the section named after ProgId under
 * ConnectionPlugins; the ring sound comes from the device section. Absent values fall back to the
 * default port, auto-connect on, and ring.wav in the install folder.
 */
#include "ConnectionSettings.h"

#include "common/Paths.h"
#include "common/Settings.h"

namespace kestrin::serverconnection {

QString pluginSection()
{
    return QStringLiteral("ConnectionPlugins\\") + QString::fromLatin1(ProgId);
}

QString deviceSection()
{
    return QStringLiteral("Options\\Devices\\") + QString::fromLatin1(ProgId);
}

QString storedServer()
{
    return userText(pluginSection(), QStringLiteral("Server"));
}

QString storedPortText()
{
    return userText(pluginSection(), QStringLiteral("Port"), QString::fromLatin1(DefaultPort));
}

quint16 storedPort()
{
    bool ok = false;
    const uint port = storedPortText().trimmed().toUInt(&ok);
    // For example, " 5773 " gives 5773, while "70000" or "abc" gives 0.
    return ok && port <= 65535 ? quint16(port) : 0;
}

QString storedPassword()
{
    return GetUserSetting(pluginSection(), QStringLiteral("Password"), QString(), true).toString();
}

bool storedAutoConnect()
{
    // Any stored number other than 1 counts as off.
    return userNumber(pluginSection(), QStringLiteral("AutoConnect"), 1) == 1;
}

QString storedSoundFile()
{
    return userText(deviceSection(), QStringLiteral("Sound"), InstallDir() + QStringLiteral("ring.wav"));
}

QString storedHostName()
{
    return userText(pluginSection(), QStringLiteral("Name"));
}

} // namespace kestrin::serverconnection
