/*
 * Tests frmDataConnection and the connection-string builder dialog. frmDataConnection maps a
 * table's columns onto contact fields and saves them as user settings under the "Data" section.
 * ContactsFixture creates a file with two tables and two rows, and it can seed a stored mapping
 * before the dialog is built on fixture.contacts. The tests drive combos, line edits and buttons
 * by object name, then check the message boxes recorded by the test environment and the stored
 * setting names. The builder tests call BuildConnectionString, which runs a modal dialog; a
 * zero-delay single-shot timer queued just before the call runs inside that dialog's event loop to
 * inspect it and close it.
 */
#include "main/windows/ConnectionStringDialog.h"
#include "main/windows/frmDataConnection.h"

#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QtTest>

using namespace kestrin;

namespace {

// Settings section that the dialog reads its mapping from and writes it back to.
const QString data = QStringLiteral("Data");

// A contacts file with the table "My Contacts" (no "Company" column) and a second table.
struct ContactsFixture {
    testing::TestEnvironment env;
    QString file = env.path(QStringLiteral("contacts.db"));
    // Points at the fixture's file; tests compare the stored and adopted connection strings with
    // this text verbatim.
    QString text = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file;
    // Not opened here; building the dialog opens it, and rejecting or saving closes it again.
    DatabaseConnection contacts;

