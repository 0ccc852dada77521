#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace kestrin {

class NotificationHost;
class frmCall;

// Hands out notification windows built ahead of the ring that shows them: the first window of a
// process pays for its form, its fonts and its style far more than showing it costs.
// One window waits hidden and unfilled; the next is built on an idle turn after one is taken.
class SpareNotificationWindow : public QObject {
public:
    explicit SpareNotificationWindow(NotificationHost& host, QObject* parent = nullptr);
    // A window still waiting goes with its keeper.
    ~SpareNotificationWindow() override;

    // The waiting window, or a new one when none waits; it is the caller's from now on.
    frmCall* take();
    // The window waiting to be taken; null while none is built.
    frmCall* spare() const { return m_spare; }

private:
    void build();

    NotificationHost& m_host;
    QPointer<frmCall> m_spare;
    QTimer m_idleTurn;
};

} // namespace kestrin
