#pragma once

#include <QDBusContext>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>

namespace kestrin {

class CallerCheck;
class KestApplication;

namespace sdk {
struct PluginCall;
} // namespace sdk

// The record of GetCallByID: the 19 fields of a PluginCall under their own names, the times
// as local "yyyy-MM-ddTHH:mm:ss" text, "" when unset.
QVariantMap automationRecord(const sdk::PluginCall& call);

// What the bus objects share: the Application object, the caller check and the error replies.
class AutomationObject : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // The most a client may pass in one argument: characters of a text, the size of Params
    // (busValueSize). Names and numbers are cut or refused far below it.
    static constexpr qsizetype MaxArgumentSize = 64 * 1024;

    AutomationObject(KestApplication& app, CallerCheck& check, QObject* parent);

protected:
    struct ArgumentSize {
        const char* name;
        qsizetype size;
    };
    // False, after an InvalidArgs reply naming it and one log line, when an argument is larger
    // than MaxArgumentSize. Asked right after admitted(): such a call does nothing else.
    bool argumentsFit(std::initializer_list<ArgumentSize> arguments);
    // False, after an AccessDenied reply, when the caller is of another Unix user, or left
    // before its user was known on a bus other users can reach (logged, with the method).
    bool admitted();
    void replyNotConnected(const QString& text);

    KestApplication& m_app;

private:
    CallerCheck& m_check;
};

// /com/dulcamo/Kestrin/Helper: the way to the Application object.
class HelperObject : public AutomationObject {
    Q_OBJECT
public:
    using AutomationObject::AutomationObject;

public slots:
    QDBusObjectPath GetApplication();
};

// /com/dulcamo/Kestrin/Application: its members forward to the Application object, its
// signals relay the object's events.
class ApplicationObject : public AutomationObject {
    Q_OBJECT
    Q_PROPERTY(QString Version READ Version)
    Q_PROPERTY(short APIVersion READ APIVersion)
public:
    ApplicationObject(KestApplication& app, CallerCheck& check, QObject* parent);

    QString Version() const;
    short APIVersion() const;

public slots:
    bool Connect(const QString& AppName);
    QVariantMap GetCallByID(int CallID);
    bool StartCall(const QString& NumberToDial);
    void Log(const QString& Text);
    QDBusVariant vntUniversal(const QString& sKey, const QVariantList& Params);
    int ShowIncomingCall(const QString& DeviceName, const QString& CallerID, const QString& CallerName,
                         const QString& CalledID, const QString& CalledName);
    int ShowOutgoingCall(const QString& DeviceName, const QString& CallerID, const QString& CallerName,
                         const QString& CalledID, const QString& CalledName);
    bool SetCallAnswered(int CallID);
    bool SetCallDisconnected(int CallID);

private:
    // The texts of ShowIncomingCall and ShowOutgoingCall (see argumentsFit).
    bool fiveTextsFit(const QString& DeviceName, const QString& CallerID, const QString& CallerName,
                      const QString& CalledID, const QString& CalledName);

signals:
    void evtIncomingCall(int CallID);
    void evtOutgoingCall(int CallID);
    void evtCallDisconnected(int CallID);
    void evtCallAnswered(int CallID);
    void evtUniversal(const QString& sKey, const QDBusVariant& UniversalData);
    void evtLog(const QString& LogText);
    void evtExit();
};

} // namespace kestrin
