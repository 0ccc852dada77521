#include "ContactsFixture.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/testsupport/XvfbDisplay.h"
#include "platform/registry/Registry.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

using namespace kestrin;
using namespace kestrin::testing;

namespace {

// Keys or text for the first window titled title (xdotool arguments), once it has come and has
// the focus; false when it did not.
bool typeInto(const QString& title, const QStringList& arguments)
{
    const QString window = waitForXvfbWindow(title);
    return !window.isEmpty() && typeIntoXvfbWindow(window, arguments);
}

// Whether the window (an id of xwininfo, or "" for none) is shown on the screen.
bool isViewable(const QString& window)
{
    return !window.isEmpty() && runOnXvfb(QStringLiteral("xwininfo"), {QStringLiteral("-id"), window}).contains("IsViewable");
}

// The contact manager on the display, killed if a check fails while it runs.
class ContactManager {
public:
    explicit ContactManager(const QStringList& arguments)
    {
        QProcessEnvironment environment = xvfbEnvironment();
        // Real boxes: none should come up; one that did would show on the screenshot.
        environment.remove(QStringLiteral("KESTRIN_MSGBOX"));
        m_process.setProcessEnvironment(environment);
        m_process.start(TestEnvironment::binary(QStringLiteral("KestrinContactManager")), arguments);
    }
    ~ContactManager()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(DisplayWaitMs);
            qWarning("KestrinContactManager killed; its output: %s", m_process.readAllStandardError().constData());
        }
    }
    QProcess& process() { return m_process; }
    // Waits for the end; true once the program has ended (also when it ended before).
    bool ended() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(DisplayWaitMs); }

private:
    QProcess m_process;
};

} // namespace

class ContactManagerSmoke : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        if (xvfbDisplay().isEmpty())
            QSKIP(testing::NoDisplayReason);
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("xdotool is not installed");
    }

    // The main program's new-contact start: one argument each, a blank inside the values.
    void newContactByKeys()
    {
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        ContactManager program({"/command=new", "/number=030 1234567", "/name=Ann Lee"});
        const QString editor = waitForXvfbWindow(QStringLiteral("New contact"));
        QVERIFY(!editor.isEmpty());
        QVERIFY(!isViewable(xvfbWindowId(QStringLiteral("Kestrin - ContactManager"))));
        QVERIFY(typeInto(QStringLiteral("New contact"), {"type", "--delay", "50", "Cy"}));
        keepWindowScreenshot(QStringLiteral("contactmanager-new-contact"), editor);
        QVERIFY(typeInto(QStringLiteral("New contact"), {"key", "--clearmodifiers", "Return"}));
        QVERIFY(program.ended());
        QCOMPARE(program.process().exitCode(), 0);

        const QStringList rows = contacts.rows();
        QCOMPARE(rows.size(), 2);
        const QRegularExpression written("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}\\|Cy\\|Ann Lee\\|030 1234567$");
        QVERIFY2(written.match(rows.last()).hasMatch() || written.match(rows.first()).hasMatch(), qPrintable(rows.join(", ")));
        // An editor-only run leaves the list window's placement alone.
        QCOMPARE(userText("MainForm", "Visible", "<none>"), QString("<none>"));
    }

    void injectedKeyOpensAnEmptyEditor()
    {
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        const QStringList before = contacts.rows();
        ContactManager program({"/command=open", "/guid=x' OR '1'='1"});
        const QString editor = waitForXvfbWindow(QStringLiteral("Edit contact"));
        QVERIFY(!editor.isEmpty());
        keepWindowScreenshot(QStringLiteral("contactmanager-unknown-key"), editor);
        QVERIFY(typeInto(QStringLiteral("Edit contact"), {"key", "--clearmodifiers", "Escape"}));
        QVERIFY(program.ended());
        QCOMPARE(program.process().exitCode(), 0);
        QCOMPARE(contacts.rows(), before);
    }

    // With the real boxes: the unattended run passes the missing mail store without waiting for
    // a click, imports the book and ends.
    void unattendedRunWaitsOnNoBox()
    {
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        SaveUserSetting("Options", "DisableOutlook", "0");
        QFile book(env.path("book.vcf"));
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL;TYPE=pref:030 9\r\nEND:VCARD\r\n");
        book.close();
        registry::RegSetValue(registry::Root::CurrentUser, "Software\\AddressBook", "File", book.fileName());
        ContactManager program({"/autoimport=all"});
        QVERIFY(program.ended());
        QCOMPARE(program.process().exitCode(), 0);
        const QString errors = QString::fromUtf8(program.process().readAllStandardError());
        QVERIFY2(errors.contains("Unable to find Microsoft Outlook(R)"), qPrintable(errors));
        QVERIFY2(contacts.rows().join(u',').contains("|Ann|Lee|030 9"), qPrintable(contacts.rows().join(u',')));
    }

    void listShowsAndRemembersItsPlace()
    {
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        ContactManager program({});
        const QString window = waitForXvfbWindow(QStringLiteral("Kestrin - ContactManager"));
        QVERIFY(!window.isEmpty());
        QVERIFY(waitOnXvfb([&] { return isViewable(window); }));
        keepWindowScreenshot(QStringLiteral("contactmanager-list"), window);
        // No window manager gives it the focus. Then File, Exit: the open menu takes the keys.
        QVERIFY(xdotoolOnXvfb({"windowfocus", "--sync", window}));
        QVERIFY(openXvfbMenu(window, program.process().processId(), "alt+f"));
        QVERIFY(xdotoolOnXvfb({"key", "--clearmodifiers", "e"}));
        QVERIFY(program.ended());
        QCOMPARE(program.process().exitCode(), 0);
        QCOMPARE(userText("MainForm", "Visible"), QString("1"));
    }
};

KESTRIN_XVFB_TEST_MAIN(ContactManagerSmoke)
#include "tst_contactmanagersmoke.moc"
