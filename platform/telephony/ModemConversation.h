#pragma once

#include "ModemParser.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace kestrin::telephony {

// How long a modem conversation waits; not settings (tests and fuzzing shorten them).
struct ModemTimings {
    int answerMs = 3000;       // a command's answer is awaited this long
    int quietMs = 1000;        // an open caller-ID block ends after this much quiet
    int silentRetryMs = 30000; // a modem silent to the init sequence gets it once more after this
};

// What passes between Kestrin and an open modem: the init sequence that switches caller ID on
// (each answer awaited by a timer, never by blocking) and what the modem reports about calls.
// Bytes come in as the device hands them over; commands leave through command().
class ModemConversation : public QObject {
    Q_OBJECT
public:
    // Lines of an answer logged per open (enough for "ATI"); the rest are only counted.
    static constexpr int LoggedAnswerLines = 8;

    // init replaces the built-in sequence when given.
    ModemConversation(QString name, const QStringList& init, ModemTimings timings, QObject* parent = nullptr);

    // The device is open: the init sequence starts.
    void begin();
    // The device is closed or gone: nothing more is awaited.
    void end();
    void received(QByteArrayView bytes);

signals:
    // A command for the device, its CR included.
    void command(const QByteArray& bytes);
    void ring();
    // stamp: the block's DATE and TIME, for the log.
    void callerId(const QString& number, const QString& name, const QString& stamp);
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

    void take(const ModemEvent& event);
    void logAnswerLine(const QString& text);
    void sayHeldBack();
    void runStep(int step);
    void answered(bool ok);
    void noAnswer();

    QString m_name;
    bool m_ownInit;
    QList<Step> m_steps;
    ModemParser m_parser;
    int m_step = Done;
    bool m_triedAgain = false;
    int m_loggedLines = 0;
    int m_heldBackLines = 0;
    bool m_reportedOverlong = false;
    QTimer m_answerWait;
    QTimer m_quiet;
    QTimer m_silentRetry;
};

} // namespace kestrin::telephony
