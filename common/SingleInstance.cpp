#include "SingleInstance.h"

#include "Paths.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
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

} // namespace kestrin
