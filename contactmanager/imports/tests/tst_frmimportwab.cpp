/*
 * Tests the address-book import window against a fake address book and against a vCard file named
 * in the registry, always through the window's own event loop. init builds a fresh SQLite Contacts
 * table with one fully filled row keyed {OLD} and opens it under one named connection, which each
 * test hands to the window and which cleanup removes. ShowImport returns only when the window is
 * done, so tests queue their clicks and checks beforehand, with whenReady or a zero-delay timer.
 * Results are read back from the table rows, the recorded message boxes and the saved Import
 * settings.
 */
#include "contactmanager/imports/frmImportWAB.h"

#include "ImportFixture.h"

#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/addressbook/testsupport/FakeAddressBook.h"
#include "platform/registry/Registry.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace kestrin;
using namespace kestrin::contacts;
using namespace kestrin::addressbook;

namespace {

// Names the one connection that init opens and cleanup removes, so the window and the row helpers
// read the same file and the next init can add the name afresh.
const QString Connection = QStringLiteral("wab-import-contacts");

// Wraps property lines in a card with CRLF endings; lines carry no final CRLF because one is added
// before END. For example, card("FN:A", "3.0") gives BEGIN:VCARD, VERSION:3.0, FN:A and END:VCARD,
// each on its own line.
QByteArray card(const QByteArray& lines, const QByteArray& version)
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "\r\nEND:VCARD\r\n";
}

// Runs act from the window's own loop once its book is read and Start is offered.
void whenReady(frmImportWAB& window, const std::function<void()>& act)
{
    // Polls every 10 ms on a timer parented to the window, so polling stops if the window is
    // destroyed first. act is copied into each re-armed lambda because the caller's lambda is
    // usually a temporary, and it runs once, on the first tick that finds the window shown with
    // Start enabled.
    QTimer::singleShot(10, &window, [&window, act] {
        if (window.isVisible() && window.btnGo()->isEnabled())
            act();
        else
            whenReady(window, act);
    });
}

} // namespace

