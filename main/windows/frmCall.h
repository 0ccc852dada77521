#pragma once

#include "main/windows/NotificationHost.h"

#include <QWidget>

#include <array>
#include <memory>

class QLabel;
class QMenu;
class QTimer;

namespace Ui {
class frmCall;
}

namespace kestrin {

class CallNotificationWindow;
class OwnedFile;
class WindowFader;

// The notification window of one call: caller, name, extra text and picture, the action links
// offered for the call and an optional countdown. It comes up at the bottom right above other
// windows without taking the focus, fades in and out, and remembers where the user put it.
// A top-level window of its own: create it with new; it deletes itself once unloaded.
class frmCall : public QWidget {
    Q_OBJECT
public:
    static constexpr int ActionCount = 9;
    // The largest countdown; longer ones are cut to it.
    static constexpr int MaxCountDown = 32767;
    static constexpr auto PlacementSection = "Notification";

    // Builds and translates the window; nothing is read before ShowCall, so a window built ahead
    // shows the options and the language of the moment it is shown.
    explicit frmCall(NotificationHost& host);
    ~frmCall() override;

    // Does ahead what ShowCall would pay for first (fonts, style, first paint, the native window,
    // the stored placement's read); the window stays hidden, unfilled and untitled, and writes
    // nothing.
    void prepare();

    // The window as the call engine holds it; it goes with the window.
    CallNotificationWindow* notification() const;

    // Fills and shows the window; returns once the fade-in has started (the countdown starts
    // when it ends).
    void ShowCall(const QString& CallerID, const QString& CalledID, const QString& firstName, const QString& lastName,
                  const QString& sExtra, const QString& pathToPic, const QString& strActions,
                  const std::shared_ptr<outlook::ContactItem>& oContact, const QString& sGuid);
    // Closes the window: the countdown stops and, when it is shown, its placement is saved (not
    // while the program ends) and it fades out and hides. The window deletes itself afterwards;
    // a second call does nothing.
    void Unload();

    // Shows the pop-up menu at the mouse for the right button (2).
    void CheckPopupMenu(int Button);
    // The default size and place: 4650 x 1770 twips, 100 twips off the bottom right corner of the
    // primary screen's work area.
    void RestorePosSize();

    // One tick of the countdown (tmrClose's handler).
    void tmrClose_Timer();
    // The fades of this window (their ticks can be given by hand).
    WindowFader& fader() const { return *m_fader; }

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void placeControls();
    void colourLinks();
    void registerControls();
    void showActions(const QString& strActions);
    void setActionText(QLabel* label, const QString& text);
    void loadPicture(QLabel* picture, const QString& file);
    bool contactRecordExists(const QString& key);
    void startCountdown();
    void finishUnload();

    void mouseOver(QWidget* control);
    void resetHoverMarks();
    void markContactLinks();
    void setUnderline(QLabel* label, bool underline);
    bool isCallerText(const QObject* control) const;
    // The action link that control is; null for any other.
    QLabel* actionLink(QObject* control) const;
    void clicked(QObject* control);
    void doubleClicked(QObject* control);
    void lblAction_Click(QLabel* label);
    void openContact();

    std::unique_ptr<Ui::frmCall> m_ui;
    NotificationHost& m_host;
    std::array<QLabel*, ActionCount> m_lblAction{};
    QMenu* m_mnuPop;
    QTimer* m_tmrClose;
    WindowFader* m_fader;
    CallNotificationWindow* m_notification;

    qint16 m_iCountDown = 0;
    int m_contactSource = 0;
    int m_transparency = 0;
    NotificationTimings m_timings;
    std::shared_ptr<outlook::ContactItem> m_objContact;
    bool m_hasContactRecord = false;
    bool m_bContactLinks = false;
    QString m_sContactGuid;
    std::shared_ptr<CCall> m_call;
    std::shared_ptr<const OwnedFile> m_pictureFile;
    bool m_unloading = false;
    // The release that ends a double click is no further click.
    bool m_releaseEndsDoubleClick = false;
};

} // namespace kestrin
