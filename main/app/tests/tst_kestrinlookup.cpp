/*
 * Starts the real program with a contact source or reverse lookup configured, rings a virtual line
 * through kestrin-phone, and then polls data.db's Calls rows, the program's logs and the files it
 * writes. The store tests build a folder tree of vCard files in the data folder. They wait for the
 * line to open or for the numbers to be buffered before ringing, then check the caller's name, the
 * journal entries and the new contact cards. The lookup test points the registered directory
 * plug-ins at a local fake HTTP server and checks the exact request lines it received. Three
 * helpers write cards, read one property from a card or iCalendar text, and turn a stored call
 * time into the journal's form.
 */
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/testsupport/FakeHttpServer.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/app/tests/ProgramTesting.h"

#include <QtTest>

using namespace kestrin;
using testing::callsColumn;
using testing::monitorOnStart;
using testing::phone;
using testing::readFile;
using testing::RunningKestrin;
using testing::runTool;
using testing::tablesOf;
using testing::telephonyJournal;

namespace {

// A vCard 3.0 file of the mail client's store holding the given property lines.
bool writeContactCard(const QString& path, const QByteArray& lines)
{
    QFile file(path);
    // The caller's lines must end in CRLF themselves. Any write of more than zero bytes counts as
    // success.
    return file.open(QIODevice::WriteOnly) && file.write("BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "END:VCARD\r\n") > 0;
}

// The value of the first property of that name in an iCalendar or vCard text, whatever its
// parameters ("" when it has none).
QString cardValue(const QString& text, const QString& property)
{
    for (const QString& line : text.split("\r\n")) {
        // The name is the text before the first ':' and then before the first ';', so
        // "TEL;TYPE=HOME:+49 30 123456" matches "TEL" and gives "+49 30 123456". Everything after
        // the first colon is kept. A line without a colon is compared whole.
        if (line.section(':', 0, 0).section(';', 0, 0) == property)
            return line.section(':', 1);
    }
    // An absent property and an empty value both give "", which the check for a missing end relies
    // on.
    return {};
}

// A time of a Calls row as the journal writes it.
QString journalTime(const QString& stored)
{
    // The stored time is read as local time and written in basic UTC form; a stored 12:00:00 in a
    // zone one hour ahead of UTC ends in "T110000Z".
    return QDateTime::fromString(stored, "yyyy-MM-dd HH:mm:ss").toUTC().toString("yyyyMMdd'T'HHmmss'Z'");
}

} // namespace

// The real program names its callers from the mail client's folder of cards and from the web
// directories.
class KestrinLookupTest : public QObject {
    Q_OBJECT

private slots:
    void outlookFolderNamesTheCaller_data();
    void outlookFolderNamesTheCaller();
    void outlookJournalsCallsAndFilesNewCallers();
    void reverseLookupNamesAnUnknownCaller_data();
    void reverseLookupNamesAnUnknownCaller();
};

// A folder tree of contact cards in the data folder is the mail client's store: buffered at the
// start of monitoring, then asked for every caller.
void KestrinLookupTest::outlookFolderNamesTheCaller_data()
{
    // False puts the same cards under "elsewhere/", where the program is not expected to find
    // them.
    QTest::addColumn<bool>("storeExists");
    QTest::newRow("store folder") << true;
    QTest::newRow("no store folder: no Outlook source") << false;
}

void KestrinLookupTest::outlookFolderNamesTheCaller()
{
    QFETCH(bool, storeExists);
    testing::TestEnvironment env;
    const QString store = userDataFolder() + (storeExists ? "outlook/" : "elsewhere/");
    QVERIFY(QDir().mkpath(store + "Contacts/Family"));
    const auto writeCard = [&store](const QString& name, const QByteArray& lines) {
        return writeContactCard(store + name, lines);
    };
    QVERIFY(writeCard("Contacts/Family/ann.vcf", "N:Lee;Ann;;;\r\nORG:ACME\r\nTEL;TYPE=HOME:+49 30 123456\r\n"));
    // The broken card and the junk file sit beside the good cards. The test expects two buffered
    // numbers and no RaiseError in the log.
    QVERIFY(writeCard("Contacts/Family/broken.vcf", "N:Broken;;;;\r\nthis line has no colon\r\nTEL:030 999999\r\n"));
    QVERIFY(writeCard("Contacts/bob.vcf", "N:Bob;;;;\r\nTEL;TYPE=CELL:040 1111111\r\n"));
    QFile junk(store + "Contacts/junk.vcf");
    // Bytes that are no vCard at all.
    QVERIFY(junk.open(QIODevice::WriteOnly) && junk.write("\x89PNG\r\n") > 0);
    junk.close();
    SaveUserSetting("Options", "DataSource", "2");
    monitorOnStart({"Virtual Line 1"});

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    const QString logFile = env.path("state/Kestrin/protocol.log");
    // Ringing before the line is open would find no monitored line.
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);
    if (storeExists) {
        QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("2 numbers buffered from Outlook"), 20000);
        // The buffer lives in kssystem.db; without a store the file must never be created.
        QTRY_VERIFY_WITH_TIMEOUT(tablesOf(userDataFolder() + "kssystem.db").contains("ContactBuffer"), 20000);
    }

    const QString rang = phone({"ring", "0", "030123456", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    const QString calls = userDataFolder() + "data.db";
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerID").size(), 1, 20000);
    if (!storeExists) {
        // One row with an empty name: the call is stored, but no source names it.
        QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerName"), QStringList{""}, 20000);
        QVERIFY(!QFile::exists(userDataFolder() + "kssystem.db"));
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerName"), QStringList{"Ann Lee"}, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerExtra"), QStringList{"ACME"}, 20000);
    // CallerGUID is the card's path relative to the store.
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerGUID"), QStringList{"Contacts/Family/ann.vcf"}, 20000);
    // The stored number is the card's own form, not the rung "030123456".
    QCOMPARE(callsColumn(calls, "CallerID"), QStringList{"+49 30 123456"});
    QVERIFY2(!readFile(logFile).contains("RaiseError"), qPrintable(readFile(logFile)));
}