class tst_frmImportWAB : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh environment for each test gives it its own database file.
        m_env = std::make_unique<kestrin::testing::TestEnvironment>();
        m_file = m_env->path(QStringLiteral("contacts.db"));
        // The five Num columns and Pic let a test see which numbers and which picture an import
        // overwrites, keeps or empties.
        kestrin::testing::executeSql(m_file, QStringLiteral("CREATE TABLE Contacts (ID TEXT PRIMARY KEY, First TEXT, Last TEXT, "
                                                   "City TEXT, Num1 TEXT, Num2 TEXT, Num3 TEXT, Num4 TEXT, Num5 TEXT, "
                                                   "Pic BLOB)"));
        // The seeded row holds every number and a picture, bound as a blob, so a matched update
        // shows what happens to each column.
        kestrin::testing::executeSql(m_file,
                            QStringLiteral("INSERT INTO Contacts VALUES ('{OLD}', 'Ann', 'Lee', 'x', '1', '2', '3', '4', "
                                           "'5', ?)"),
                            {QByteArray("old picture")});
        kestrin::testing::ImportFixture::mapSqliteContacts(m_file, QStringLiteral("City"));
        // Opened after the table is built, on the same file the window writes.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
        db.setDatabaseName(m_file);
        QVERIFY(db.open());
    }
    void cleanup()
    {
        // The connection is removed before the environment that made its file goes.
        QSqlDatabase::removeDatabase(Connection);
        m_env.reset();
    }

    void importsTheEntriesHandedOut()
    {
        addressbook::testing::FakeAddressBook fake;
        fake.install();
        fake.addEntry({{DisplayName, "Ann Lee"}, {GivenName, "Ann"}, {Surname, "Lee"}, {HomeAddressCity, "Berlin"},
                       {PrimaryTelephoneNumber, "030 1"}, {HomeTelephoneNumber, "030 2"},
                       {BusinessTelephoneNumber, "030 3"}, {MobileTelephoneNumber, "0170 4"},
                       {PrimaryFaxNumber, "030 9"}});
        // No primary number: the home number goes first.
        fake.addEntry({{DisplayName, "Bob Stone"}, {GivenName, "Bob"}, {Surname, "Stone"},
                       {HomeTelephoneNumber, "040 2"}, {PrimaryFaxNumber, "040 9"}});
        fake.addEntry({{DisplayName, "Never handed out"}, {GivenName, "Carl"}, {Surname, "Cole"}});
        // Only the first two entries are handed out while the book still counts three. The
        // progress maximum therefore becomes 3 and its value stops at 2, and Carl Cole never
        // reaches the table.
        fake.setDeliveredEntries(2);
        fake.addUnreadable(QStringLiteral("line 9"), QStringLiteral("The card has no VERSION"));
        // A book lists its first unreadable entries and counts the rest.
        fake.addUnlistedUnreadables(3);

        int progress = 0;
        int maximum = 0;
        {
            // With false, nothing runs until the queued btnGo_Click; ShowImport returns once the
            // window has closed after that run.
            frmImportWAB window(QSqlDatabase::database(Connection), false, nullptr);
            whenReady(window, [&] {
                window.btnGo_Click();
                // Read inside act, since the window is destroyed when the block ends.
                progress = window.pbProgress()->value();
                maximum = window.pbProgress()->maximum();
            });
            window.ShowImport();
            QVERIFY(!window.isVisible());
        }
        // Checked after the window is gone: no opening of the book is left without its close.
        QVERIFY(!fake.anyOpen());

        QCOMPARE(progress, 2);
        QCOMPARE(maximum, 3);
        // The seeded row, now updated by Ann, plus the new row for Bob.
        QCOMPARE(rowCount(), 2);
        // The matched row keeps its key, takes each number under its kind (private, business,
        // mobile, fax: the columns' default names) and the home number fifth; its picture is emptied.
        QCOMPARE(row("{OLD}"), QStringList({"Ann", "Lee", "Berlin", "030 1", "030 3", "0170 4", "030 9", "030 2"}));
        QVERIFY(picture("{OLD}").isNull());
        const QStringList bob = rowByName("Stone");
        // A new row gets a generated key of 36 hex digits and dashes inside braces; on failure the
        // key is printed.
        QVERIFY2(QRegularExpression("^\\{[0-9A-F-]{36}\\}$").match(bob.value(0)).hasMatch(), qPrintable(bob.value(0)));
        // Bob has no primary number, so his home number 040 2 fills Num1 and Num5 stays empty; his
        // fax goes to Num4.
        QCOMPARE(bob.mid(1), QStringList({"Bob", "Stone", "", "040 2", "", "", "040 9", ""}));

        const QList<MessageBoxRequest>& boxes = m_env->boxes().requests;
        QCOMPARE(boxes.size(), 1);
        // One listed unreadable entry and three unlisted ones make the four errors; the details
        // name the listed one and count the rest.
        QVERIFY2(boxes.first().text.startsWith("2 contacts imported. 4 Errors occured."), qPrintable(boxes.first().text));
        QCOMPARE(boxes.first().details, QStringLiteral("line 9: The card has no VERSION\n… and 3 more"));
        // With no Import settings saved before, the run leaves these values behind.
        QCOMPARE(userText("Import", "UniqueKey"), "0");
        QCOMPARE(userText("Import", "Update"), "1");
        QCOMPARE(userText("Import", "DelAl"), "0");
    }

    // A long read shows in the open window how far it has come, and nothing else can be
    // started meanwhile.
    void longReadShowsItsProgress()
    {
        addressbook::testing::FakeAddressBook fake;
        fake.install();
        fake.addEntry({{DisplayName, "Bob Stone"}, {GivenName, "Bob"}, {Surname, "Stone"}, {HomeTelephoneNumber, "1"}});
        // The fake holds the open at 1000 of 4000 until it is released, which keeps the window in
        // its read phase.
        fake.holdOpen(1000, 4000);
        int maximum = -1;
        QString amount;
        bool modal = false;
        bool startOffered = true;
        bool closed = true;
        {
            frmImportWAB window(QSqlDatabase::database(Connection), true, nullptr);
            QTimer::singleShot(0, &window, [&] {
                // Released on every exit, also when QTRY_COMPARE fails and returns early, so the
                // held read ends and ShowImport can return.
                const auto release = qScopeGuard([&] { fake.releaseOpen(); });
                // The window's loop runs while the book is read: the progress comes in.
                QTRY_COMPARE(window.pbProgress()->value(), 1000);
                maximum = window.pbProgress()->maximum();
                amount = window.findChild<QLabel*>("lblAct")->text();
                modal = QApplication::activeModalWidget() == &window;
                startOffered = window.btnGo()->isEnabled();
                window.close(); // waits for the read
                closed = !window.isVisible();
            });
            QCOMPARE(int(window.ShowImport()), int(ImportResult::Imported));
        }
        QCOMPARE(maximum, 4000);
        // The label shows the book's total size in the locale's data-size format.
        QVERIFY2(amount.contains(QLocale().formattedDataSize(4000)), qPrintable(amount));
        QVERIFY(modal);
        QVERIFY(!startOffered);
        // The close came during the held read and was refused; the unattended run went on after
        // the read.
        QVERIFY(!closed);
        QCOMPARE(rowCount(), 2); // the unattended run followed the read
    }

    void unavailableBookOpensNoWindow_data()
    {
        // opens decides whether the fake book opens at all; box is the text expected in the single
        // message box, and result is what ShowImport returns.
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("result");
        QTest::newRow("not opened") << false << "Unable to open Windows Address book" << int(ImportResult::Unreadable);
        QTest::newRow("empty") << true << "No entries in Windows Address book found" << int(ImportResult::NotSetUp);
    }
    void unavailableBookOpensNoWindow()
    {
        QFETCH(bool, opens);
        QFETCH(QString, box);
        QFETCH(int, result);
        addressbook::testing::FakeAddressBook fake;
        fake.install();
        fake.setOpens(opens);
        bool offered = false;
        {
            frmImportWAB window(QSqlDatabase::database(Connection), true, nullptr);
            // Shown while the book is read, the window never offers Start and is gone after.
            QTimer::singleShot(0, &window, [&] { offered = window.isVisible() && window.btnGo()->isEnabled(); });
            QCOMPARE(int(window.ShowImport()), result);
            // Gives pending events a turn before the window's visibility is checked.
            QCoreApplication::processEvents();
            QVERIFY(!window.isVisible());
        }
        QVERIFY(!offered);
        QCOMPARE(fake.closeCalls(), 1);  // closed also after a failed open
        // Only the seeded row remains.
        QCOMPARE(rowCount(), 1);
        const QStringList texts = m_env->boxes().texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().contains(box), qPrintable(texts.first()));
    }

    // The file backend through the window: three versions, two broken cards among them.
    void importsAVCardFile()
    {
        // A 3.0 card whose one property line has no colon, which makes it unreadable.
        const QByteArray broken = "BEGIN:VCARD\r\nVERSION:3.0\r\nno colon\r\nEND:VCARD\r\n";
        writeAddressBook(card("N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg;;;\r\n"
                              "TEL;HOME;VOICE:089 1\r\nTEL;PREF;WORK:089 2",
                              "2.1")
                         + broken
                         + card("N:Ødegård;Åse;;;\r\nFN:Åse Ødegård\r\nTEL;TYPE=CELL:0171", "3.0")
                         + "BEGIN:VCARD\r\nFN:no version\r\nEND:VCARD\r\n"
                         + card("N:Lefèvre;Zoë;;;\r\nTEL;VALUE=uri;TYPE=\"home,voice\";PREF=1:tel:+33-1", "4.0"));
        // The read is shown over the file's bytes, up to the whole file, before the run.
        const qint64 size = QFileInfo(m_env->path(QStringLiteral("book.vcf"))).size();
        QList<std::pair<int, int>> readShown;
        {
            frmImportWAB window(QSqlDatabase::database(Connection), false, nullptr);
            // Values are kept only while no run is going, that is during the read, each paired
            // with the maximum at that moment.
            connect(window.pbProgress(), &QProgressBar::valueChanged, &window, [&](int value) {
                if (!window.running())
                    readShown.append({value, window.pbProgress()->maximum()});
            });
            whenReady(window, [&] { window.btnGo_Click(); });
            window.ShowImport();
        }
        QVERIFY(!readShown.isEmpty());
        // The read ends with value and maximum both at the file's byte count.
        QCOMPARE(readShown.last(), std::make_pair(int(size), int(size)));
        // The seeded row plus the three good cards.
        QCOMPARE(rowCount(), 4);
        // The preferred work number 089 2 fills both Num1 and the business column; the home number
        // 089 1 goes fifth.
        QCOMPARE(rowByName("Müller").mid(1), QStringList({"Jörg", "Müller", "", "089 2", "089 2", "", "", "089 1"}));
        // A mobile number goes to the mobile column.
        QCOMPARE(rowByName("Ødegård").mid(1), QStringList({"Åse", "Ødegård", "", "", "", "0171", "", ""}));
        // The one number, given as a tel: URI, loses its scheme and fills only Num1.
        QCOMPARE(rowByName("Lefèvre").mid(1), QStringList({"Zoë", "Lefèvre", "", "+33-1", "", "", "", ""}));

        const QList<MessageBoxRequest>& boxes = m_env->boxes().requests;
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().text.startsWith("3 contacts imported. 2 Errors occured."), qPrintable(boxes.first().text));
        // These are the two origins counted above.
        QVERIFY2(boxes.first().details.contains("line 9") && boxes.first().details.contains("line 17"),
                 qPrintable(boxes.first().details));
    }

    // Cards named only by FN or ORG come in with a last name and are found again by the next run.
    void nameOnlyCardsAreFoundAgain()
    {
        // One card with FN only, one with an empty N beside FN and ORG, and one with ORG only.
        writeAddressBook(card("FN:Only Formatted Name\r\nTEL:030 6", "4.0")
                         + card("N:;;;;\r\nFN:ACME Pizza\r\nORG:ACME Pizza\r\nTEL;TYPE=WORK:030 7", "3.0")
                         + card("ORG:Corner Shop\r\nTEL;WORK:030 8", "2.1"));
        // Compares by first and last name, so a card stored without a last name would not be found
        // the second time.
        SaveUserSetting("Import", "UniqueKey", "0");
        // The second run must update the three rows of the first, so the count stays at the seeded
        // row plus three.
        for (int run = 0; run < 2; ++run) {
            frmImportWAB window(QSqlDatabase::database(Connection), true, nullptr);
            QCOMPARE(int(window.ShowImport()), int(ImportResult::Imported));
            QCOMPARE(rowCount(), 4);
        }
        // Every imported row got a last name.
        QSqlQuery query("SELECT COUNT(*) FROM Contacts WHERE Last IS NULL OR Last = ''", QSqlDatabase::database(Connection));
        QVERIFY(query.next());
        QCOMPARE(query.value(0).toInt(), 0);
    }

    void fileWithoutACardWritesNothing()
    {
        // Text without any BEGIN:VCARD line.
        writeAddressBook("name;number\r\nAnn;1\r\n");
        {
            frmImportWAB window(QSqlDatabase::database(Connection), true, nullptr);
            window.ShowImport();
        }
        // Nothing was written: only the seeded row remains.
        QCOMPARE(rowCount(), 1);
        const QStringList texts = m_env->boxes().texts();
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().contains("Unable to open Windows Address book") && texts.first().contains("holds no vCard"),
                 qPrintable(texts.first()));
    }

