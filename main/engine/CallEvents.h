#pragma once

#include <QObject>
#include <QString>

namespace kestrin {

// What happens to calls and to the program, for the parts that follow it: automation, the
// caller-ID server and the windows connect to these signals. Call events go out from the event
// loop after the pass that caused them (raiseLater), never inside it.
class CallEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    using CallSignal = void (CallEvents::*)(qint32 DBCallID);

    // Emits signal with DBCallID once the event loop runs again, unless context is gone by then;
    // errors of the receivers are reported.
    void raiseLater(QObject& context, CallSignal signal, qint32 DBCallID);

signals:
    void evtIncomingCall(qint32 DBCallID);
    void evtOutgoingCall(qint32 DBCallID);
    void evtCallAnswered(qint32 DBCallID);
    void evtCallDisconnected(qint32 DBCallID);
    // The program ends; emitted at once, before anything is closed.
    void evtExit();
    // The tray icon's tooltip: the latest call.
    void trayToolTipChanged(const QString& text);
};

} // namespace kestrin
