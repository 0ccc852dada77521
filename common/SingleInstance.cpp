#include "SingleInstance.h"

#include "Paths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace kestrin {

InstanceLock acquireSingleInstanceLock(const QString& name)
{
    const QByteArray path = QFile::encodeName(runtimeFolder() + name);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return InstanceLock::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? InstanceLock::HeldElsewhere : InstanceLock::Unavailable;
    }
    // The descriptor stays open: the lock lasts as long as this process.
    return InstanceLock::Acquired;
}

bool lockTableListsFile(const QByteArray& table, quint32 deviceMajor, quint32 deviceMinor, quint64 inode)
{
    // Lines read "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF", the device
    // numbers in hexadecimal; a waiting request reads "1: -> FLOCK ...".
    const QByteArray file = QString::asprintf("%02x:%02x:%llu", deviceMajor, deviceMinor, qulonglong(inode)).toLatin1();
    return table.simplified().split(' ').contains(file);
}

bool singleInstanceLockHeld(const QString& name)
{
    struct stat status {};
    if (::stat(QFile::encodeName(runtimeFolder() + name).constData(), &status) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // An inode number alone repeats on other file systems.
    return lockTableListsFile(locks.readAll(), major(status.st_dev), minor(status.st_dev), status.st_ino);
}

} // namespace kestrin
