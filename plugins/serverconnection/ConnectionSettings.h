#pragma once

#include <QString>

namespace kestrin::serverconnection {

inline constexpr auto ProgId = "KestConnectionTapiServer.Connection";
inline constexpr auto DefaultPort = "5773";

// The plug-in's user values (Server, Port, Password, AutoConnect) beside the host's Name,
// InterfaceVersion and Enabled.
QString pluginSection();
// The device section whose Sound the host plays for calls of this plug-in.
QString deviceSection();

QString storedServer();
// The stored port; 0 (which no server listens on) for text that is no number.
quint16 storedPort();
QString storedPortText();
QString storedPassword();
bool storedAutoConnect();
QString storedSoundFile();
// The host's Name of the plug-in, which the host stores as the called device of its calls.
QString storedHostName();

} // namespace kestrin::serverconnection
