#include "SingleInstance.h"

#include "Paths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

bool singleInstanceLockHeld(const QString& name)
{
    struct stat status {};
    if (::stat(QFile::encodeName(runtimeFolder() + name).constData(), &status) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // Lines read "1: FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF".
    const QByteArray inode = ':' + QByteArray::number(qulonglong(status.st_ino)) + ' ';
    return locks.readAll().contains(inode);
}

} // namespace kestrin
