/*
 * Tests the item window along the display path: a FakeOutlook supplies the items,
 * installOutlookItemWindows routes displayItem to new windows, and each test finds those windows
 * among the visible top-level widgets. Because the tests leave a handler and open windows behind,
 * cleanup removes the handler and closes and deletes every window before the next test runs.
 */
#include "platform/outlook/gui/OutlookItemWindow.h"

#include "platform/outlook/OutlookSession.h"
#include "platform/outlook/testsupport/FakeOutlook.h"

#include "common/testsupport/TestEnvironment.h"

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using namespace kestrin;
using namespace kestrin::outlook;

namespace {

// Only visible windows count, so a window that was closed but not yet deleted is left out.
QList<OutlookItemWindow*> openWindows()
{
    QList<OutlookItemWindow*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<OutlookItemWindow*>(widget); window && window->isVisible())
            windows.append(window);
    return windows;
}

} // namespace

class tst_OutlookItemWindow : public QObject {
    Q_OBJECT
private slots:
    void cleanup()
    {
        setDisplayHandler({});
        for (OutlookItemWindow* window : openWindows())
            window->close();
        // Closing a window that deletes itself only schedules the deletion; flushing
        // DeferredDelete destroys it now, so no window survives into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void editsAndSavesAContact()
    {
        outlook::testing::FakeOutlook fake;
        const auto contact = fake.addContact("Contacts", "Anna", "Schmidt", "Acme", {{PhoneField::Home, "030 1"}});
        installOutlookItemWindows();
        displayItem(contact);
        QCOMPARE(openWindows().size(), 1);
        OutlookItemWindow& window = *openWindows().front();
        QCOMPARE(window.findChild<QLineEdit*>("txtLastName")->text(), QStringLiteral("Schmidt"));
        QCOMPARE(window.findChild<QLineEdit*>("txtHome")->text(), QStringLiteral("030 1"));

        // The surrounding spaces exercise trimming, and the emptied company box checks that a
        // cleared field is saved as empty.
        window.findChild<QLineEdit*>("txtMobile")->setText(" 0170 2 ");
        window.findChild<QLineEdit*>("txtCompanyName")->setText("");
        QTest::mouseClick(window.findChild<QPushButton*>("btnSave"), Qt::LeftButton);
        QCOMPARE(fake.saveCalls(), 1);
        QCOMPARE(contact->phone(PhoneField::Mobile), QStringLiteral("0170 2"));
        QCOMPARE(contact->phone(PhoneField::Home), QStringLiteral("030 1"));
        QCOMPARE(contact->CompanyName(), QString());
        QCOMPARE(contact->FirstName(), QStringLiteral("Anna"));
    }

    void showsAJournalEntryReadOnly()
    {
        outlook::testing::FakeOutlook fake;
        fake.install();
        const auto entry = GetOutlookApplication()->GetNamespace("MAPI")->GetDefaultFolder(FolderJournal)->items()->AddJournal();
        entry->setSubject("Incoming call from Eve");
        entry->setBody("Name: Eve");
        OutlookItemWindow window;
        window.showItem(entry);
        // This window lives on the stack, so it must not delete itself when cleanup closes it.
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.show();
        QVERIFY(window.findChild<QPushButton*>("btnSave")->isHidden());
        QCOMPARE(window.findChild<QLineEdit*>("txtSubject")->text(), QStringLiteral("Incoming call from Eve"));
        QVERIFY(window.findChild<QLineEdit*>("txtSubject")->isReadOnly());
        QVERIFY(window.findChild<QPlainTextEdit*>("txtBody")->isReadOnly());
        // End was never set, and its invalid time shows as an empty box.
        QCOMPARE(window.findChild<QLineEdit*>("txtEnd")->text(), QString());
    }

    void reportsAnItemItCannotShow()
    {
        kestrin::testing::TestEnvironment env;
        outlook::testing::FakeOutlook fake;
        installOutlookItemWindows();
        // A distribution list is neither kind, and the unreadable item throws on its first read;
        // each failure becomes one message box and no window.
        displayItem(fake.addDistributionList("Contacts"));
        displayItem(fake.addUnreadableItem("Contacts"));
        QCOMPARE(openWindows().size(), 0);
        QCOMPARE(env.boxes().texts().size(), 2);
    }
};

QTEST_MAIN(tst_OutlookItemWindow)
#include "tst_outlookitemwindow.moc"
