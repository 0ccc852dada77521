#include "TrayBackend.h"

#include <QGuiApplication>

namespace kestrin {

namespace {

// A tray host may come later only on X11, where Qt watches for one; elsewhere (offscreen,
// minimal, a desktop without a tray service) showing the icon would only make Qt watch for a
// signal that the platform does not have.
bool platformCanHaveTray()
{
    return QGuiApplication::platformName() == QLatin1String("xcb") || QSystemTrayIcon::isSystemTrayAvailable();
}

} // namespace

SystemTrayBackend::SystemTrayBackend(QObject* parent)
    : TrayBackend(parent)
    , m_icon(this)
{
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayBackend::activated);
}

bool SystemTrayBackend::hostAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void SystemTrayBackend::addIcon(const QIcon& icon, const QString& toolTip)
{
    m_icon.setIcon(icon);
    m_icon.setToolTip(toolTip);
    if (platformCanHaveTray())
        m_icon.show();
}

void SystemTrayBackend::modifyToolTip(const QString& toolTip)
{
    m_icon.setToolTip(toolTip);
}

void SystemTrayBackend::modifyIcon(const QIcon& icon)
{
    m_icon.setIcon(icon);
}

void SystemTrayBackend::removeIcon()
{
    m_icon.hide();
}

void SystemTrayBackend::setContextMenu(QMenu* menu)
{
    m_icon.setContextMenu(menu);
}

} // namespace kestrin
