#include "frmSysTray.h"

#include <QTextDocument>

namespace kestrin {

namespace {
// The program's file description, the tooltip until the owner sets its own.
const QString FileDescription = QStringLiteral("Kestrin CallerID Notification");
} // namespace

frmSysTray::frmSysTray(std::unique_ptr<TrayBackend> backend, const QIcon& ownIcon, QObject* parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_icon(ownIcon)
{
    setCutToolTip(FileDescription);
    connect(m_backend.get(), &TrayBackend::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // StatusNotifierItem hosts report a single click only; the context menu opens by itself.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit SysTrayDoubleClick(1);
    });
    m_backend->addIcon(m_icon, toolTipForHost());
}

frmSysTray::~frmSysTray()
{
    m_backend->removeIcon();
}

void frmSysTray::setToolTip(const QString& sTip)
{
    setCutToolTip(sTip);
    m_backend->modifyToolTip(toolTipForHost());
}

void frmSysTray::setIconHandle(const QIcon& hIcon)
{
    if (hIcon.cacheKey() == m_icon.cacheKey())
        return;
    m_icon = hIcon;
    m_backend->modifyIcon(m_icon);
}

void frmSysTray::setContextMenu(QMenu* menu)
{
    m_backend->setContextMenu(menu);
}

void frmSysTray::setCutToolTip(const QString& sTip)
{
    // The text ends at its first NUL, as the host's buffer would end it.
    m_toolTip = sTip.left(MaxToolTipLength).section(QChar(0), 0, 0);
}

QString frmSysTray::toolTipForHost() const
{
    return Qt::convertFromPlainText(m_toolTip, Qt::WhiteSpaceNormal);
}

} // namespace kestrin
