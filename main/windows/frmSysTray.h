#pragma once

#include "TrayBackend.h"

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QMenu;

namespace kestrin {

// Owns the one tray icon for its lifetime: adds it at construction, removes it at destruction.
// The tooltip holds at most MaxToolTipLength characters and is sent on every change, also an
// unchanged one; an unchanged icon sends nothing.
class frmSysTray : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxToolTipLength = 63;

    frmSysTray(std::unique_ptr<TrayBackend> backend, const QIcon& ownIcon, QObject* parent = nullptr);
    ~frmSysTray() override;

    QString ToolTip() const { return m_toolTip; }
    void setToolTip(const QString& sTip);
    QIcon IconHandle() const { return m_icon; }
    void setIconHandle(const QIcon& hIcon);

    void setContextMenu(QMenu* menu);
    // The icon can be seen: a tray host runs.
    bool hostAvailable() const { return m_backend->hostAvailable(); }

signals:
    // A click or double click on the icon; eButton 1 is the left button.
    void SysTrayDoubleClick(int eButton);

private:
    void setCutToolTip(const QString& sTip);
    // Caller texts reach the tooltip: shown as plain text whatever they hold.
    QString toolTipForHost() const;

    std::unique_ptr<TrayBackend> m_backend;
    QIcon m_icon;
    QString m_toolTip;
};

} // namespace kestrin
