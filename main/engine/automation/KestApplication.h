#pragma once

#include "CallPictureFiles.h"

#include "sdk/PluginCall.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

#include <optional>

namespace kestrin {

class MainForm;
struct CallParty;

// The program's one automation Application object: what automation clients may ask of the
// program, and the events they receive. It knows no bus; the bus side forwards to it.
class KestApplication : public QObject {
    Q_OBJECT
public:
    static constexpr qint16 ApiVersion = 2;
    // StartCall refuses longer numbers.
    static constexpr qsizetype MaxNumberToDialChars = 255;

    explicit KestApplication(QObject* parent = nullptr);

    // The main window registers itself; from now on the connected flag stays set.
    void SetMainForm(MainForm& form);
    MainForm* mainForm() const;
    bool connected() const { return m_connected; }

    // Raise the events. The four call events report "API not connected" while the flag is
    // clear; a log line is then dropped without a word, as its report would log again. An
    // ended call's picture file (GetCallByID) goes first.
    void FireIncomingCall(qint32 CallID);
    void FireOutgoingCall(qint32 CallID);
    void FireCallDisconnected(qint32 CallID);
    void FireCallAnswered(qint32 CallID);
    void FireLog(const QString& line);
    void FireExit();

    // Sets the flag and logs the connection; throws Error while no main window is registered.
    bool Connect(const QString& AppName);
    // The stored call of the row CallID, initial values when there is none; nothing, after the
    // report "API not connected", while the flag is clear.
    std::optional<sdk::PluginCall> GetCallByID(qint32 CallID);
    // Dials through the main window; failures are reported and give false, a number longer than
    // MaxNumberToDialChars is refused with a log line.
    bool StartCall(const QString& NumberToDial);
    QString Version() const;
    qint16 APIVersion() const { return ApiVersion; }
    void Log(const QString& Text);
    // A line of the program's own: the main log once the main window registered, protocol.log
    // before.
    void logLine(const QString& line);
    // The box "(sKey): Not implemented"; Params are not looked at.
    void vntUniversal(const QString& sKey);
    // A call of the client's own under the live id 0: 0, or -1 after a report of its failure.
    qint32 ShowIncomingCall(const QString& DeviceName, const QString& CallerID, const QString& CallerName,
                            const QString& CalledID, const QString& CalledName);
    qint32 ShowOutgoingCall(const QString& DeviceName, const QString& CallerID, const QString& CallerName,
                            const QString& CalledID, const QString& CalledName);
    // The live call CallID answered or ended; always false.
    bool SetCallAnswered(qint32 CallID);
    bool SetCallDisconnected(qint32 CallID);

signals:
    void evtIncomingCall(qint32 CallID);
    void evtOutgoingCall(qint32 CallID);
    void evtCallDisconnected(qint32 CallID);
    void evtCallAnswered(qint32 CallID);
    void evtLog(const QString& LogText);
    void evtExit();

private:
    // The main window; throws the "MainForm is null" Error while there is none.
    MainForm& form() const;
    // Emits the event when the flag is set, else reports "API not connected".
    void fireCallEvent(void (KestApplication::*event)(qint32), qint32 CallID);
    // The picture of the contact with this key as a file in the run's temporary folder, or the
    // mail-client contact's own picture file while that contact is still the caller; "".
    QString GetContactPictureFile(const QString& key, const CallParty& caller) const;
    // The rows of the calls in progress.
    static QSet<qint32> liveRows(MainForm& form);
    // The caller's picture as the call's one file (see CallPictureFiles).
    QString pictureOfCall(qint32 DBCallID, const QString& contactKey, const CallParty& caller);
    QString databaseContactPicture(const QString& key) const;

    QPointer<MainForm> m_form;
    bool m_connected = false;
    CallPictureFiles m_pictures;
};

} // namespace kestrin
