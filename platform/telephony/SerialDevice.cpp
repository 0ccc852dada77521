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

speed_t speedConstant(qint32 speed)
{
    switch (speed) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 230400: return B230400;
    case 460800: return B460800;
    default: return B115200;
    }
}

} // namespace

int SerialDevice::openDevice(const QByteArray& path)
{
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
    if (fd < 0)
        return errno != 0 ? errno : EIO;
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    cfmakeraw(&settings);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1; // so that a read of 0 bytes means the device hung up
    settings.c_cc[VTIME] = 0;
    cfsetispeed(&settings, speedConstant(speed));
    cfsetospeed(&settings, speedConstant(speed));
    tcsetattr(fd, TCSANOW, &settings);
    ioctl(fd, TIOCEXCL); // no second program on the modem while it is ours
    m_fd = fd;
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &SerialDevice::readAvailable);
    return 0;
}

void SerialDevice::close()
{
    m_notifier.reset();
    if (m_fd >= 0) {
        ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    m_fd = -1;
}

bool SerialDevice::write(const QByteArray& bytes)
{
    return m_fd >= 0 && ::write(m_fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
}

void SerialDevice::readAvailable()
{
    char buffer[4096];
    const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
    if (count > 0) {
        emit received(QByteArray(buffer, qsizetype(count)));
        return;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // Closed at once, so that a replugged device gets its old name back.
    const QString reason = count == 0 ? QStringLiteral("hung up") : QString::fromLocal8Bit(std::strerror(errno));
    close();
    emit lost(reason);
}

} // namespace kestrin::telephony