private:
    void writeAddressBook(const QByteArray& content)
    {
        const QString path = m_env->path(QStringLiteral("book.vcf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        // Points the address-book backend at the written file through the current user's registry;
        // the tests that write a file install no fake book.
        registry::RegSetValue(registry::Root::CurrentUser, QStringLiteral("Software\\AddressBook"),
                              QStringLiteral("File"), path);
    }
    int rowCount() const
    {
        QSqlQuery query("SELECT COUNT(*) FROM Contacts", QSqlDatabase::database(Connection));
        // Returns -1 when the query fails, a value no real count can take.
        return query.next() ? query.value(0).toInt() : -1;
    }
    // First, Last, City, Num1 to Num5 of the row with that key.
    QStringList row(const QString& key) const { return rowWhere("ID", key).mid(1); }
    // ID, then the columns above, of the row with that last name.
    QStringList rowByName(const QString& lastName) const { return rowWhere("Last", lastName); }
    // column is pasted into the SQL text, so callers pass only fixed column names; the value is
    // bound. An unmatched value gives an empty list, and of several matching rows only the first
    // is returned.
    QStringList rowWhere(const QString& column, const QString& value) const
    {
        QSqlQuery query(QSqlDatabase::database(Connection));
        query.prepare("SELECT ID, First, Last, City, Num1, Num2, Num3, Num4, Num5 FROM Contacts WHERE " + column + " = ?");
        query.addBindValue(value);
        QStringList values;
        if (query.exec() && query.next())
            for (int i = 0; i < 9; ++i)
                values << query.value(i).toString();
        return values;
    }
    QByteArray picture(const QString& key) const
    {
        return kestrin::testing::ImportFixture::storedPicture(QSqlDatabase::database(Connection), key);
    }

    std::unique_ptr<kestrin::testing::TestEnvironment> m_env;
    QString m_file;
};

QTEST_MAIN(tst_frmImportWAB)
#include "tst_frmimportwab.moc"
