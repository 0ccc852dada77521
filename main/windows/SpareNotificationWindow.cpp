/*
 * Keeps one notification window built ahead of time: a zero-interval single-shot timer builds it
 * on an idle turn, and take hands it out and restarts the timer.
 */
#include "SpareNotificationWindow.h"

#include "main/windows/frmCall.h"

namespace kestrin {

SpareNotificationWindow::SpareNotificationWindow(NotificationHost& host, QObject* parent)
    : QObject(parent)
    , m_host(host)
{
    // The first turn of the event loop comes after the program's load.
    m_idleTurn.setSingleShot(true);
    m_idleTurn.setInterval(0);
    connect(&m_idleTurn, &QTimer::timeout, this, &SpareNotificationWindow::build);
    m_idleTurn.start();
}

SpareNotificationWindow::~SpareNotificationWindow()
{
    // The guarded pointer is null once the spare was taken, so only a window still waiting is
    // deleted.
    delete m_spare.data();
}

frmCall* SpareNotificationWindow::take()
{
    frmCall* window = m_spare ? m_spare.data() : new frmCall(m_host);
    m_spare.clear();
    m_idleTurn.start();
    return window;
}

void SpareNotificationWindow::build()
{
    if (m_spare)
        return;
    m_spare = new frmCall(m_host);
    m_spare->prepare();
}

} // namespace kestrin