void KestrinLookupTest::outlookJournalsCallsAndFilesNewCallers()
{
    testing::TestEnvironment env;
    const QString store = userDataFolder() + "outlook/";
    QVERIFY(QDir().mkpath(store + "Contacts/Family"));
    QVERIFY(writeContactCard(store + "Contacts/Family/ann.vcf", "N:Lee;Ann;;;\r\nORG:ACME\r\nTEL;TYPE=HOME:+49 30 123456\r\n"));
    SaveUserSetting("Options", "DataSource", "2");
    SaveUserSetting("Outlook", "AddToJournal", "1");
    SaveUserSetting("Outlook", "CreateNewContact", "1");
    SaveUserSetting("Outlook", "CreateIfName", "0");
    monitorOnStart({"Virtual Line 1"});

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    const QString logFile = env.path("state/Kestrin/protocol.log");
    // One card gives one buffered number; ringing waits for it so that the first call is already
    // named.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains("1 numbers buffered from Outlook"), 20000);

    // A known caller: one entry, named after the card, linked to it, with the call's start.
    const QString rang = phone({"ring", "0", "030123456", "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    const QString calls = userDataFolder() + "data.db";
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerName"), QStringList{"Ann Lee"}, 20000);
    QDir journal(store + "Journal");
    // Polled until exactly one entry exists; a second file here would mean a call was journaled
    // twice.
    QTRY_COMPARE_WITH_TIMEOUT(journal.entryList({"*.ics"}, QDir::Files).size(), 1, 20000);
    const QString entry = journal.filePath(journal.entryList({"*.ics"}, QDir::Files).first());
    QTRY_COMPARE_WITH_TIMEOUT(cardValue(readFile(entry), "SUMMARY"), "Incoming call from Ann Lee (ACME)", 20000);
    QString text = readFile(entry);
    const QString callDate = callsColumn(calls, "CallDate").value(0);
    // DTSTART is the Calls row's CallDate passed through journalTime.
    QCOMPARE(cardValue(text, "DTSTART"), journalTime(callDate));
    QCOMPARE(cardValue(text, "X-KESTRIN-LINK"), "Contacts/Family/ann.vcf");
    // Before the answer and hang-up there is no end yet.
    QCOMPARE(cardValue(text, "X-KESTRIN-END"), "");

    // Answered and ended a second or more later (times are whole seconds): the same entry ends.
    QVERIFY(phone({"answer", rang.mid(3)}).startsWith("OK"));
    const QDateTime start = QDateTime::fromString(callDate, "yyyy-MM-dd HH:mm:ss");
    // Start times are cut to whole seconds. A start stored as 10:00:05 for a real 10:00:05.9 is
    // followed by a hang-up no earlier than 10:00:07, so the end is clearly later than the start.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTime() >= start.addSecs(2), 5000);
    QVERIFY(phone({"hangup", rang.mid(3)}).startsWith("OK"));
    QTRY_VERIFY_WITH_TIMEOUT(!cardValue(readFile(entry), "X-KESTRIN-END").isEmpty(), 20000);
    QCOMPARE(cardValue(readFile(entry), "X-KESTRIN-END"), journalTime(callsColumn(calls, "CallEnd").value(0)));
    // The end is written into the same entry, not into a new file.
    QCOMPARE(journal.entryList({"*.ics"}, QDir::Files).size(), 1);

    // An unknown caller gets a new card in the contacts folder, named in its Calls row.
    const QString unknown = phone({"ring", "0", "0309999", "--called", "5551"});
    QVERIFY2(unknown.startsWith("OK "), qPrintable(unknown));
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerGUID").size(), 2, 20000);
    QString entryId;
    // The new call's CallerGUID may be written after its row appears, so it is polled until it is
    // set.
    QTRY_VERIFY_WITH_TIMEOUT(!(entryId = callsColumn(calls, "CallerGUID").value(1)).isEmpty(), 20000);
    // The new card sits directly under Contacts, with no subfolder.
    QVERIFY2(QRegularExpression("^Contacts/[^/]+\\.vcf$").match(entryId).hasMatch(), qPrintable(entryId));
    QTRY_COMPARE_WITH_TIMEOUT(cardValue(readFile(store + entryId), "TEL"), "0309999", 20000);
    text = readFile(store + entryId);
    // The new card must not be readable by group or others.
    QCOMPARE(QFile(store + entryId).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QCOMPARE(cardValue(text, "TEL"), "0309999");
    // The N property is built from the number.
    QVERIFY2(cardValue(text, "N").startsWith("Unknown caller 0309999;"), qPrintable(text));
    QVERIFY2(!readFile(logFile).contains("RaiseError"), qPrintable(readFile(logFile)));
}


void KestrinLookupTest::reverseLookupNamesAnUnknownCaller_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("callerId"); // as stored
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QList<QByteArray>>("requests"); // the lines the directories received
    QTest::addColumn<QString>("logged");             // a line of the main log

    // The German plug-in's request line without its number; each row appends the number in the
    // form that plug-in sends.
    const QByteArray german = "GET /Controller?context=4&form_name=search_inv&action=43&page=5&ph=";
    QTest::newRow("German directory names the caller")
        << "030/1234567" << "0301234567" << "Erika Mustermann" << "Musterweg 1, 12345 Münster"
        << QList<QByteArray>{german + "0301234567 HTTP/1.1"}
        << "Reverse-Lookup: 030/1234567 in KestDasOertliche.CLookUp (Country: 49)";
    // A plus number is percent-encoded for the German plug-in, which gets a 404. The
    // North-American plug-in then asks with the number split into area, exchange and line and
    // finds nothing, so only the region is stored.
    QTest::newRow("North-American number known to neither")
        << "+12125551234" << "+1 (212) 555-1234" << "" << "North America"
        << QList<QByteArray>{german + "%2B12125551234 HTTP/1.1",
                             "GET /listings.jsp?SRC=&STYPE=AP&PG=L&PP=N&CB=&A=212&X=555&P=1234&PS=15&search=Find+It "
                             "HTTP/1.1"}
        << "Reverse-Lookup: +12125551234 in KestVerizonWeb.CLookUp (Country: 1)";
    // A caller id that is not a number sends no request at all.
    QTest::newRow("no number") << "anonymous" << "anonymous" << "" << "" << QList<QByteArray>()
                               << "No reverse lookup: CallerID too short for reverse lookup";
}

// The shipped directory plug-ins, registered and listed as an installation lists them, ask a
// local web server in place of the directories.
void KestrinLookupTest::reverseLookupNamesAnUnknownCaller()
{
    QFETCH(QString, caller);
    QFETCH(QString, callerId);
    QFETCH(QString, name);
    QFETCH(QString, extra);
    QFETCH(QList<QByteArray>, requests);
    QFETCH(QString, logged);
    // Without proxies, the plug-ins reach the local server directly.
    for (const char* proxy : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(proxy);
    testing::TestEnvironment env;
    // Each path has a fixed answer; the server records the request lines, in order, for the check
    // at the end.
    testing::FakeHttpServer directories(
        {{"/Controller?context=4&form_name=search_inv&action=43&page=5&ph=0301234567",
          testing::httpAnswer(200,
                              "<span class=\"preview\">Erika Mustermann</span>"
                              "<div class=\"strasse\">Musterweg 1,&nbsp;12345 M&#252;nster</div>",
                              "text/html; charset=utf-8")},
         {"/Controller?context=4&form_name=search_inv&action=43&page=5&ph=%2B12125551234",
          testing::httpAnswer(404, "not here")},
         {"/listings.jsp?SRC=&STYPE=AP&PG=L&PP=N&CB=&A=212&X=555&P=1234&PS=15&search=Find+It",
          testing::httpAnswer(200, "<p>No results</p>")}});
    // Registers both plug-in modules, then imports the shipped registration file from the share
    // folder next to the binary folder, as an installation would.
    QCOMPARE(runTool("kestrin-regsvr", {"-s", KESTDASOERTLICHE_MODULE}), 0);
    QCOMPARE(runTool("kestrin-regsvr", {"-s", KESTVERIZONWEB_MODULE}), 0);
    const QString shipped = QFileInfo(testing::TestEnvironment::binary("Kestrin")).absolutePath()
        + "/../share/kestrin/reverseplugins.reg";
    QCOMPARE(runTool("kestrin-reg", {"import", shipped}), 0);
    for (const char* section : {"KestDasOertliche", "KestVerizonWeb"})
        SaveMachineSetting(section, "BaseUrl", directories.url());
    SaveUserSetting("Options", "ReverseLookup", "1");
    SaveUserSetting("Options", "ReverseCountry", "Germany");
    SaveUserSetting("Options", "ReversePlugin", "KestDasOertliche.CLookUp");
    monitorOnStart({"Virtual Line 1"});

    RunningKestrin kestrin;
    QVERIFY(kestrin.process.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!telephonyJournal(env.path("runtime")).filter("TapiLineOpen").isEmpty(), 20000);
    const QString rang = phone({"ring", "0", caller, "--called", "5551"});
    QVERIFY2(rang.startsWith("OK "), qPrintable(rang));
    const QString calls = userDataFolder() + "data.db";
    // Longer than the other waits, because the row may appear only after the directories have been
    // asked.
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerID"), QStringList{callerId}, 40000);
    const QString logFile = env.path("state/Kestrin/protocol.log");
    QTRY_VERIFY_WITH_TIMEOUT(readFile(logFile).contains(logged), 20000);
    // The row is named once the directories have answered.
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerExtra"), QStringList{extra}, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(callsColumn(calls, "CallerName"), QStringList{name}, 20000);
    // The exact request lines, in order: the fallback to the second plug-in happens only after the
    // first one fails.
    QCOMPARE(directories.requestLines(), requests);
    // With Debug on, the German plug-in's own log tells what it asked and what came back.
    const QString pluginLog = readFile(env.path("state/KestDasOertliche/protocol.log"));
    // The plug-in's log names the server's URL exactly when a request was expected.
    QCOMPARE(pluginLog.contains(directories.url("/Controller?")), !requests.isEmpty());
    // The directory's picture is installed, so the pass ends without a report.
    QVERIFY2(!readFile(logFile).contains("RaiseError"), qPrintable(readFile(logFile)));
    // The program must still be running after the lookup pass.
    QCOMPARE(kestrin.process.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(KestrinLookupTest)
#include "tst_kestrinlookup.moc"
