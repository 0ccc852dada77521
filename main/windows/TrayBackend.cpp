#include "TrayBackend.h"

namespace kestrin {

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
