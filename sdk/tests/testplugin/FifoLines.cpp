/*
 * Creates or reuses a named pipe only after checking it is a FIFO owned by this user, then reads
 * it without blocking whenever a Qt socket notifier reports it readable. Bytes are buffered and
 * cut into newline-ended lines, which go to the handler. The object must be owned by a shared_ptr,
 * because a reading pass holds itself through shared_from_this. close may be called from inside
 * the handler. A pass reached again through the event loop only refills the buffer, and the outer
 * pass delivers the lines.
 */
#include "FifoLines.h"

#include <QFile>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin::sdk::testplugin {

namespace {

QString systemError(const QString& what, const QString& path)
{
    return QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno)));
}

bool isOwnFifo(const struct stat& info)
{
    return S_ISFIFO(info.st_mode) && info.st_uid == ::geteuid();
}

} // namespace

std::shared_ptr<FifoLines> FifoLines::open(const QString& path, LineHandler onLine, QString& error)
{
    const QByteArray name = QFile::encodeName(path);
    // EEXIST is accepted so that an existing FIFO is reused. Its type and owner are checked next.
    if (::mkfifo(name.constData(), 0600) != 0 && errno != EEXIST) {
        error = systemError(QStringLiteral("cannot create"), path);
        return nullptr;
    }
    // Checked before opening (nothing else is opened) and again on what was opened.
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !isOwnFifo(info)) {
        error = QStringLiteral("%1 is not a FIFO of this user").arg(path);
        return nullptr;
    }
    // O_RDWR keeps a writer open on this side, so the FIFO never reports end of file when outside
    // writers close. O_NONBLOCK lets both open and read return at once.
    const int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        error = systemError(QStringLiteral("cannot open"), path);
        return nullptr;
    }
    // fstat checks the opened descriptor again, since it could differ from what lstat saw. fchmod
    // forces owner-only access on a reused FIFO.
    if (::fstat(fd, &info) != 0 || !isOwnFifo(info) || ::fchmod(fd, 0600) != 0) {
        ::close(fd);
        error = QStringLiteral("%1 is not a FIFO of this user").arg(path);
        return nullptr;
    }
    return std::shared_ptr<FifoLines>(new FifoLines(fd, std::move(onLine)));
}

FifoLines::FifoLines(int fd, LineHandler onLine)
    : m_fd(fd)
    , m_notifier(new QSocketNotifier(fd, QSocketNotifier::Read))
    , m_onLine(std::move(onLine))
{
    QObject::connect(m_notifier, &QSocketNotifier::activated, m_notifier, [this] { readable(); });
}

FifoLines::~FifoLines()
{
    close();
}

void FifoLines::close()
{
    if (m_fd < 0)
        return;
    // Disabled first so that no further activation reaches readable before the notifier is gone.
    m_notifier->setEnabled(false);
    // The notifier may be emitting right now.
    if (m_reading)
        m_notifier->deleteLater();
    else
        delete m_notifier;
    m_notifier = nullptr;
    ::close(m_fd);
    m_fd = -1;
}

void FifoLines::readable()
{
    if (m_fd < 0)
        return;
    readAvailable();
    // A handler that runs the event loop brings us back here: the outer pass takes the lines.
    if (m_reading)
        return;
    const std::shared_ptr<FifoLines> self = shared_from_this(); // a handler may drop the owner
    m_reading = true;
    qsizetype end = 0;
    // Each pass takes the text up to the first newline, trimmed, and leaves the bytes after the
    // last newline buffered. For example, "answered 3\nlo" delivers "answered 3" and keeps "lo".
    // m_fd is checked again because the handler may have closed the reader.
    while (m_fd >= 0 && (end = m_buffer.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(m_buffer.left(end)).trimmed();
        m_buffer.remove(0, end + 1);
        m_onLine(line);
    }
    m_reading = false;
}

void FifoLines::readAvailable()
{
    char chunk[4096];
    for (;;) {
        // The loop ends when read returns 0 or -1. With O_NONBLOCK an emptied pipe gives -1, so it
        // never blocks.
        const ssize_t count = ::read(m_fd, chunk, sizeof chunk);
        if (count <= 0)
            break;
        m_buffer.append(chunk, count);
    }
}

} // namespace kestrin::sdk::testplugin
