/*
 * These tests drive frmImportSkype against a fake chat client and an SQLite contacts file,
 * checking the rows, pictures, message boxes and saved settings a run leaves behind. init seeds
 * the file with one contact, anna, whose Num5 is "kept" and whose picture is set. It then maps the
 * import settings onto that file and opens the named connection that both the window and the
 * helper queries use. Each test fills the fake's friend list, builds the window, shortens the
 * avatar check interval and calls ShowImport. Attended tests press Go from a zero-delay timer that
 * fires from inside ShowImport.
 */
#include "contactmanager/imports/frmImportSkype.h"

#include "ImportFixture.h"

#include "contactmanager/core/ContactPicture.h"

#include "common/MessageBox.h"
#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/skype/testsupport/FakeChatClient.h"

#include <QBuffer>
#include <QImage>
#include <QProgressBar>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

using namespace kestrin;
using namespace kestrin::contacts;
using skype::Friend;

namespace {

const QString Connection = QStringLiteral("skype-import-contacts");

// Tests check the stored avatar's size against WorkPictureSize and its colour at (100, 100), so a
// solid fill makes any pixel of the resized image blue.
QByteArray pngBytes()
{
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

Friend makeFriend(const QString& handle, const QString& fullName = {}, const QString& phoneHome = {})
{
    Friend user;
    user.handle = handle;
    user.fullName = fullName;
    user.phoneHome = phoneHome;
    return user;
}

// A table of the test server's public schema, dropped at the end.
struct PublicPostgresTable {
    explicit PublicPostgresTable(QString sqlName)
        : name(std::move(sqlName))
    {
    }
    // Runs once the test body ends, so the table outlives the window's writes. admin is destroyed
    // only after this body, so it can still run the DROP.
    ~PublicPostgresTable() { admin.exec(QStringLiteral("DROP TABLE IF EXISTS ") + name); }
    PublicPostgresTable(const PublicPostgresTable&) = delete;
    PublicPostgresTable& operator=(const PublicPostgresTable&) = delete;

    QString name;
    testing::PostgresSchema admin;
};

} // namespace

class tst_frmImportSkype : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<testing::TestEnvironment>();
        m_fake = std::make_unique<skype::FakeChatClientFactory>();
        m_file = m_env->path(QStringLiteral("contacts.db"));
        // Num1 has a defined size; the others are written whole.
        testing::executeSql(m_file, QStringLiteral("CREATE TABLE Contacts (ID TEXT PRIMARY KEY, First TEXT, Last TEXT, "
                                                   "Country TEXT, Num1 VARCHAR(10), Num2 TEXT, Num3 TEXT, Num4 TEXT, "
                                                   "Num5 TEXT, Pic BLOB)"));
        // The row the imports update: its Num5 "kept" and its old picture show what an update
        // keeps and what it replaces.
        testing::executeSql(m_file,
                            QStringLiteral("INSERT INTO Contacts VALUES ('anna', 'A', 'B', 'C', '1', '2', '3', '4', "
                                           "'kept', ?)"),
                            {QByteArray("old picture")});
        kestrin::testing::ImportFixture::mapSqliteContacts(m_file, QStringLiteral("Country"));
        // Windows are opened on this same connection, so the helper queries see what the import
        // wrote.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
        db.setDatabaseName(m_file);
        QVERIFY(db.open());
    }
    void cleanup()
    {
        QSqlDatabase::removeDatabase(Connection);
        m_fake.reset();
        m_env.reset();
    }

    void splitsNames_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::newRow("two words") << "John Smith" << "John" << "Smith";
        QTest::newRow("three words") << "Anna Maria Schmidt" << "Anna" << "Maria Schmidt";
        QTest::newRow("one word") << "Cher" << "Cher" << "";
        // Without a full name, the handle becomes the last name and the first name stays empty.
        // With a double blank, only the first blank splits, so the second stays at the front of
        // the last name.
        QTest::newRow("no full name") << "" << "" << "live:handle";
        QTest::newRow("double blank") << "Anna  Maria" << "Anna" << " Maria";
    }
    void splitsNames()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, first);
        QFETCH(QString, last);
        const auto [gotFirst, gotLast] = splitFriendName(fullName, QStringLiteral("live:handle"));
        QCOMPARE(gotFirst, first);
        QCOMPARE(gotLast, last);
    }

    void importsFriends()
    {
        // Handles ending in this suffix are passed over: the gateway friend gets no row and is not
        // counted as an error.
        SaveMachineSetting("Import", "ChatGatewaySuffix", "@chat.example");
        Friend anna = makeFriend("anna", "Anna Maria Schmidt", "040 123");
        anna.country = "Deutschland";
        anna.phoneOffice = "040 456";
        anna.phoneMobile = "0170 789";
        Friend broken;
        // A friend carrying a problem text is an error, reported under its position in the list,
        // friends.json [2].
        broken.problem = "friend 2 is no object";
        m_fake->client().friendList = {anna,
                                       makeFriend("someone@chat.example", "Gateway Friend", "1"),
                                       broken,
                                       makeFriend("bob"),
                                       makeFriend("carl", "Carl", "0123456789012345"),
                                       makeFriend(""),
                                       makeFriend("", "No Handle", "555")};
        // Anna's avatar arrives after 300 ms, inside the nine waits of 50 ms set below, so it gets
        // stored.
        m_fake->client().setAvatar("anna", pngBytes(), 300);

        frmImportSkype window(QSqlDatabase::database(Connection), false, nullptr);
        window.setAvatarCheckInterval(50);
        int progressSeen = 0;
        // The run completes within btnGo_Click, so the bar is read at its final value: one step
        // for each of the seven listed friends.
        QTimer::singleShot(0, &window, [&] {
            window.btnGo_Click();
            progressSeen = window.pbProgress()->value();
        });
        window.ShowImport();

        QCOMPARE(progressSeen, 7); // the gateway friend and the empty one advance it too
        // Three rows: anna updated, bob and carl inserted. The gateway friend, the broken one and
        // both friends without a handle write nothing.
        QCOMPARE(rowCount(), 3);
        // Home, office and mobile numbers go to Num1..Num3 and the handle to Num4, while the
        // existing Num5 stays.
        QCOMPARE(row("anna"), QStringList({"Anna", "Maria Schmidt", "Deutschland", "040 123", "040 456", "0170 789",
                                           "anna", "kept"}));
        const QImage avatar = pictureFromStoredBytes(picture("anna"));
        QCOMPARE(avatar.size(), WorkPictureSize);
        QCOMPARE(QColor(avatar.pixel(100, 100)), QColor(Qt::blue));
        // Bob has no full name, so his handle becomes his last name; with no avatar set, his
        // picture is null.
        QCOMPARE(row("bob"), QStringList({"", "bob", "", "", "", "", "bob", ""}));
        QVERIFY(picture("bob").isNull());
        QCOMPARE(row("carl").value(3), "0123456789"); // cut to the column's size
        QCOMPARE(rowCount("someone@chat.example"), 0);

        const QList<MessageBoxRequest>& boxes = m_env->boxes().requests;
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.first().text.startsWith("3 contacts imported. 2 Errors occured."),
                 qPrintable(boxes.first().text));
        // Errors are listed by position in the client's list: 2 is the broken friend and 6 the one
        // with an empty handle.
        QVERIFY(boxes.first().details.contains("friends.json [2]"));
        QVERIFY(boxes.first().details.contains("friends.json [6]"));
        // The run saves its options: delete-all is off and no UniqueKey setting is written.
        QCOMPARE(userText("Import", "DelAl"), "0");
        QVERIFY(GetUserSetting("Import", "UniqueKey", QVariant()).isNull());
    }

    void missingAvatarsEmptyThePicture_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("delayMs");
        // With checks every 10 ms, the last check passes long before the 400 ms delay. An empty
        // file, or bytes that are no image, also count as no avatar.
        QTest::newRow("after the last check") << pngBytes() << 400;
        QTest::newRow("empty file") << QByteArray() << 0;
        QTest::newRow("no picture") << QByteArray("not an image") << 0;
    }
    void missingAvatarsEmptyThePicture()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, delayMs);
        // The late avatar of the first friend must not land as the second one's.
        m_fake->client().friendList = {makeFriend("anna", "Anna"), makeFriend("bob", "Bob")};
        m_fake->client().setAvatar("anna", bytes, delayMs);
        // true makes this an unattended run that starts without Go being pressed.
        frmImportSkype window(QSqlDatabase::database(Connection), true, nullptr);
        window.setAvatarCheckInterval(10);
        window.ShowImport();

        QCOMPARE(rowCount(), 2);
        // Anna's old picture is replaced by null rather than kept, while her Num5 stays.
        QVERIFY(picture("anna").isNull());
        QVERIFY(picture("bob").isNull());
        QCOMPARE(row("anna").value(7), "kept");
        QVERIFY(m_env->boxes().requests.isEmpty()); // auto-import: the result goes to the log
    }

    void deleteAllUnchecksUpdate()
    {
        // With delete-all saved, the window shows update unchecked and disabled, and the run
        // leaves only the imported friend, so anna is gone.
        SaveUserSetting("Import", "DelAl", "1");
        m_fake->client().friendList = {makeFriend("bob", "Bob")};
        frmImportSkype window(QSqlDatabase::database(Connection), true, nullptr);
        window.setAvatarCheckInterval(1);
        QTimer::singleShot(0, &window, [&] {
            QVERIFY(!window.cbUpdateExisting()->isChecked());
            QVERIFY(!window.cbUpdateExisting()->isEnabled());
        });
        window.ShowImport();
        QCOMPARE(rowCount(), 1);
        QCOMPARE(rowCount("bob"), 1);
        // The forced-off state of update is saved as well.
        QCOMPARE(userText("Import", "Update"), "0");
    }

    // Escape is asked about before the next friend: Yes keeps what was written and ends there.
    void escapeEndsBeforeNextFriend()
    {
        m_fake->client().friendList = {makeFriend("bob", "Bob"), makeFriend("carl", "Carl"), makeFriend("dan", "Dan")};
        // The scripted Yes answers the cancel question; the second box is the run's summary.
        m_env->boxes().script = {MessageBoxAnswer{vbYes, false}};
        frmImportSkype window(QSqlDatabase::database(Connection), false, nullptr);
        window.setAvatarCheckInterval(1);
        QTimer::singleShot(0, &window, [&] {
            // Runs at the first events the run lets through: while the first friend is shown.
            QTimer::singleShot(0, &window, [&] { window.pressEscape(); });
            window.btnGo_Click();
        });
        window.ShowImport();
        // Bob is written before the question and carl and dan never are, which gives two rows
        // together with anna.
        QCOMPARE(m_env->boxes().texts(), QStringList({"Really cancel current operation?", "1 contacts imported"}));
        QCOMPARE(rowCount("bob"), 1);
        QCOMPARE(rowCount(), 2);
        QCOMPARE(userText("Import", "Update"), "1"); // the run ended normally
    }

    // On both drivers: numbers cut to their column's defined size, an updated row keeps Number5.
    void cutsToColumnSizes_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }
    void cutsToColumnSizes()
    {
        QFETCH(bool, postgres);
        SKIP_WITHOUT_POSTGRES(postgres);
        // N1..N5 are varchar(30), so the 40-digit numbers are cut to 30. No friend has a country,
        // so Company stays empty.
        testing::ImportFixture table(*m_env, postgres);
        table.insert("anna", "A", "B", "1", "kept");
        const QString longNumber = QString(40, u'7');
        Friend anna = makeFriend("anna", "Anna Schmidt", longNumber);
        anna.phoneMobile = longNumber;
        m_fake->client().friendList = {anna, makeFriend("bob", "Bob Baker", longNumber)};
        frmImportSkype window(table.db(), true, nullptr);
        window.setAvatarCheckInterval(1);
        window.ShowImport();
        const QString cut(30, u'7');
        QVERIFY2(m_env->boxes().texts().isEmpty(), qPrintable(m_env->boxes().texts().join(u'\n')));
        // Dumped as ID|First|Last|Company|N1..N5|Pic. Home and mobile numbers land in N1 and N3
        // and the handle in N4. anna keeps "kept" in N5, and neither friend has an avatar, so Pic
        // is NULL.
        QCOMPARE(table.dump(), QStringList({"anna|Anna|Schmidt||" + cut + "||" + cut + "|anna|kept|NULL",
                                            "bob|Bob|Baker||" + cut + "|||bob||NULL"}));
    }

    // A table whose quoted name and columns keep their case (in PostgreSQL's public schema, where
    // the schema lists it unqualified): the size query finds it as every other statement does.
    // What is written is made fit for a name and cut to its column.
    void writesAMixedCaseTable_data()
    {
        QTest::addColumn<bool>("postgres");
        QTest::newRow("SQLite") << false;
        QTest::newRow("PostgreSQL") << true;
    }
    void writesAMixedCaseTable()
    {
        QFETCH(bool, postgres);
        SKIP_WITHOUT_POSTGRES(postgres);
        // On the shared server, the process id keeps the tables of concurrent test runs apart.
        const QString table = postgres ? QStringLiteral("Contacts_%1").arg(QCoreApplication::applicationPid())
                                       : QStringLiteral("Contacts");
        const QString sqlTable = (postgres ? QStringLiteral("public.") : QString()) + u'"' + table + u'"';
        const QString create = QStringLiteral(
            "CREATE TABLE %1 (\"ContactGUID\" varchar(60) PRIMARY KEY, \"FirstName\" varchar(100), "
            "\"LastName\" varchar(100), \"Company\" varchar(10), \"TelPrivate\" varchar(30), \"TelCompany\" varchar(30), "
            "\"Mobile\" varchar(30), \"Fax\" varchar(30), \"VoIP\" varchar(30), \"Picture\" %2)")
            .arg(sqlTable, postgres ? QStringLiteral("bytea") : QStringLiteral("BLOB"));
        // A row for lee holding only the key and VoIP, which the update must keep.
        const QString existing = QStringLiteral("INSERT INTO %1 (\"ContactGUID\", \"VoIP\") VALUES ('lee', 'kept')").arg(sqlTable);
        DatabaseConnection connection;
        std::optional<PublicPostgresTable> publicTable;
        if (postgres) {
            // The table is created through admin in the public schema and dropped when the test
            // returns. The window connects with the plain server URI and finds the table
            // unqualified.
            publicTable.emplace(sqlTable);
            QCOMPARE(publicTable->admin.exec(create), QString());
            QCOMPARE(publicTable->admin.exec(existing), QString());
            connection.Open(testing::postgresUri());
        } else {
            const QString file = m_env->path(QStringLiteral("mixed.db"));
            testing::executeSql(file, create);
            testing::executeSql(file, existing);
            connection.Open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + file);
        }
        using testing::ImportFixture;
        ImportFixture::map("DBTable", table);
        // Each entry is column:setting, or a single name used for both; "Company:ExtraField" maps
        // setting ExtraField to column Company.
        for (const char* name : {"ContactGUID:PrimKey", "FirstName", "LastName", "Company:ExtraField", "Picture",
                                 "TelPrivate:Number1", "TelCompany:Number2", "Mobile:Number3", "Fax:Number4", "VoIP:Number5"}) {
            const QStringList columnAndSetting = QString::fromLatin1(name).split(u':');
            ImportFixture::map(columnAndSetting.last(), columnAndSetting.first());
        }

        // The NUL inside the name becomes a blank, so the name splits into Lee and Null; the 40
        // digits are cut to 30.
        Friend lee = makeFriend("lee", QStringLiteral("Lee") + QChar(0) + QStringLiteral("Null"), QString(40, u'7'));
        // Company is varchar(10), so "Republik Österreich." is cut to its first ten characters,
        // "Republik Ö". The tab in the mobile number becomes a blank.
        lee.country = QStringLiteral("Republik Österreich.");
        lee.phoneMobile = QStringLiteral("0170\t1");
        // The line break in the handle becomes a blank, so the key and Fax both read "new friend".
        m_fake->client().friendList = {lee, makeFriend(QStringLiteral("new\nfriend"), "New Friend", "1")};
        frmImportSkype window(connection.database(), true, nullptr);
        window.setAvatarCheckInterval(1);
        QCOMPARE(int(window.ShowImport()), int(ImportResult::Imported));

        QSqlQuery query(connection.database());
        QVERIFY2(query.exec(QStringLiteral("SELECT \"ContactGUID\", \"FirstName\", \"LastName\", \"Company\", "
                                           "\"TelPrivate\", \"Mobile\", \"Fax\", \"VoIP\" FROM %1 "
                                           "ORDER BY \"ContactGUID\"").arg(sqlTable)),
                 qPrintable(query.lastError().text()));
        QStringList rows;
        while (query.next()) {
            QStringList fields;
            for (int i = 0; i < 8; ++i)
                fields << query.value(i).toString();
            rows << fields.join(u'|');
        }
        // The selected columns skip TelCompany. Mobile holds the cleaned mobile number and Fax
        // holds the handle, while lee's VoIP stays "kept".
        QCOMPARE(rows, QStringList({"lee|Lee|Null|Republik Ö|" + QString(30, u'7') + "|0170 1|lee|kept",
                                    "new friend|New|Friend||1||new friend|"}));
    }

    void unavailableClientOpensNoWindow_data()
    {
        using Outcome = skype::AttachResult::Outcome;
        // Each row sets what attaching to the client returns and the client's status. box is text
        // that the single message box must contain, or empty when no box may appear.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("unattended");
        QTest::addColumn<QString>("box");
        QTest::newRow("offline") << int(Outcome::Attached) << 2 << true << "Skype® not found on this computer";
        QTest::newRow("missing") << int(Outcome::NotRunning) << 3 << false << "";
        // An unattended run is never silent about a source it passes over.
        QTest::newRow("missing, unattended") << int(Outcome::NotRunning) << 3 << true << "Skype® not found on this computer";
        // A broken friends file reports the client's own error text.
        QTest::newRow("broken file") << int(Outcome::Broken) << 3 << true << "friends.json: illegal value at offset 7";
    }
    void unavailableClientOpensNoWindow()
    {
        QFETCH(int, outcome);
        QFETCH(int, status);
        QFETCH(bool, unattended);
        QFETCH(QString, box);
        // Only the Broken outcome carries an error text.
        m_fake->client().attachResult = {skype::AttachResult::Outcome(outcome),
                                         outcome == int(skype::AttachResult::Outcome::Broken)
                                             ? QStringLiteral("friends.json: illegal value at offset 7")
                                             : QString()};
        m_fake->client().status = status;
        m_fake->client().friendList = {makeFriend("bob", "Bob")};
        frmImportSkype window(QSqlDatabase::database(Connection), unattended, nullptr);
        bool opened = false;
        // If no window event loop runs, the processEvents below fires this timer; in every case
        // the window must not have been visible.
        QTimer::singleShot(0, &window, [&] { opened = window.isVisible(); });
        window.ShowImport();
        QCoreApplication::processEvents();
        QVERIFY(!opened);
        // Only anna from init is left, since nothing was imported.
        QCOMPARE(rowCount(), 1);
        const QStringList texts = m_env->boxes().texts();
        QCOMPARE(texts.size(), box.isEmpty() ? 0 : 1);
        if (!box.isEmpty())
            QVERIFY2(texts.first().contains(box), qPrintable(texts.first()));
    }

