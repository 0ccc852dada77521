/*
 * Opens a serial device through an injectable opener and sets it to raw mode at a chosen speed
 * with exclusive access. A QSocketNotifier then watches the descriptor, so incoming bytes arrive
 * through received() from the event loop. open() always closes first, so one instance holds at
 * most one descriptor and notifier at a time. A read of zero bytes or a hard read error closes the
 * device before lost() is emitted, so handlers already see isOpen() false.
 */
#include "SerialDevice.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace kestrin::telephony {

namespace {

const QList<QPair<uint, speed_t>> Speeds{{9600, B9600},     {19200, B19200},   {38400, B38400},
                                         {57600, B57600},   {115200, B115200}, {230400, B230400},
                                         {460800, B460800}};

// A speed not in the table, such as 14400 or any negative number (which becomes a huge uint),
// falls back to B115200.
speed_t speedConstant(qint32 speed)
{
    for (const auto& [bits, constant] : Speeds) {
        if (bits == uint(speed))
            return constant;
    }
    return B115200;
}

} // namespace

// Listed in table order, from 9600 up to 460800.
QList<uint> SerialDevice::speeds()
{
    QList<uint> bits;
    for (const auto& entry : Speeds)
        bits.append(entry.first);
    return bits;
}

int SerialDevice::openDevice(const QByteArray& path)
{
    // O_NOCTTY keeps the device from becoming the process's controlling terminal, and O_NONBLOCK
    // lets readAvailable's read return EAGAIN instead of waiting.
    return ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
}

SerialDevice::SerialDevice(Opener opener, QObject* parent)
    : QObject(parent)
    , m_opener(std::move(opener))
{
}

SerialDevice::~SerialDevice()
{
    close();
}

int SerialDevice::open(const QString& path, qint32 speed)
{
    close();
    const int fd = m_opener(path.toLocal8Bit());
    // An opener may fail without setting errno; EIO then keeps the result non-zero, since 0 means
    // success.
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    // Raw mode turns off line editing, echo and character translation, so bytes reach received()
    // exactly as the device sends them.
    cfmakeraw(&settings);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1; // so that a read of 0 bytes means the device hung up
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speedConstant(speed));
    cfsetospeed(&settings, speedConstant(speed));
    tcsetattr(fd, TCSANOW, &settings);
    ioctl(fd, TIOCEXCL); // no second program on the modem while it is ours
    m_fd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SerialDevice::readAvailable);
    return 0;
}

void SerialDevice::close()
{
    // Possibly called from the notifier's own signal: it goes once that has returned.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_fd >= 0) {
        // Releases the exclusive use taken in open() before the descriptor goes.
        ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    m_fd = -1;
}

bool SerialDevice::write(const QByteArray& bytes)
{
    // False when closed, or when fewer bytes went out than were given (for example 10 of 12); the
    // remainder is not retried.
    return m_fd >= 0 && ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

void SerialDevice::readAvailable()
{
    char buffer[4096];
    // At most 4096 bytes per call, so a larger burst arrives as several received() signals.
    const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
    if (count > 0) {
        emit received(QByteArray(buffer, qsizetype(count)));
        return;
    }
    // EAGAIN or EINTR leaves the device open for the next notification.
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Closed at once, so that a replugged device gets its old name back.
    const QString reason = count == 0 ? QStringLiteral("hung up") : QString::fromLocal8Bit(std::strerror(errno));
    close();
    emit lost(reason);
}

} // namespace kestrin::telephony
