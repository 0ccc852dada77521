#pragma once

#include "ModemConversation.h"
#include "SerialDevice.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

namespace kestrin::telephony {

// A caller-ID modem on a serial device.
struct ModemConfig {
    QString device;
    QString name;      // the line's name; "Modem (<device file name>)" when empty
    QStringList init;  // replaces the built-in init sequence when given
    int ringGapSeconds = 8;
    qint32 speed = 115200;
    QString ownNumber;
    ModemTimings timings;
};

// One modem while its line is open: opens the device (or waits for it, trying every 2 s) and
// holds the conversation with it while it is there.
class ModemSession : public QObject {
    Q_OBJECT
public:
    static constexpr int RetryMs = 2000;

    ModemSession(ModemConfig config, QString name, SerialDevice::Opener opener, QObject* parent = nullptr);

    // Opens the device or starts waiting for it. False when the user may not open it; refusal
    // then names the device and what would let the user open it.
    bool start(QString& refusal);
    void stop();

signals:
    void ring();
    // stamp: the block's DATE and TIME, for the log.
    void callerId(const QString& number, const QString& name, const QString& stamp);
    // The device went away; it is waited for again.
    void lost();
    // For the program's log.
    void message(const QString& text);

private:
    void retryOpen();
    void waitFor(int error);
    QString accessText() const;
    void opened();
    void deviceLost(const QString& reason);

    ModemConfig m_config;
    QString m_name;
    SerialDevice m_device;
    ModemConversation m_conversation;
    QTimer m_retry;
    bool m_running = false;
    bool m_reportedWaiting = false;
};

} // namespace kestrin::telephony
