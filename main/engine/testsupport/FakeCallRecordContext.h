#pragma once

#include "main/engine/CCall.h"
#include "main/engine/CallRecordContext.h"
#include "main/engine/CallRowIds.h"
#include "platform/database/DatabaseConnection.h"

#include <QPointer>

#include <functional>

namespace kestrin::testing {

// The program around call records in a test: a call database (closed unless the test opens it
// or points elsewhere), the history option, lines named "Line <id>" when asked, the history
// signal and notification windows when given.
class FakeCallRecordContext : public CallRecordContext {
public:
    DatabaseConnection ownDatabase;
    DatabaseConnection* database = &ownDatabase;
    CallRowIds rowIds;
    bool addsToHistory = false;
    bool namesLines = false;
    QPointer<CallHistorySignal> history;
    std::function<CallNotificationWindow*()> windows;

    DatabaseConnection& callDatabase() override { return *database; }
    CallRowIds& callRowIds() override { return rowIds; }
    bool addToCallHistory() override { return addsToHistory; }
    QString deviceName(qint32 deviceId) override
    {
        return namesLines ? QStringLiteral("Line %1").arg(deviceId) : QString();
    }
    qint32 deviceIdFromName(const QString& name) override
    {
        return namesLines && name.startsWith(QLatin1String("Line ")) ? name.mid(5).toInt() : -1;
    }
    void historyChanged(qint32 DBCallID) override
    {
        if (history)
            history->notifyChanged(DBCallID);
    }
    CallNotificationWindow* createNotificationWindow() override { return windows ? windows() : nullptr; }
};

// Notification windows made by a test's own function.
class FakeNotificationWindows : public NotificationWindowFactory {
public:
    explicit FakeNotificationWindows(std::function<CallNotificationWindow*()> make)
        : m_make(std::move(make))
    {
    }
    CallNotificationWindow* createNotificationWindow() override { return m_make(); }

private:
    std::function<CallNotificationWindow*()> m_make;
};

} // namespace kestrin::testing