    ContactsFixture()
    {
        // This table has neither a "Company" nor a "Fax" column, which the defaults test relies
        // on; its column order is the order expected in the column lists.
        testing::executeSql(file, QStringLiteral("CREATE TABLE \"My Contacts\" (ContactGUID TEXT, FirstName TEXT, "
                                                 "LastName TEXT, TelPrivate TEXT, Mobile TEXT, Picture BLOB)"));
        testing::executeSql(file, QStringLiteral("CREATE TABLE Other (id INTEGER, name TEXT)"));
        // Two rows, so the test button is expected to report 2 contacts.
        testing::executeSql(file, QStringLiteral("INSERT INTO \"My Contacts\" (ContactGUID, LastName) VALUES ('{1}', 'A'), ('{2}', 'B')"));
    }
    void store(const QString& name, const QString& value) { SaveUserSetting(data, name, value); }
    // Stores the smallest mapping that Save accepts: a key, a last name and one number column.
    void storeMapping(const QString& table)
    {
        store(QStringLiteral("ConnectString"), text);
        store(QStringLiteral("DBTable"), table);
        store(QStringLiteral("PrimKey"), QStringLiteral("ContactGUID"));
        store(QStringLiteral("LastName"), QStringLiteral("LastName"));
        store(QStringLiteral("Number1"), QStringLiteral("TelPrivate"));
    }
    QStringList storedNames() const
    {
        // RegEnumValues returns the section's value names; the first entry is dropped before
        // comparing. QList::removeFirst requires a non-empty list.
        QStringList names = registry::RegEnumValues(registry::Root::CurrentUser, sectionKeyPath(data));
        names.removeFirst();
        return names;
    }
};

QComboBox* list(QDialog& dialog, const char* name)
{
    // findChild gives null when no child has that name.
    return dialog.findChild<QComboBox*>(name);
}

QLineEdit* box(QDialog& dialog, const char* name)
{
    return dialog.findChild<QLineEdit*>(name);
}

void click(QDialog& dialog, const char* name)
{
    dialog.findChild<QPushButton*>(name)->click();
}

// Collects item texts in index order so that whole lists can be compared with one QCOMPARE.
QStringList itemsOf(const QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

class FrmDataConnectionTest : public QObject {
    Q_OBJECT

private slots:
    void loadSelectsStoredTableAndColumns_data();
    void loadSelectsStoredTableAndColumns();
    void emptyTextKeepsListsDisabledUntilBuilt();
    void refusedOkWritesNothing_data();
    void refusedOkWritesNothing();
    void okWritesAllTwentyValues();
    void defaultsSelectOnlyExistingColumns();
    void testCountsOrReportsTheDatabaseError();
    void passwordNeverShown();

    void builderSplitsTextIntoFields();
    void builderCancelGivesInputBack();
    void builderTestOpensTheConnection();
};

void FrmDataConnectionTest::loadSelectsStoredTableAndColumns_data()
{
    QTest::addColumn<QString>("storedTable");
    QTest::addColumn<QString>("storedFirstName");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("firstName");

    QTest::newRow("stored table and column") << "My Contacts" << "FirstName" << "My Contacts" << "FirstName";
    // A stored table that no longer exists falls back to the first table listed.
    QTest::newRow("table gone: first table") << "Gone" << "FirstName" << "My Contacts" << "FirstName";
    // A stored column missing from the table selects "(none)"; the next row shows that the name
    // match is case-sensitive.
    QTest::newRow("column missing: none") << "My Contacts" << "Nickname" << "My Contacts" << "(none)";
    QTest::newRow("case differs: none") << "My Contacts" << "firstname" << "My Contacts" << "(none)";
}

void FrmDataConnectionTest::loadSelectsStoredTableAndColumns()
{
    QFETCH(QString, storedTable);
    QFETCH(QString, storedFirstName);
    ContactsFixture fixture;
    fixture.storeMapping(storedTable);
    fixture.store(QStringLiteral("FirstName"), storedFirstName);
    frmDataConnection dialog(fixture.contacts, false, nullptr);

    QVERIFY(list(dialog, "cmbDBTable")->isEnabled());
    QCOMPARE(itemsOf(list(dialog, "cmbDBTable")), QStringList({"My Contacts", "Other"}));
    QTEST(list(dialog, "cmbDBTable")->currentText(), "table");
    QTEST(list(dialog, "cmbFirstName")->currentText(), "firstName");
    // "(none)" comes first, followed by the table's columns in the order of the CREATE TABLE
    // statement.
    QCOMPARE(itemsOf(list(dialog, "cmbPicture")),
             QStringList({"(none)", "ContactGUID", "FirstName", "LastName", "TelPrivate", "Mobile", "Picture"}));
    QCOMPARE(list(dialog, "cmbPrimKey")->currentText(), QStringLiteral("ContactGUID"));
    // Nothing is stored for ExtraField, so it stays at index 0.
    QCOMPARE(list(dialog, "cmbExtraField")->currentIndex(), 0);
    // Loading opens the shared connection; the rejection below shows that unloading closes it.
    QCOMPARE(fixture.contacts.State(), DatabaseConnection::adStateOpen);

    // Unloading closes the contact source's connection.
    dialog.reject();
    QCOMPARE(fixture.contacts.State(), DatabaseConnection::adStateClosed);
}

void FrmDataConnectionTest::emptyTextKeepsListsDisabledUntilBuilt()
{
    ContactsFixture fixture;
    frmDataConnection dialog(fixture.contacts, true, nullptr);
    QVERIFY(!list(dialog, "cmbDBTable")->isEnabled());
    QVERIFY(!list(dialog, "cmbPrimKey")->isEnabled());
    // Building the dialog with empty text shows no message box.
    QVERIFY(fixture.env.boxes().texts().isEmpty());

    // A cancelled builder gives "", which cannot be opened: reported, lists stay disabled.
    dialog.setConnectionBuilder([](const QString&, QWidget*) { return QString(); });
    click(dialog, "btnConnectStringWizard");
    QCOMPARE(fixture.env.boxes().requests.size(), 1);
    QVERIFY(!list(dialog, "cmbDBTable")->isEnabled());

    // A usable result enables every list, selects the first table and is adopted as the connection
    // string.
    dialog.setConnectionBuilder([&](const QString&, QWidget*) { return fixture.text; });
    click(dialog, "btnConnectStringWizard");
    QVERIFY(list(dialog, "cmbDBTable")->isEnabled());
    QCOMPARE(list(dialog, "cmbDBTable")->currentText(), QStringLiteral("My Contacts"));
    QVERIFY(list(dialog, "cmbNumber5")->isEnabled());
    QCOMPARE(fixture.contacts.ConnectionString(), fixture.text);
}

void FrmDataConnectionTest::refusedOkWritesNothing_data()
{
    QTest::addColumn<QString>("primKey");
    QTest::addColumn<QString>("lastName");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("message");

    // All three missing: the key is checked first.
    QTest::newRow("no key") << "(none)" << "(none)" << "(none)" << "Please select the primary key of the table";
    QTest::newRow("no name") << "ContactGUID" << "(none)" << "(none)" << "Please select at least a firstname or lastname";
    QTest::newRow("no number") << "ContactGUID" << "LastName" << "(none)" << "Please select at least one field for a number";
}

void FrmDataConnectionTest::refusedOkWritesNothing()
{
    QFETCH(QString, primKey);
    QFETCH(QString, lastName);
    QFETCH(QString, number);
    ContactsFixture fixture;
    fixture.storeMapping(QStringLiteral("My Contacts"));
    const QStringList before = fixture.storedNames();
    frmDataConnection dialog(fixture.contacts, false, nullptr);
    list(dialog, "cmbPrimKey")->setCurrentText(primKey);
    list(dialog, "cmbLastName")->setCurrentText(lastName);
    list(dialog, "cmbNumber1")->setCurrentText(number);
    click(dialog, "btnSave");

    QCOMPARE(fixture.env.boxes().requests.size(), 1);
    QFETCH(QString, message);
    // On failure, prints the text that was actually shown.
    QVERIFY2(fixture.env.boxes().texts().constFirst().contains(message), qPrintable(fixture.env.boxes().texts().constFirst()));
    // Nothing is written and the dialog is not accepted.
    QCOMPARE(fixture.storedNames(), before);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void FrmDataConnectionTest::okWritesAllTwentyValues()
{
    ContactsFixture fixture;
    fixture.storeMapping(QStringLiteral("My Contacts"));
    frmDataConnection dialog(fixture.contacts, false, nullptr);
    // The three edits below must show up in the stored values.
    list(dialog, "cmbNumber3")->setCurrentText(QStringLiteral("Mobile"));
    box(dialog, "txtCaptionExtrainfo")->setText(QString());
    box(dialog, "txtCaptionNumber2")->setText(QStringLiteral("Office"));
    click(dialog, "btnSave");

    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Twenty value names remain after storedNames drops the first one.
    QCOMPARE(fixture.storedNames().size(), 20);
    // The "missing" default tells an absent value apart from a stored empty string, so the empty
    // results for FirstName, Number5 and CaptionExtraInfo prove that those values were written.
    const auto stored = [](const char* name) { return userText(data, QString::fromLatin1(name), QStringLiteral("missing")); };
    QCOMPARE(stored("ConnectString"), fixture.text);
    QCOMPARE(stored("DBTable"), QStringLiteral("My Contacts"));
    QCOMPARE(stored("PrimKey"), QStringLiteral("ContactGUID"));
    QCOMPARE(stored("FirstName"), QString());
    QCOMPARE(stored("Number3"), QStringLiteral("Mobile"));
    QCOMPARE(stored("Number5"), QString());
    QCOMPARE(stored("CaptionExtraInfo"), QString());
    QCOMPARE(stored("CaptionNumber2"), QStringLiteral("Office"));
    // A caption that was not edited is saved with its default text.
    QCOMPARE(stored("CaptionLastName"), QStringLiteral("Last Name"));
    QCOMPARE(fixture.contacts.State(), DatabaseConnection::adStateClosed);
}

void FrmDataConnectionTest::defaultsSelectOnlyExistingColumns()
{
    ContactsFixture fixture;
    fixture.storeMapping(QStringLiteral("My Contacts"));
    fixture.store(QStringLiteral("ExtraField"), QStringLiteral("Mobile"));
    fixture.store(QStringLiteral("CaptionFirstName"), QStringLiteral("Given"));
    frmDataConnection dialog(fixture.contacts, false, nullptr);

    // Answering No to the question leaves the stored caption "Given" in place.
    fixture.env.boxes().script = {{vbNo, false}};
    click(dialog, "btnDefaultCaptions");
    QCOMPARE(box(dialog, "txtCaptionFirstName")->text(), QStringLiteral("Given"));

    // Answering Yes resets the captions and selects each default column only where the table has a
    // column of that name.
    fixture.env.boxes().script = {{vbYes, false}};
    click(dialog, "btnDefaultCaptions");
    QCOMPARE(box(dialog, "txtCaptionFirstName")->text(), QStringLiteral("First Name"));
    QCOMPARE(list(dialog, "cmbFirstName")->currentText(), QStringLiteral("FirstName"));
    QCOMPARE(list(dialog, "cmbNumber3")->currentText(), QStringLiteral("Mobile"));
    QCOMPARE(list(dialog, "cmbPicture")->currentText(), QStringLiteral("Picture"));
    // No "Company" column: the extra field keeps its choice; no "Fax": none stays.
    QCOMPARE(list(dialog, "cmbExtraField")->currentText(), QStringLiteral("Mobile"));
    QCOMPARE(list(dialog, "cmbNumber4")->currentIndex(), 0);
}

void FrmDataConnectionTest::testCountsOrReportsTheDatabaseError()
{
    ContactsFixture fixture;
    fixture.storeMapping(QStringLiteral("My Contacts"));
    frmDataConnection dialog(fixture.contacts, false, nullptr);
    click(dialog, "btnTest");
    // Counts the two rows inserted by the fixture.
    QCOMPARE(fixture.env.boxes().texts(), QStringList({"Found 2 contacts"}));

    // No column mapped: the database refuses the statement, reported as an error.
    for (const char* name : {"cmbPrimKey", "cmbLastName", "cmbNumber1"})
        list(dialog, name)->setCurrentIndex(0);
    click(dialog, "btnTest");
    QCOMPARE(fixture.env.boxes().requests.size(), 2);
    QVERIFY(!fixture.env.boxes().texts().constLast().contains(QStringLiteral("Found")));
    QVERIFY(fixture.env.boxes().texts().constLast().contains(QStringLiteral("syntax error")));
}

void FrmDataConnectionTest::passwordNeverShown()
{
    ContactsFixture fixture;
    // The stored text carries a password clause.
    const QString text = fixture.text + QStringLiteral(";Jet OLEDB:Database Password=s3cret");
    fixture.storeMapping(QStringLiteral("My Contacts"));
    fixture.store(QStringLiteral("ConnectString"), text);
    frmDataConnection dialog(fixture.contacts, false, nullptr);
    // The visible box masks the password, yet the connection still opens.
    QVERIFY(!box(dialog, "txtConnectString")->text().contains(QStringLiteral("s3cret")));
    QVERIFY(box(dialog, "txtConnectString")->text().contains(QStringLiteral("****")));
    QVERIFY(list(dialog, "cmbDBTable")->isEnabled());
    click(dialog, "btnSave");
    // Saving stores the original unmasked text, not the masked text on screen.
    QCOMPARE(userText(data, QStringLiteral("ConnectString")), text);
}

void FrmDataConnectionTest::builderSplitsTextIntoFields()
{
    testing::TestEnvironment env;
    QString shownHost;
    QString shownPassword;
    bool passwordHidden = false;
    // Queued before the modal call, so it runs once the builder's event loop has started and
    // activeModalWidget is that builder.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ConnectionStringDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        shownHost = box(*dialog, "txtHost")->text();
        shownPassword = box(*dialog, "txtPassword")->text();
        passwordHidden = box(*dialog, "txtPassword")->echoMode() == QLineEdit::Password;
        box(*dialog, "txtDatabase")->setText(QStringLiteral("people"));
        click(*dialog, "btnOk");
    });
    // The input uses the keys Host, UID and PWD; the result uses Data Source, User ID and
    // Password, and the database typed into the form becomes Location.
    const QString built = BuildConnectionString(QStringLiteral("Provider=PostgreSQL;Host=db;UID=u;PWD=p"), nullptr);
    QCOMPARE(shownHost, QStringLiteral("db"));
    QCOMPARE(shownPassword, QStringLiteral("p"));
    QVERIFY(passwordHidden);
    QCOMPARE(built, QStringLiteral("Provider=PostgreSQL;Data Source=db;Location=people;User ID=u;Password=p"));
}

void FrmDataConnectionTest::builderCancelGivesInputBack()
{
    testing::TestEnvironment env;
    // A provider for which the builder opens its raw-text page, as checked below.
    const QString unreadable = QStringLiteral("Provider=SQLOLEDB;Data Source=x;Password=hidden");
    QString shownRaw;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ConnectionStringDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QStackedWidget*>("stkForms")->currentIndex(), int(ConnectionForm::RawText));
        shownRaw = box(*dialog, "txtRaw")->text();
        // The raw box unedited gives the text with its password back.
        QCOMPARE(dialog->connectionString(), unreadable);
        click(*dialog, "btnCancel");
    });
    // Cancelling returns the input unchanged.
    QCOMPARE(BuildConnectionString(unreadable, nullptr), unreadable);
    QCOMPARE(shownRaw, QStringLiteral("Provider=SQLOLEDB;Data Source=x;Password=****"));

    // Whitespace-only input; closing the builder without accepting gives an empty string.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    QCOMPARE(BuildConnectionString(QStringLiteral(" "), nullptr), QString());
}

void FrmDataConnectionTest::builderTestOpensTheConnection()
{
    ContactsFixture fixture;
    ConnectionStringDialog dialog(nullptr);
    // Setting the text fills the file box from the Data Source part.
    dialog.setConnectionString(fixture.text);
    QCOMPARE(box(dialog, "txtFile")->text(), fixture.file);
    click(dialog, "btnTest");
    QCOMPARE(fixture.env.boxes().texts(), QStringList({"The connection could be opened."}));

    // For a missing file, the error names that file, and the test does not create it.
    box(dialog, "txtFile")->setText(fixture.env.path(QStringLiteral("missing.db")));
    click(dialog, "btnTest");
    QCOMPARE(fixture.env.boxes().requests.size(), 2);
    QVERIFY(fixture.env.boxes().texts().constLast().contains(QStringLiteral("missing.db")));
    QVERIFY(!QFile::exists(fixture.env.path(QStringLiteral("missing.db"))));
}

QTEST_MAIN(FrmDataConnectionTest)
#include "tst_frmdataconnection.moc"
