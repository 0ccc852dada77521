#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

namespace kestrin {

class CCall;
class MainForm;

// A device a call can be simulated on: a telephone line or a connection plug-in.
struct SimulationDevice {
    // The line's DeviceName or the plug-in's Name.
    QString text;
    qint32 lDeviceID = 0;
    // How the choice is remembered: the line's DeviceName or the plug-in's ProgID.
    QString rememberedAs;
};

// What the user asks to simulate.
struct SimulatedCall {
    qint32 lDeviceID = 0;
    bool incoming = true;
    QString CallerID;
    QString CalledID;
};

// Plays a made-up call through the engine as if a line or plug-in had reported it: the call
// enters the incoming or outgoing pipeline, is answered AnswerDelayMs later and ends
// CloseDelayMs after that. The simulated call always has the id SimulatedCallID.
class CallSimulation : public QObject {
    Q_OBJECT
public:
    static constexpr qint32 SimulatedCallID = 1;
    static constexpr int AnswerDelayMs = 3000;
    static constexpr int CloseDelayMs = 10000;
    // The plug-in key the simulated call is listed and its end reported under.
    static constexpr auto PluginKey = "Kestrin.Main";

    explicit CallSimulation(MainForm& form, QObject* parent = nullptr);

    // The lines (without the pseudo device), then the connection plug-ins that have a Name.
    QList<SimulationDevice> devices() const;

    // Ends a simulated call still waiting for its end, then gives a fresh, saved call record
    // for the request. The device's plug-in Name (else the MSN name of the own number) names
    // the own side of the call.
    std::shared_ptr<CCall> prepareCall(const SimulatedCall& request);
    // Logs the simulation and hands the call to its pipeline. True when the pipeline took it:
    // the answer timer runs then. A refused call is never answered or ended here.
    bool handOn(const std::shared_ptr<CCall>& call, const SimulatedCall& request);

    // The simulated call is answered; the end timer starts.
    void tmrAnswerSimulCall_Timer();
    // The simulated call ends and leaves the live calls.
    void tmrCloseSimulCall_Timer();

    QTimer& tmrAnswerSimulCall() { return m_tmrAnswer; }
    QTimer& tmrCloseSimulCall() { return m_tmrClose; }
    // The id of the call the timers play.
    qint32 closeTag() const { return m_closeTag; }

private:
    // The own side's name of a call on deviceId with the own number ownNumber.
    QString ownName(qint32 deviceId, const QString& ownNumber) const;
    void tellClientsOrPlugins(const CCall& call);

    MainForm& m_form;
    QTimer m_tmrAnswer;
    QTimer m_tmrClose;
    qint32 m_closeTag = SimulatedCallID;
};

} // namespace kestrin
