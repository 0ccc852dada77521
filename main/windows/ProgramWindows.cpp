/*
 * Lists each window of the main program except the main window, each with a name, a text-export
 * flag and a factory that builds it from the engine. The notification window is built against a
 * host that reads options, contacts and the log from the engine but never has a call, so its texts
 * can be built with nothing ringing.
 */
#include "ProgramWindows.h"

#include "LogPage.h"
#include "ConnectionStringDialog.h"
#include "NotificationHost.h"
#include "ProgramCallDetailsServices.h"
#include "device/frmDevice.h"
#include "common/gui/frmAbout.h"
#include "frmCall.h"
#include "frmCallDetails.h"
#include "frmCallHistory.h"
#include "frmMSN.h"
#include "frmSimulateCall.h"
#include "frmStartCall.h"

#include "main/engine/ContactManagerLauncher.h"
#include "main/engine/MainForm.h"
#include "platform/outlook/gui/OutlookItemWindow.h"

namespace kestrin {

namespace {

// What a notification window built only for its texts reaches of the engine; it never shows a
// call.
class TextsOnlyNotificationHost : public QObject, public NotificationHost {
public:
    explicit TextsOnlyNotificationHost(MainForm& form)
        : m_form(form)
    {
    }
    const MainOptions& options() override { return m_form.options(); }
    DatabaseConnection& contactsConnection() override { return m_form.gContactsConnection(); }
    ContactManagerLauncher& contactManager() override { return ContactManagerLauncher::of(m_form); }
    void LogStr(const QString& text) override { m_form.LogStr(text); }
    // Returns no call for any window, and action requests are dropped.
    std::shared_ptr<CCall> callShownBy(const CallNotificationWindow&) override { return {}; }
    void RaiseNotificationAction(QString&, const std::shared_ptr<CCall>&) override {}

private:
    MainForm& m_form;
};

std::unique_ptr<QWidget> notificationWindow(MainForm& form)
{
    // The host is made first because frmCall takes it by reference when it is constructed.
    auto host = std::make_unique<TextsOnlyNotificationHost>(form);
    auto window = std::make_unique<frmCall>(*host);
    // Parenting the host to the window lets Qt delete it along with the window, so the unique_ptr
    // gives it up only after the window holds it.
    host.release()->setParent(window.get()); // goes with the window
    return window;
}

} // namespace

const QList<ProgramWindow>& programWindows()
{
    // The list is built once, on the first call, and shared afterwards; entries with the export
    // flag come first, in the order the export uses them.
    static const QList<ProgramWindow> windows{
        {QStringLiteral("frmAbout"), true, [](MainForm&) { return std::make_unique<frmAbout>(nullptr); }},
        {QStringLiteral("frmSimulateCall"), true,
         [](MainForm& form) { return std::make_unique<frmSimulateCall>(form.callSimulation(), nullptr); }},
        {QStringLiteral("frmCall"), true, notificationWindow},
        {QStringLiteral("frmDevice"), true, [](MainForm&) { return std::make_unique<frmDevice>(nullptr); }},
        {QStringLiteral("frmCallHistory"), true,
         [](MainForm& form) {
             return std::make_unique<frmCallHistory>(form.gCallsConnection(), form.callHistory(), form.mainLog(), nullptr);
         }},
        {QStringLiteral("LogPage"), false, [](MainForm& form) { return std::make_unique<LogPage>(form.mainLog()); }},
        {QStringLiteral("frmMSN"), false, [](MainForm&) { return std::make_unique<frmMSN>(nullptr); }},
        {QStringLiteral("frmCallDetails"), false,
         [](MainForm& form) {
             // Each details window gets its own services object, shared with the window, which
             // reaches the engine through a guarded pointer.
             return std::make_unique<frmCallDetails>(form, std::make_shared<ProgramCallDetailsServices>(form), nullptr);
         }},
        {QStringLiteral("frmStartCall"), false, [](MainForm& form) { return std::make_unique<frmStartCall>(form, nullptr); }},
        {QStringLiteral("ConnectionStringDialog"), false,
         [](MainForm&) { return std::make_unique<ConnectionStringDialog>(nullptr); }},
        {QStringLiteral("OutlookItemWindow"), false,
         [](MainForm&) { return std::make_unique<outlook::OutlookItemWindow>(nullptr); }},
    };
    return windows;
}

} // namespace kestrin
