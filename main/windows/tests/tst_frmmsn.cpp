/*
 * Drives the MSN edit dialog through its modal EditMSN call and checks what it writes back into
 * the entry. Each test queues its steps on a zero-delay timer so they run inside the dialog's own
 * event loop, and the steps must close the dialog or EditMSN never returns. The tests then inspect
 * the returned flag, the entry's fields and the message box texts recorded by TestEnvironment.
 */
#include "main/windows/frmMSN.h"

#include "common/testsupport/TestEnvironment.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace kestrin;

namespace {

// Runs steps on the dialog once its modal loop runs.
bool edit(CMSN& entry, bool showClients, const std::function<void(frmMSN&)>& steps,
          const QStringList& otherNames = {"Home"})
{
    frmMSN dialog(nullptr);
    // The timer fires only after EditMSN has started its modal loop, and capturing dialog by
    // reference works because the dialog outlives that loop.
    QTimer::singleShot(0, &dialog, [&] { steps(dialog); });
    return dialog.EditMSN(entry, showClients, otherNames);
}

QLineEdit* box(frmMSN& dialog, const char* name)
{
    // findChild returns null for an unknown name, and callers use the result without checking.
    return dialog.findChild<QLineEdit*>(name);
}

void click(frmMSN& dialog, const char* button)
{
    dialog.findChild<QPushButton*>(button)->click();
}

} // namespace

class FrmMSNTest : public QObject {
    Q_OBJECT

private slots:
    void okStoresTheCheckedTexts();
    void refusedNames_data();
    void refusedNames();
    void hiddenClientsKeepTheirText();
};

void FrmMSNTest::okStoresTheCheckedTexts()
{
    testing::TestEnvironment env;
    CMSN entry{"(new)", "*", "*"};
    bool clientsShown = false;
    const bool confirmed = edit(entry, true, [&](frmMSN& dialog) {
        // Visibility is read inside the steps because the dialog is only shown while its modal
        // loop runs.
        clientsShown = box(dialog, "txtClients")->isVisible();
        // A blank MSN is expected to end up as "*", while surrounding blanks are trimmed from the
        // name and clients.
        box(dialog, "txtMSN")->setText("  ");
        box(dialog, "txtName")->setText(" Office ");
        box(dialog, "txtClients")->setText(" pc1;10.0.0.2 ");
        // Return in the name box accepts the dialog through its default button.
        QTest::keyClick(box(dialog, "txtName"), Qt::Key_Return);
    });
    QVERIFY(confirmed);
    QVERIFY(clientsShown);
    QCOMPARE(entry.MSN, "*");
    QCOMPARE(entry.Name, "Office");
    QCOMPARE(entry.Clients, "pc1;10.0.0.2");
    // A valid entry raises no message box.
    QVERIFY(env.boxes().texts().isEmpty());
}

void FrmMSNTest::refusedNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("cleared") << "" << "Name of MSN may not be empty";
    QTest::newRow("blanks only") << "   " << "Name of MSN may not be empty";
    // otherNames holds "Home", so the name check ignores case and the message quotes the name as
    // typed.
    QTest::newRow("another entry's name") << "HOME" << "There is already an MSN named HOME";
    QTest::newRow("key separator") << "a\\b" << "Name of MSN may not contain \\ or control characters";
    QTest::newRow("control character") << "a\tb" << "Name of MSN may not contain \\ or control characters";
}

void FrmMSNTest::refusedNames()
{
    QFETCH(QString, name);
    QFETCH(QString, message);
    testing::TestEnvironment env;
    CMSN entry{"Office", "0301", "*"};
    bool stayedOpen = false;
    const bool confirmed = edit(entry, true, [&](frmMSN& dialog) {
        box(dialog, "txtName")->setText(name);
        QTest::keyClick(box(dialog, "txtName"), Qt::Key_Return);
        // Read right after Return: a refused name leaves the dialog open rather than accepting it.
        stayedOpen = dialog.isVisible();
        // Cancel is what ends the modal loop in this test.
        click(dialog, "btnCancel");
    });
    QVERIFY(!confirmed);
    QVERIFY(stayedOpen);
    QCOMPARE(env.boxes().texts(), QStringList{message});
    // After Cancel the entry keeps its original name and MSN.
    QCOMPARE(entry.Name, "Office");
    QCOMPARE(entry.MSN, "0301");
}

void FrmMSNTest::hiddenClientsKeepTheirText()
{
    testing::TestEnvironment env;
    CMSN entry{"Office", "0301", ""};
    bool clientsShown = true;
    QVERIFY(edit(entry, false, [&](frmMSN& dialog) {
        // With showClients false, both the clients box and its label must be hidden.
        clientsShown = box(dialog, "txtClients")->isVisible() || dialog.findChild<QWidget*>("lblClients")->isVisible();
        click(dialog, "btnOk");
    }));
    QVERIFY(!clientsShown);
    // An empty client list stays empty after OK.
    QCOMPARE(entry.Clients, QString());
}

QTEST_MAIN(FrmMSNTest)
#include "tst_frmmsn.moc"
