#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QSocketNotifier;

namespace kestrin::telephony {

// A serial device (a modem, or a pseudo-terminal playing one) opened raw and non-blocking, read
// as the event loop reports bytes. Nothing here waits.
class SerialDevice : public QObject {
    Q_OBJECT
public:
    // Opens the device file like open(2): a descriptor, or -1 with errno set.
    using Opener = std::function<int(const QByteArray& path)>;
    static int openDevice(const QByteArray& path);
    // The speeds a device can be set to, in bits per second.
    static QList<uint> speeds();

    explicit SerialDevice(Opener opener = openDevice, QObject* parent = nullptr);
    ~SerialDevice() override;

    // 0 when open, else the errno of the failure.
    int open(const QString& path, qint32 speed);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // Short commands fit the device's buffer; what does not is dropped.
    bool write(const QByteArray& bytes);

signals:
    void received(const QByteArray& bytes);
    // The device went away (unplugged, or the far end of a pseudo-terminal closed); it is
    // closed already.
    void lost(const QString& reason);

private:
    void readAvailable();

    Opener m_opener;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr; // a child, so it goes with the device at the latest
};

} // namespace kestrin::telephony
