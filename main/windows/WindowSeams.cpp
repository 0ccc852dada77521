#include "WindowSeams.h"

#include "main/windows/NotificationHost.h"
#include "main/windows/SpareNotificationWindow.h"
#include "main/windows/frmCall.h"

#include "main/engine/ContactManagerLauncher.h"
#include "main/engine/MainForm.h"
#include "main/engine/OutlookServices.h"
#include "main/lookup/OutlookContactSource.h"
#include "common/Component.h"
#include "platform/outlook/OutlookItems.h"
#include "platform/outlook/gui/OutlookItemWindow.h"

#include <QCoreApplication>

namespace kestrin {

namespace {

// The notification windows' view of the engine, and their maker.
class EngineNotificationHost : public QObject, public NotificationHost, public NotificationWindowFactory {
public:
    explicit EngineNotificationHost(MainForm& form)
        : QObject(&form)
        , m_form(form)
    {
    }

    const MainOptions& options() override { return m_form.options(); }
    DatabaseConnection& contactsConnection() override { return m_form.gContactsConnection(); }
    ContactManagerLauncher& contactManager() override { return ContactManagerLauncher::of(m_form); }
    void LogStr(const QString& text) override { m_form.LogStr(text); }

    std::shared_ptr<CCall> callShownBy(const CallNotificationWindow& window) override
    {
        for (const std::shared_ptr<CCall>& call : m_form.colCalls().calls()) {
            if (call->frmNotification == &window)
                return call;
        }
        return {};
    }

    void RaiseNotificationAction(QString& action, const std::shared_ptr<CCall>& call) override
    {
        m_form.notificationActions().RaiseNotificationAction(action, call);
    }

    void displayOutlookContact(const std::shared_ptr<outlook::ContactItem>& item, bool logOpening) override
    {
        if (logOpening)
            m_form.LogStr(translated(QStringLiteral("Opening Outlook contact: id: %s name: %s"),
                                     {item->EntryID(), contactDisplayName(*item)}));
        item->Display();
    }

    std::shared_ptr<outlook::ContactItem> createOutlookContact(const QString& lastName, const QString& number) override
    {
        // The window's name text ends in a blank where it has a first name and no last name.
        return m_form.outlookServices().createContact(lastName.trimmed(), number, true).item;
    }

    CallNotificationWindow* createNotificationWindow() override { return m_windows.take()->notification(); }

private:
    MainForm& m_form;
    SpareNotificationWindow m_windows{*this};
};

} // namespace

void installWindowSeams(MainForm& form)
{
    // Contacts and journal entries of the Outlook store show in a window of their own.
    outlook::installOutlookItemWindows();
    form.setNotificationWindows(*new EngineNotificationHost(form));
}

void endProgramWithEngine(MainForm& form, bool& ended)
{
    QObject::connect(&form, &MainForm::applicationEnding, &form, [&ended] {
        ended = true;
        // Not quit(): it lets every visible window refuse and then gives up for good.
        QCoreApplication::exit(0);
    });
}

} // namespace kestrin
