#pragma once

#include <QByteArray>
#include <QString>

namespace kestrin {

enum class InstanceLock {
    Acquired,      // this process is the only one
    HeldElsewhere, // another process (the program or the setup wizard) holds it
    Unavailable,   // the lock file could not be used; nothing is known about other processes
};

// A per-user lock shared by the main program and the setup wizard. The kernel drops it when
// the holding process ends, so no stale lock remains; child processes do not inherit it.
InstanceLock acquireSingleInstanceLock(const QString& name = QStringLiteral("KESTRIN_CLIENT_MUTEX"));

// Whether some process holds the lock, asked of the kernel's lock table: probing by locking
// would make a program that starts at that instant believe another copy runs.
bool singleInstanceLockHeld(const QString& name = QStringLiteral("KESTRIN_CLIENT_MUTEX"));

// Whether a lock table in the form of /proc/locks lists a lock on the file with these device
// numbers and inode.
bool lockTableListsFile(const QByteArray& table, quint32 deviceMajor, quint32 deviceMinor, quint64 inode);

} // namespace kestrin
