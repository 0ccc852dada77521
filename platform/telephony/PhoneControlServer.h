#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace kestrin::telephony {

class VirtualPhoneControl;

// What one peer of the phone control writes, cut into command lines and run, each line answered
// by one line. A peer that writes more than MaxLineLength bytes without a line end is answered
// "ERR line too long" and is finished: the server drops it rather than buffer without end.
class PhoneControlSession {
public:
    explicit PhoneControlSession(VirtualPhoneControl& control);

    // Runs the lines that bytes complete; their answers. Nothing once finished.
    QByteArray received(QByteArrayView bytes);
    bool finished() const { return m_finished; }

private:
    VirtualPhoneControl& m_control;
    QByteArray m_partial; // the start of a line whose end has not come
    bool m_finished = false;
};

// The local control interface of the virtual phone: a user-only socket "kestrin-phone" in the
// per-user runtime folder, speaking the protocol of PhoneControlProtocol.h. It injects calls
// into the running program, so it is off unless KESTRIN_PHONE_CONTROL=1.
class PhoneControlServer : public QObject {
    Q_OBJECT
public:
    static constexpr auto SocketName = "kestrin-phone";
    static constexpr auto SwitchVariable = "KESTRIN_PHONE_CONTROL";

    ~PhoneControlServer() override;

    // Starts the server when the switch is on. Null when it is off (error stays empty) or the
    // socket could not be made safely (error says why).
    static std::unique_ptr<PhoneControlServer> startIfEnabled(VirtualPhoneControl& control,
                                                              const QString& runtimeFolder, QString* error = nullptr);
    static bool isEnabled();
    static QString socketPath(const QString& runtimeFolder);

    QString socketPath() const;

private:
    PhoneControlServer(VirtualPhoneControl& control, QObject* parent = nullptr);
    bool listen(const QString& runtimeFolder, QString* error);
    void accept();
    void readCommands(QLocalSocket* socket);
    void sendAnswers(QLocalSocket* socket);

    VirtualPhoneControl& m_control;
    QLocalServer* m_server;
    QHash<QLocalSocket*, std::shared_ptr<PhoneControlSession>> m_sessions;
    QHash<QLocalSocket*, QByteArray> m_answers;
};

} // namespace kestrin::telephony
