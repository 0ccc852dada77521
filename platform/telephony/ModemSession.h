#pragma once

#include "ModemParser.h"
#include "SerialDevice.h"

#include <QList>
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
};

// One modem while its line is open: opens the device (or waits for it, trying every 2 s),
// switches caller ID on and reports what the modem says about calls. Answers are awaited by
// timers, never by blocking.
class ModemSession : public QObject {
    Q_OBJECT
public:
    static constexpr int RetryMs = 2000;
    static constexpr int AnswerMs = 3000;
    static constexpr int QuietMs = 1000;

    ModemSession(ModemConfig config, QString name, SerialDevice::Opener opener, QObject* parent = nullptr);

    // Opens the device or starts waiting for it. False when the user may not open it; refusal
    // then names the device and the group that may.
    bool start(QString& refusal);
    void stop();

signals:
    void ring();
    void callerId(const QString& number, const QString& name);
    // The device went away; it is waited for again.
    void lost();
    // For the program's log.
    void message(const QString& text);

private:
    // A step of the init sequence: its command and where an OK or an ERROR leads.
    struct Step {
        QByteArray command;
        int onOk;
        int onError;
    };
    static constexpr int Done = -1;
    static constexpr int NoCallerId = -2;

    void retryOpen();
    void waitFor(int error);
    QString accessText() const;
    void opened();
    void deviceLost(const QString& reason);
    void received(const QByteArray& bytes);
    void reportCallerId(const ModemEvent& block);
    void runStep(int step);
    void answered(bool ok);
    void noAnswer();

    ModemConfig m_config;
    QString m_name;
    SerialDevice m_device;
    ModemParser m_parser;
    QList<Step> m_steps;
    int m_step = Done;
    QTimer m_retry;
    QTimer m_answerWait;
    QTimer m_quiet;
    bool m_running = false;
    bool m_reportedWaiting = false;
    bool m_reportedOverlong = false;
};

} // namespace kestrin::telephony
