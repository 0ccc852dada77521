#pragma once

#include "main/windows/TrayBackend.h"

#include <QMenu>
#include <QPointer>
#include <QStringList>

#include <memory>

namespace kestrin::testing {

// What the tray icon sent, for one icon's life; shared so a test can read it after the icon went.
struct TrayRecord {
    QStringList requests; // "add", "tip", "icon", "remove"
    QString hostToolTip;
    QIcon icon;
    bool hostAvailable = true;
    QPointer<QMenu> contextMenu;
    QPointer<class RecordingTrayBackend> backend;
};

class RecordingTrayBackend : public TrayBackend {
public:
    explicit RecordingTrayBackend(std::shared_ptr<TrayRecord> record)
        : m_record(std::move(record))
    {
        m_record->backend = this;
    }

    bool hostAvailable() const override { return m_record->hostAvailable; }
    void addIcon(const QIcon& icon, const QString& toolTip) override
    {
        m_record->requests << QStringLiteral("add");
        m_record->icon = icon;
        m_record->hostToolTip = toolTip;
    }
    void modifyToolTip(const QString& toolTip) override
    {
        m_record->requests << QStringLiteral("tip");
        m_record->hostToolTip = toolTip;
    }
    void modifyIcon(const QIcon& icon) override
    {
        m_record->requests << QStringLiteral("icon");
        m_record->icon = icon;
    }
    void removeIcon() override { m_record->requests << QStringLiteral("remove"); }
    void setContextMenu(QMenu* menu) override { m_record->contextMenu = menu; }

    // The host reports a click of this kind.
    void click(QSystemTrayIcon::ActivationReason reason) { emit activated(reason); }

private:
    std::shared_ptr<TrayRecord> m_record;
};

} // namespace kestrin::testing
