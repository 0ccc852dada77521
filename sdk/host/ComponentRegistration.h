#pragma once

#include <QString>

namespace kestrin::sdk {

// Component registrations live only in the machine hive: Software\Classes\<ProgID>, value
// Library = the module's canonical absolute path. Nothing in the user hive chooses a library.
inline constexpr auto LibraryValueName = "Library";

// Letters, digits, "_" and "."; nothing else may address a registry key.
bool isProgId(const QString& progId);
QString registrationKey(const QString& progId);

// Why the path may not be loaded as a component module, or "" when it may: it must be
// absolute, canonical, a regular file, and neither it nor its folder writable by group or
// others.
QString unsafeModulePathReason(const QString& path);

} // namespace kestrin::sdk