private:
    // Counts all rows for a null key, otherwise the rows with that ID; returns -1 when the query
    // fails.
    int rowCount(const QString& key = {}) const
    {
        QSqlQuery query(QSqlDatabase::database(Connection));
        query.prepare(key.isNull() ? "SELECT COUNT(*) FROM Contacts" : "SELECT COUNT(*) FROM Contacts WHERE ID = ?");
        if (!key.isNull())
            query.addBindValue(key);
        return query.exec() && query.next() ? query.value(0).toInt() : -1;
    }
    // The eight non-key columns in table order, or an empty list when no row has that key.
    QStringList row(const QString& key) const
    {
        QSqlQuery query(QSqlDatabase::database(Connection));
        query.prepare("SELECT First, Last, Country, Num1, Num2, Num3, Num4, Num5 FROM Contacts WHERE ID = ?");
        query.addBindValue(key);
        QStringList values;
        if (query.exec() && query.next())
            for (int i = 0; i < 8; ++i)
                values << query.value(i).toString();
        return values;
    }
    QByteArray picture(const QString& key) const
    {
        return kestrin::testing::ImportFixture::storedPicture(QSqlDatabase::database(Connection), key);
    }

    std::unique_ptr<testing::TestEnvironment> m_env;
    std::unique_ptr<skype::FakeChatClientFactory> m_fake;
    QString m_file;
};

QTEST_MAIN(tst_frmImportSkype)
#include "tst_frmimportskype.moc"
