#pragma once

#include <QString>

namespace kestrin {

class CallNotificationWindow;
class CallRowIds;
class DatabaseConnection;

// What a call record needs of the program around it: where its row goes, how its device is
// named, who hears of a saved call and who shows its notification window. The engine is the
// context of its calls; tests give a fake.
class CallRecordContext {
public:
    virtual ~CallRecordContext() = default;

    // The call database (objDataConn); a closed one refuses every save.
    virtual DatabaseConnection& callDatabase() = 0;
    // The ids of the rows the calls insert there.
    virtual CallRowIds& callRowIds() = 0;
    // "Add to call history" (cbAddToCallHist).
    virtual bool addToCallHistory() = 0;
    // The name stored as CalledDevice for a device id >= 0 (plug-in name for 1000 + k, else the
    // trimmed line name), and the device id for a stored name (-1 when none matches).
    virtual QString deviceName(qint32 deviceId) = 0;
    virtual qint32 deviceIdFromName(const QString& deviceName) = 0;
    // After every save that could change the history; DBCallID 0 when the call has no row.
    virtual void historyChanged(qint32 DBCallID) = 0;
    // A new notification window for ShowCall; null when calls are not shown.
    virtual CallNotificationWindow* createNotificationWindow() = 0;
};

// Makes the notification windows of calls; the window layer implements it.
class NotificationWindowFactory {
public:
    virtual ~NotificationWindowFactory() = default;
    virtual CallNotificationWindow* createNotificationWindow() = 0;
};

// Shows no window: the calls of a program without windows.
class NoNotificationWindows : public NotificationWindowFactory {
public:
    CallNotificationWindow* createNotificationWindow() override { return nullptr; }
};

} // namespace kestrin
