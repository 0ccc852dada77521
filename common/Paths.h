#pragma once

#include <QString>

namespace kestrin {

// Per-user folder for logs and locks: $KESTRIN_STATE_DIR, else the XDG state folder's
// "kestrin". Created owner-only on demand. Ends with "/".
QString stateFolder();

// Per-user runtime folder for sockets and the instance lock: $XDG_RUNTIME_DIR, else a folder
// in the state folder. Created owner-only on demand. Ends with "/".
QString runtimeFolder();

// Per-user folder for writable data (databases, pictures): $KESTRIN_DATA_HOME, else the XDG
// data folder's "kestrin". Created owner-only on demand. Ends with "/".
QString userDataFolder();

// Creates the folder and its missing parents, owner-only. True when it exists afterwards.
bool makePrivateFolder(const QString& path);

// The installation's read-only files: the machine value InstallDir, else the installed data
// folder. Ends with "/".
QString InstallDir();

} // namespace kestrin
