#pragma once

#include <QString>

#include <memory>

class QWidget;

namespace kestrin {

class CCall;
class CallNotificationWindow;
class ContactManagerLauncher;
class DatabaseConnection;
class MainOptions;

namespace outlook {
class ContactItem;
} // namespace outlook

// How a notification window paces its fades and its countdown.
struct NotificationTimings {
    int fadeInStepMs = 30;
    int fadeOutStepMs = 20;
    int countdownTickMs = 1000;
};

// What a notification window reads and calls of the program around it.
class NotificationHost {
public:
    virtual ~NotificationHost() = default;

    // The main window's options read when a window is shown: cmbDataConnection, slTransparency,
    // cbAutoHide, txtAutoHideSeconds and btnEditContactsTag.
    virtual const MainOptions& options() = 0;
    // The program's one connection to the contacts table.
    virtual DatabaseConnection& contactsConnection() = 0;
    virtual ContactManagerLauncher& contactManager() = 0;
    virtual void LogStr(const QString& text) = 0;
    // The live call that shows this window; null when no listed call does.
    virtual std::shared_ptr<CCall> callShownBy(const CallNotificationWindow& window) = 0;
    // Carries out an action picked for the call; the text may come back changed or emptied.
    virtual void RaiseNotificationAction(QString& action, const std::shared_ptr<CCall>& call) = 0;

    // A window's transparency in percent (0 opaque) reaches the screen: its window opacity.
    virtual void applyTransparency(QWidget& window, int percent);
    virtual NotificationTimings timings() const { return {}; }

    // The mail client's store; a host without it does nothing here.
    // Displays a contact item; with logOpening the line "Opening Outlook contact: ..." comes first.
    virtual void displayOutlookContact(const std::shared_ptr<outlook::ContactItem>& /*item*/, bool /*logOpening*/) {}
    // A new contact item in the configured folder, displayed, not saved.
    virtual std::shared_ptr<outlook::ContactItem> createOutlookContact(const QString& /*lastName*/,
                                                                       const QString& /*number*/)
    {
        return {};
    }
};

} // namespace kestrin
