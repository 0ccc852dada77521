#pragma once

#include "main/engine/CallRecordContext.h"
#include "main/engine/CallRowIds.h"

namespace kestrin {

class MainForm;

// The context of the engine's calls: its call database and options, its lines' and connection
// plug-ins' names, its history signal and the notification windows of the window layer.
class EngineCallRecords : public CallRecordContext {
public:
    explicit EngineCallRecords(MainForm& form)
        : m_form(form)
    {
    }

    // The window layer's factory; until one is set (a program without windows) calls show none.
    void setNotificationWindows(NotificationWindowFactory& windows) { m_windows = &windows; }
    NotificationWindowFactory& notificationWindows() const { return *m_windows; }

    DatabaseConnection& callDatabase() override;
    CallRowIds& callRowIds() override { return m_rowIds; }
    bool addToCallHistory() override;
    QString deviceName(qint32 deviceId) override;
    qint32 deviceIdFromName(const QString& deviceName) override;
    void historyChanged(qint32 DBCallID) override;
    CallNotificationWindow* createNotificationWindow() override;

private:
    MainForm& m_form;
    CallRowIds m_rowIds;
    NoNotificationWindows m_noWindows;
    NotificationWindowFactory* m_windows = &m_noWindows;
};

} // namespace kestrin
