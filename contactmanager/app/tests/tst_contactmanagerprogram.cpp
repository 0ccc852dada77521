#include "ContactsFixture.h"

#include "common/Settings.h"
#include "common/testsupport/QtNotes.h"
#include "common/testsupport/RunDisplay.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "sdk/host/ComponentRegistration.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <sys/stat.h>

using namespace kestrin;
using namespace kestrin::testing;

namespace {

struct Run {
    int exitCode = -1;
    QString errors;
};

// The program offscreen, or as from a remote shell or a timer with no display it could open;
// boxes answered at once, Qt's notes marked; its exit code and standard error.
Run runContactManager(const QStringList& arguments, RunDisplay display = RunDisplay::Offscreen)
{
    QProcess program;
    program.setProcessEnvironment(runDisplayEnvironment(display, markingQtNotes()));
    program.start(TestEnvironment::binary(QStringLiteral("KestrinContactManager")), arguments);
    Run run;
    if (!program.waitForFinished(30000) && program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished();
        return run;
    }
    run.exitCode = program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    run.errors = program.error() == QProcess::FailedToStart ? program.errorString()
                                                            : QString::fromUtf8(program.readAllStandardError());
    return run;
}

// The boxes an unattended run printed on stderr, one line each.
QStringList boxLines(const Run& run)
{
    QStringList lines;
    for (const QString& line : run.errors.split(u'\n')) {
        if (line.startsWith(QStringLiteral("Kestrin ContactManager: ")))
            lines.append(line);
    }
    return lines;
}

void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents);
}

} // namespace

