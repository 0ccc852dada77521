#pragma once

#include <QIcon>
#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

namespace kestrin {

// What the tray icon asks of the desktop: add, change and remove one icon, and report clicks.
class TrayBackend : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A tray host runs, so an added icon can be seen; asked anew each time.
    virtual bool hostAvailable() const = 0;
    virtual void addIcon(const QIcon& icon, const QString& toolTip) = 0;
    virtual void modifyToolTip(const QString& toolTip) = 0;
    virtual void modifyIcon(const QIcon& icon) = 0;
    virtual void removeIcon() = 0;
    // The menu the host opens on a right click.
    virtual void setContextMenu(QMenu* menu) = 0;

signals:
    void activated(QSystemTrayIcon::ActivationReason reason);
};

// The desktop's own tray through QSystemTrayIcon; it docks the icon once a host appears.
class SystemTrayBackend : public TrayBackend {
    Q_OBJECT
public:
    explicit SystemTrayBackend(QObject* parent = nullptr);

    bool hostAvailable() const override;
    void addIcon(const QIcon& icon, const QString& toolTip) override;
    void modifyToolTip(const QString& toolTip) override;
    void modifyIcon(const QIcon& icon) override;
    void removeIcon() override;
    void setContextMenu(QMenu* menu) override;

private:
    QSystemTrayIcon m_icon; // a child, so the icon can be found
};

} // namespace kestrin