class ContactManagerProgramTest : public QObject {
    Q_OBJECT

private slots:
    // A notification plug-in that takes contact editing over ends every run before a window
    // or an editor stays: with the failure exit code and its one message.
    void pluginRefusalEndsTheRun_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("list") << QStringList{};
        QTest::newRow("editor only") << QStringList{"/command=new", "/number=1"};
        QTest::newRow("auto-import") << QStringList{"/autoimport=all"};
    }
    void pluginRefusalEndsTheRun()
    {
        QFETCH(QStringList, arguments);
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        registry::RegSetText(registry::Root::LocalMachine, sdk::registrationKey("KestTest.Notification"),
                             sdk::LibraryValueName, QFileInfo(QString::fromUtf8(KESTTEST_MODULE)).canonicalFilePath());
        SaveUserSetting("NotificationPlugins\\KestTest.Notification", "Features", "EditContacts");
        const Run run = runContactManager(arguments);
        QVERIFY2(run.exitCode == 1, qPrintable(run.errors));
        QCOMPARE(run.errors.count("One of the installed Notification-Plugins permits the contacts to be edited"), 1);
    }

    // Without a display, the modes that wait for a user end at once, saying why; nothing is
    // written.
    void windowModesNeedADisplay_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<RunDisplay>("display");
        QTest::newRow("list") << QStringList{} << RunDisplay::None;
        QTest::newRow("editor only") << QStringList{"/command=new", "/number=1", "/autoimport=wab"} << RunDisplay::None;
        QTest::newRow("list on a display that is gone") << QStringList{} << RunDisplay::Gone;
        QTest::newRow("list beside a compositor Qt has no plug-in for") << QStringList{} << RunDisplay::Compositor;
    }
    void windowModesNeedADisplay()
    {
        QFETCH(QStringList, arguments);
        QFETCH(RunDisplay, display);
        if (qtWouldWaitForTheCompositor(display))
            QSKIP(QtWaylandReason);
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        const QStringList before = contacts.rows();
        const Run run = runContactManager(arguments, display);
        QVERIFY2(run.exitCode == 1, qPrintable(run.errors));
        const QStringList lines = boxLines(run);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("No display found: Kestrin ContactManager needs one"), qPrintable(run.errors));
        QCOMPARE(contacts.rows(), before);
    }

    // Without a language the program cannot speak to the user: it ends at once.
    void languageFailureEndsTheRun()
    {
        TestEnvironment env;
        SaveUserSetting(QString(), "LanguageColumn", "NoSuchColumn");
        const Run run = runContactManager({});
        QVERIFY2(run.exitCode == 1, qPrintable(run.errors));
        QVERIFY2(run.errors.contains("Unable to init language"), qPrintable(run.errors));
    }

    // Unattended imports of sources that are not set up do nothing and end the run with 0, each
    // saying so on one line, also with another contact source chosen: no warning stops them.
    void autoImportEndsQuietly_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("disableOutlook");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("no mail store, no book") << QStringList{"/autoimport=outlook", "/autoimport=wab"} << "0"
                                                << QStringList{"Unable to find Microsoft Outlook(R)",
                                                               "Windows Address Book (WAB) is not set up"};
        QTest::newRow("all, none set up") << QStringList{"/autoimport=all"} << "1"
                                          << QStringList{"Microsoft Outlook® is not set up", "Skype® is not set up",
                                                         "Windows Address Book (WAB) is not set up"};
    }
    void autoImportEndsQuietly()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, disableOutlook);
        QFETCH(QStringList, lines);
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        const QStringList before = contacts.rows();
        SaveUserSetting("Options", "DataSource", "2");
        SaveUserSetting("Options", "DisableOutlook", disableOutlook);
        const Run run = runContactManager(arguments);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QVERIFY2(!run.errors.contains("is not set as source"), qPrintable(run.errors));
        QCOMPARE(boxLines(run).size(), lines.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(boxLines(run)[i].contains(lines[i]), qPrintable(run.errors));
        QCOMPARE(contacts.rows(), before);
    }

    // A book that is named but cannot be read ends the run with 1 and the reason, at once (a
    // pipe without a writer, an endless device); the table stays as it was.
    void unreadableBookFailsTheRun_data()
    {
        QTest::addColumn<QString>("kind");         // "file", "missing", "pipe", "device", "folder"
        QTest::addColumn<QByteArray>("contents");  // of the file
        QTest::newRow("comma-separated file") << "file" << QByteArray("Name,Phone\r\nAnn Lee,030 1\r\n");
        QTest::newRow("missing file") << "missing" << QByteArray();
        QTest::newRow("refused card") << "file" << QByteArray("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL:030 1\r\n");
        QTest::newRow("named pipe without a writer") << "pipe" << QByteArray();
        QTest::newRow("endless device") << "device" << QByteArray();
        QTest::newRow("folder") << "folder" << QByteArray();
    }
    void unreadableBookFailsTheRun()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, contents);
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        const QStringList before = contacts.rows();
        SaveUserSetting("Options", "DisableOutlook", "1");
        const QString book = kind == u"device" ? QStringLiteral("/dev/zero") : env.path("book.vcf");
        if (kind == u"file")
            writeFile(book, contents);
        else if (kind == u"pipe")
            QCOMPARE(::mkfifo(QFile::encodeName(book).constData(), 0600), 0);
        else if (kind == u"folder")
            QVERIFY(QDir().mkpath(book));
        registry::RegSetValue(registry::Root::CurrentUser, "Software\\AddressBook", "File", book);
        const Run run = runContactManager({"/autoimport=wab"});
        QVERIFY2(run.exitCode == 1, qPrintable(run.errors));
        const QStringList lines = boxLines(run);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains("Unable to open Windows Address book") && lines.first().contains(book),
                 qPrintable(run.errors));
        QCOMPARE(contacts.rows(), before);
    }

    // Entries the table refuses are listed and end the run with 3; the others are kept.
    void rejectedEntriesEndTheRunWithThree()
    {
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        executeSql(env.path("contacts.db"), "CREATE TRIGGER refuse BEFORE INSERT ON Contacts WHEN NEW.Last = 'Bad' "
                                            "BEGIN SELECT RAISE(ABORT, 'refused by the table'); END");
        SaveUserSetting("Options", "DisableOutlook", "1");
        writeFile(env.path("book.vcf"), "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Bad\r\nN:Bad;Ann;;;\r\nTEL;TYPE=HOME:1\r\nEND:VCARD\r\n"
                                        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cy Good\r\nN:Good;Cy;;;\r\nTEL;TYPE=pref:2\r\nEND:VCARD\r\n");
        registry::RegSetValue(registry::Root::CurrentUser, "Software\\AddressBook", "File", env.path("book.vcf"));
        const Run run = runContactManager({"/autoimport=wab"});
        QVERIFY2(run.exitCode == 3, qPrintable(run.errors));
        QVERIFY2(run.errors.contains("1 contacts imported. 1 Errors occured."), qPrintable(run.errors));
        QVERIFY2(run.errors.contains("Ann Bad") && run.errors.contains("refused by the table"), qPrintable(run.errors));
        QCOMPARE(contacts.rows().size(), 2);
    }

    // The mail client's import ends after its run like the others.
    void autoImportOfTheMailStoreEnds()
    {
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        QVERIFY(QDir().mkpath(env.path("store/Contacts")));
        writeFile(env.path("store/Contacts/ann.vcf"),
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL;TYPE=HOME:030 7\r\nEND:VCARD\r\n");
        SaveUserSetting("Outlook", "StoreFolder", env.path("store"));
        const Run run = runContactManager({"/autoimport=outlook"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(contacts.rows().size(), 2);
        QVERIFY2(contacts.rows().join(u',').contains("|Ann|Lee|030 7"), qPrintable(contacts.rows().join(u',')));
    }

    // A card without END:VCARD in the store costs that card alone, named with its line, as the
    // address book's import names it.
    void autoImportOfTheMailStoreNamesACardWithoutEnd()
    {
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        QVERIFY(QDir().mkpath(env.path("store/Contacts")));
        QByteArray data = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nTEL;TYPE=HOME:030 7\r\nEND:VCARD\r\n"
                          "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Brown;Bob;;;\r\nTEL;TYPE=HOME:030 8\r\n";
        for (int i = 1; i <= 5; ++i)
            data += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Good" + QByteArray::number(i) + ";Cy;;;\r\nTEL;TYPE=HOME:040 "
                + QByteArray::number(i) + "\r\nEND:VCARD\r\n";
        writeFile(env.path("store/Contacts/noend.vcf"), data);
        SaveUserSetting("Outlook", "StoreFolder", env.path("store"));
        const Run run = runContactManager({"/autoimport=outlook"});
        QVERIFY2(run.exitCode == 3, qPrintable(run.errors));
        QCOMPARE(contacts.rows().size(), 7);
        const QString rows = contacts.rows().join(u',');
        QVERIFY2(rows.contains("|Ann|Lee|030 7") && rows.contains("|Cy|Good5|040 5") && !rows.contains("Bob"), qPrintable(rows));
        QVERIFY2(run.errors.contains("Bob Brown (line 6)") && run.errors.contains("noend.vcf"), qPrintable(run.errors));
    }

    // A first start, or a table the schema lacks, is said once, without an error number for
    // the first start, and the editor of an editor-only run adds nothing.
    void unreachedTableIsReportedOnce_data()
    {
        QTest::addColumn<QString>("table"); // "": a fresh home without section Data
        QTest::addColumn<QString>("report");
        QTest::newRow("fresh home") << "" << "No contacts database is set up yet.";
        QTest::newRow("table with a condition") << "Contacts WHERE 1=1 --" << "The database has no table";
    }
    void unreachedTableIsReportedOnce()
    {
        QFETCH(QString, table);
        QFETCH(QString, report);
        TestEnvironment env;
        if (!table.isEmpty()) {
            contacts::testing::ContactsFile contacts(env);
            SaveUserSetting("Data", "DBTable", table);
        }
        const Run run = runContactManager({"/command=open", "/guid=x' OR '1'='1"});
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = boxLines(run);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(report), qPrintable(run.errors));
        if (table.isEmpty())
            QVERIFY2(!lines.first().contains('#') && !lines.first().contains("Zeile"), qPrintable(run.errors));
    }

    // The chat client's friends reach the table unattended: the first keyed by its handle with
    // its avatar stored as a bitmap, the chat gateway's friend left out.
    void autoImportOfChatFriends()
    {
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        const QString folder = env.path("chat client");
        QVERIFY(QDir().mkpath(folder));
        QImage avatar(30, 20, QImage::Format_RGB32);
        avatar.fill(Qt::green);
        QVERIFY(avatar.save(folder + "/anna.png"));
        QFile friends(folder + "/friends.json");
        QVERIFY(friends.open(QIODevice::WriteOnly));
        friends.write(R"({"friends": [
            {"handle": "anna", "fullName": "Anna Schmidt", "phoneHome": "040 2", "avatar": "anna.png"},
            {"handle": "bo@chat.example", "fullName": "Bo Gate", "phoneHome": "040 3"}]})");
        friends.close();
        registry::RegSetValue(registry::Root::CurrentUser, "SOFTWARE\\skype\\phone", "SkypePath", folder);
        SaveMachineSetting("Import", "ChatGatewaySuffix", "@chat.example");

        const Run run = runContactManager({"/autoimport=skype"});
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        QCOMPARE(contacts.rows(), QStringList({"anna|Anna|Schmidt|040 2", "{1}|Bo|Baker|040 1"}));
        QByteArray picture;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "picture-read");
            db.setDatabaseName(env.path("contacts.db"));
            QVERIFY(db.open());
            QSqlQuery query("SELECT Pic FROM Contacts WHERE ID = 'anna'", db);
            QVERIFY(query.next());
            picture = query.value(0).toByteArray();
        }
        QSqlDatabase::removeDatabase("picture-read");
        QVERIFY(picture.startsWith("BM"));
        QCOMPARE(QImage::fromData(picture, "BMP").size(), QSize(204, 252));
    }

    // The address book's cards reach the table unattended, with no box: new rows keyed by
    // GUIDs, accents intact, the numbers in their columns, the count in the log. With "all",
    // the sources that are not there are passed over without a box.
    void autoImportOfTheAddressBook_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<RunDisplay>("display");
        QTest::newRow("wab") << "/autoimport=wab" << RunDisplay::Offscreen;
        QTest::newRow("all") << "/autoimport=all" << RunDisplay::Offscreen;
        QTest::newRow("wab without a display") << "/autoimport=wab" << RunDisplay::None;
        QTest::newRow("wab on a display that is gone") << "/autoimport=wab" << RunDisplay::Gone;
        QTest::newRow("wab beside a compositor Qt has no plug-in for") << "/autoimport=wab" << RunDisplay::Compositor;
    }
    void autoImportOfTheAddressBook()
    {
        QFETCH(QString, argument);
        QFETCH(RunDisplay, display);
        if (qtWouldWaitForTheCompositor(display))
            QSKIP(QtWaylandReason);
        TestEnvironment env;
        contacts::testing::ContactsFile contacts(env);
        executeSql(env.path("contacts.db"), "ALTER TABLE Contacts ADD COLUMN Num2 TEXT");
        executeSql(env.path("contacts.db"), "ALTER TABLE Contacts ADD COLUMN Num4 TEXT");
        SaveUserSetting("Data", "Number2", "Num2");
        SaveUserSetting("Data", "Number4", "Num4");
        SaveMachineSetting(QString(), "Debug", "1");
        SaveUserSetting("Options", "DisableOutlook", "1");
        QFile book(env.path("book.vcf"));
        QVERIFY(book.open(QIODevice::WriteOnly));
        book.write("BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg;;;\r\n"
                   "TEL;PREF;WORK:089 1\r\nTEL;HOME:089 2\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ødegård;Åse;;;\r\nTEL;TYPE=pref,cell:0171 3\r\nEND:VCARD\r\n"
                   "BEGIN:VCARD\r\nVERSION:4.0\r\nN:Lefèvre;Zoë;;;\r\n"
                   "TEL;VALUE=uri;TYPE=\"home,voice\";PREF=1:tel:+33 1 4\r\nEND:VCARD\r\n");
        book.close();
        registry::RegSetValue(registry::Root::CurrentUser, "Software\\AddressBook", "File", book.fileName());

        const Run run = runContactManager({argument}, display);
        QVERIFY2(run.exitCode == 0, qPrintable(run.errors));
        // Passed over, a source that is not set up says so on one line.
        QCOMPARE(boxLines(run).size(), argument == u"/autoimport=all" ? 2 : 0);
        // The list window, shown during the run, left no note of Qt.
        QVERIFY2(qtNotes(run.errors).isEmpty(), qPrintable(run.errors));
        QStringList rows;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "wab-read");
            db.setDatabaseName(env.path("contacts.db"));
            QVERIFY(db.open());
            QSqlQuery query("SELECT ID, First, Last, Num1, Num2, Num4 FROM Contacts WHERE ID <> '{1}' ORDER BY Last", db);
            while (query.next()) {
                QVERIFY2(QRegularExpression("^\\{[0-9A-F-]{36}\\}$").match(query.value(0).toString()).hasMatch(),
                         qPrintable(query.value(0).toString()));
                rows << QStringList{query.value(1).toString(), query.value(2).toString(), query.value(3).toString(),
                                    query.value(4).toString(), query.value(5).toString()}
                            .join(u'|');
            }
        }
        QSqlDatabase::removeDatabase("wab-read");
        QCOMPARE(rows, QStringList({"Zoë|Lefèvre|+33 1 4||", "Jörg|Müller|089 1|089 1|", "Åse|Ødegård|0171 3||"}));
        QFile log(env.path("state/KestrinContactManager/protocol.log"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("3 contacts imported in auto-import-mode from WAB"));
    }
};

QTEST_GUILESS_MAIN(ContactManagerProgramTest)
#include "tst_contactmanagerprogram.moc"
