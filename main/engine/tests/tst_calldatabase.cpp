/*
 * Tests how the call database is opened and how CCall writes and reads its rows there, on the
 * standard database and, when a test server runs, on a PostgreSQL schema. Each test gets a fresh
 * TestEnvironment and a clock fixed by init, and cleanup tears them down. Tests with a _data
 * function run once per row of drivers(), and openDatabase reads that row to choose the database.
 * CCall reaches the database and the history signal through m_records, which init wires to this
 * fixture's connection and signal. Message boxes the code would show are recorded in the
 * environment's box requests, so counting them checks what was reported.
 */
#include "main/engine/CCall.h"
#include "main/engine/testsupport/FakeCallRecordContext.h"
#include "main/engine/CallDatabase.h"
#include "main/engine/CallPipelineParts.h"

#include "common/Component.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/wire/WireCallIdentity.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/testsupport/TestDatabases.h"

#include <QFile>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

using namespace kestrin;

namespace {
// Prefix of a Jet-style connection string; the tests append the path of a file they made with
// executeSql, and OpenCallDatabase opens that file.
const QString jet = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=");
// Triggers that make any insert with CallerID 'refused' fail with the text 'caller refused'. Index
// 0 is for SQLite and index 1 for PostgreSQL, picked by the postgres column, so tests can make a
// SaveCall insert fail on purpose.
const QString refusingTrigger[] = {
    // SQLite
    "CREATE TRIGGER refuse BEFORE INSERT ON Calls WHEN NEW.CallerID = 'refused' "
    "BEGIN SELECT RAISE(ABORT, 'caller refused'); END",
    // PostgreSQL
    "CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    "IF NEW.CallerID = 'refused' THEN RAISE EXCEPTION 'caller refused'; END IF; RETURN NEW; END $$;"
    "CREATE TRIGGER refuse BEFORE INSERT ON Calls FOR EACH ROW EXECUTE FUNCTION refuse()",
};
} // namespace

// Each test opens its own database, drives CCall objects over m_records and then checks the Calls
// rows with plain SQL through query().
class CallDatabaseTest : public QObject {
    Q_OBJECT

private slots:
    // Builds a new environment and sets the clock to 12:00:00.250, so every time the code under
    // test reads is m_now.
    void init();
    // Undoes init for the next test, whether or not the test opened a database.
    void cleanup();

    // Each *_data function that calls drivers runs its test twice, once per database kind.
    void GetNextID_data() { drivers(); }
    void GetNextID();
    void rowIsInsertedThenCompletedOnce_data() { drivers(); }
    void rowIsInsertedThenCompletedOnce();
    void unansweredCallIsNeverCompleted_data() { drivers(); }
    void unansweredCallIsNeverCompleted();
    void textsAreCleanedAndCut_data() { drivers(); }
    void textsAreCleanedAndCut();
    void reopenedDatabaseIsCutToItsOwnSizes();
    void loadCallReadsTheRowBack_data() { drivers(); }
    void loadCallReadsTheRowBack();
    void failedInsertIsRetried_data() { drivers(); }
    void failedInsertIsRetried();
    void heldBackSaveNamesItsRowFirst_data();
    void heldBackSaveNamesItsRowFirst();
    void historyOffWritesNothing();
    void loadedRowIsUpdatedWithHistoryOff_data() { drivers(); }
    void loadedRowIsUpdatedWithHistoryOff();
    void savedRowMissingWritesNothing();

    void standardDatabaseIsCreatedOnce();
    void configuredDatabaseIsNeverCreated();
    void refusedDatabases_data();
    void refusedDatabases();

private:
    // Adds the bool column postgres: false selects the standard database, true a PostgreSQL
    // schema.
    static void drivers();
    // Opens the call database of the current data row; false when the row is skipped or failed.
    bool openDatabase();
    // Runs statement on the open connection. A failure only warns, and the returned query then
    // gives no rows, so a later QVERIFY(next()) catches it.
    QSqlQuery query(const QString& statement);
    // Moves the fake clock; with the .250 start, advance(5) gives 12:00:05.250.
    void advance(int seconds) { m_now = m_now.addSecs(seconds); }

    // Held by pointer so each test gets a fresh environment in init and drops it in cleanup.
    std::unique_ptr<testing::TestEnvironment> m_env;
    // Set only on PostgreSQL rows; it is the schema whose uri the connection opens.
    std::unique_ptr<testing::PostgresSchema> m_schema;
    DatabaseConnection m_connection;
    // Tests spy on its historyChanged signal to count history refreshes.
    CallHistorySignal m_historySignal;
    // Read by the clock that init installs; changed only through advance.
    QDateTime m_now;
    // The context every CCall in these tests is built on; tests change addsToHistory on it to turn
    // history off.
    testing::FakeCallRecordContext m_records;
};

void CallDatabaseTest::drivers()
{
    // Each data row sets only this column; openDatabase and the trigger choice read it.
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

void CallDatabaseTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_now = QDateTime(QDate(2024, 5, 6), QTime(12, 0, 0, 250));
    // The lambda captures this, so cleanup must clear the clock before the fixture is gone.
    setClock([this] { return m_now; });
    m_records.database = &m_connection;
    m_records.addsToHistory = true;
    m_records.namesLines = true;
    m_records.history = &m_historySignal;
}

void CallDatabaseTest::cleanup()
{
    // The connection is closed first, while the schema and the environment it was opened on still
    // exist.
    m_connection.Close();
    m_schema.reset();
    setClock(nullptr);
    m_env.reset();
}

bool CallDatabaseTest::openDatabase()
{
    QFETCH(bool, postgres);
    QString text;
    // PostgreSQL rows build a fresh schema holding the Calls table and open its uri. The other row
    // leaves text empty, and OpenCallDatabase then chooses the standard database.
    if (postgres) {
        if (!testing::postgresAvailable()) {
            QTest::qSkip("no test PostgreSQL server (scripts/test starts one)", __FILE__, __LINE__);
            return false;
        }
        m_schema = std::make_unique<testing::PostgresSchema>();
        const QString error = m_schema->exec(testing::postgresCallsTable());
        if (!error.isEmpty()) {
            QTest::qFail(qPrintable(error), __FILE__, __LINE__);
            return false;
        }
        text = m_schema->uri();
    }
    // Opening counts only if it also showed no message box.
    const bool opened = OpenCallDatabase(m_connection, text) && m_env->boxes().requests.isEmpty();
    if (!opened)
        QTest::qFail("call database not opened", __FILE__, __LINE__);
    return opened;
}

QSqlQuery CallDatabaseTest::query(const QString& statement)
{
    QSqlQuery q(m_connection.database());
    if (!q.exec(statement))
        qWarning() << q.lastError().text();
    return q;
}

// The three checks show the rule: an empty table gives the minimum 1. After ids 1, 2, 40 and 41
// the result is 42, one past the highest and not the gap at 3. With minimum 100 it is 100, because
// 42 is below it.
void CallDatabaseTest::GetNextID()
{
    if (!openDatabase())
        return;
    const QSqlDatabase db = m_connection.database();
    QCOMPARE(kestrin::GetNextID(db, "Calls", "CallID", 1), 1);
    for (int id : {1, 2, 40, 41})
        query(QStringLiteral("INSERT INTO Calls (CallID) VALUES (%1)").arg(id));
    QCOMPARE(kestrin::GetNextID(db, "Calls", "CallID", 1), 42);
    QCOMPARE(kestrin::GetNextID(db, "Calls", "CallID", 100), 100);
}

void CallDatabaseTest::rowIsInsertedThenCompletedOnce()
{
    if (!openDatabase())
        return;
    // The start is stored without the milliseconds: 12:00:05.250 on the clock becomes 12:00:05.
    const QDateTime whole(QDate(2024, 5, 6), QTime(12, 0, 5));
    advance(5);
    CCall call(m_records);
    call.lDeviceID = 2;
    call.setIsConnected(true);
    // The first save of a connected incoming call inserts row 1 and fixes the start.
    call.SaveCall();
    QCOMPARE(call.DBCallID, 1);
    QCOMPARE(call.CallStart, whole);
    QVERIFY(call.isSaved());

    advance(65);
    // Answering 65 s later does not end the call; the end comes only on the save after it
    // disconnects.
    call.AnswerCall();
    QVERIFY(!call.CallEnd.isValid());
    call.setIsConnected(false);
    call.SaveCall();
    QCOMPARE(call.CallEnd, whole.addSecs(65));
    // A later save 30 s on keeps the first end, so a call is completed only once.
    advance(30);
    call.SaveCall();
    QCOMPARE(call.CallEnd, whole.addSecs(65));

    QSqlQuery row = query("SELECT CallDate, CallEnd, CallDuration, New, Incoming, Answered, CalledDevice FROM Calls");
    QVERIFY(row.next());
    QCOMPARE(dateTimeFromSql(row.value(0)), whole);
    QCOMPARE(dateTimeFromSql(row.value(1)), whole.addSecs(65));
    // CallDuration is kept in days: 65 s is 65/86400, and multiplying by 86400 gives back 65.
    QCOMPARE(row.value(2).toDouble() * 86400, 65.0);
    QVERIFY(row.value(3).toBool() && row.value(4).toBool() && row.value(5).toBool());
    QCOMPARE(row.value(6).toString(), "Line 2");
    // On SQLite the dates are stored as text without fractions of a second.
    if (m_connection.database().driverName() == "QSQLITE")
        QCOMPARE(row.value(0).toString() + "|" + row.value(1).toString(), "2024-05-06 12:00:05|2024-05-06 12:01:10");
    QVERIFY(!row.next());

    // The bound start finds its row exactly.
    for (const auto& [from, count] : {std::pair{whole, 1}, std::pair{whole.addSecs(1), 0}}) {
        // CallDate >= whole finds 1 row and CallDate >= whole + 1 s finds 0, so the value bound by
        // sqlDateTime matches the stored one exactly.
        QSqlQuery since(m_connection.database());
        since.prepare("SELECT count(*) FROM Calls WHERE CallDate>=?");
        since.addBindValue(sqlDateTime(m_connection.database(), from));
        QVERIFY(since.exec() && since.next());
        QCOMPARE(since.value(0).toInt(), count);
    }
}

// An outgoing call that connects and disconnects but is never answered keeps no end: CallEnd and
// CallDuration stay NULL, and Incoming and Answered are false.
void CallDatabaseTest::unansweredCallIsNeverCompleted()
{
    if (!openDatabase())
        return;
    CCall call(m_records);
    call.Outgoing = true;
    call.SaveCall();
    call.setIsConnected(true);
    call.SaveCall();
    call.setIsConnected(false);
    call.SaveCall();
    call.SaveCall();
    QVERIFY(!call.CallEnd.isValid());
    QSqlQuery row = query("SELECT CallEnd, CallDuration, Incoming, Answered FROM Calls");
    QVERIFY(row.next());
    QVERIFY(row.value(0).isNull() && row.value(1).isNull());
    QVERIFY(!row.value(2).toBool() && !row.value(3).toBool());
}

void CallDatabaseTest::textsAreCleanedAndCut()
{
    if (!openDatabase())
        return;
    // A character outside the Basic Multilingual Plane: 4 bytes in UTF-8 and 2 UTF-16 units in a
    // QString.
    const QString clef = QString::fromUtf8("\xF0\x9D\x84\x9E");
    QString longName;
    for (int i = 0; i < 100; ++i)
        longName += QString::fromUtf8("äö") + clef;
    CCall call(m_records);
    call.lDeviceID = -1;
    // A name of "0" is cleaned to empty, both in the call and in the row.
    call.CallerName = "0";
    call.CalledName = longName;
    call.SaveCall();
    QCOMPARE(call.CallerName, "");

    QSqlQuery row = query("SELECT CallerName, CalledName, CalledDevice FROM Calls");
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), "");
    // Cutting counts characters, not UTF-16 units: 255 characters are 85 whole repeats, which is
    // 340 units, so no surrogate pair is split.
    QCOMPARE(row.value(1).toString(), longName.left(85 * 4));
    QCOMPARE(row.value(1).toString().toUcs4().size(), 255);
    // Device -1 is stored as an empty device name.
    QCOMPARE(row.value(2).toString(), "");
}

// Column sizes are read once per opened connection: a call database opened anew, here one with
// narrower columns, cuts to its own sizes.
void CallDatabaseTest::reopenedDatabaseIsCutToItsOwnSizes()
{
    const QString longName(300, u'n');
    auto saveAndReadBack = [&] {
        CCall call(m_records);
        call.lDeviceID = -1;
        call.CalledName = longName;
        call.SaveCall();
        QSqlQuery row = query(QStringLiteral("SELECT CalledName FROM Calls WHERE CallID=%1").arg(call.DBCallID));
        return row.next() ? row.value(0).toString() : QString();
    };
    QString text;
    QVERIFY(OpenCallDatabase(m_connection, text));
    // The standard database cuts the 300 characters to 255.
    QCOMPARE(saveAndReadBack(), longName.left(255));

    const QString narrow = m_env->path("narrow.db");
    // The same Calls table, but CalledName is only varchar(10).
    testing::executeSql(narrow, "CREATE TABLE Calls (CallID integer, CallerID varchar(255), CallerName varchar(255), "
                                "CallerGUID varchar(255), CallerExtra varchar(255), CalledID varchar(255), CalledName varchar(10), "
                                "CalledGUID varchar(255), CalledExtra varchar(255), CalledDevice varchar(255), Answered boolean, "
                                "Incoming boolean, New boolean, CallDate timestamp, CallEnd timestamp, CallDuration real)");
    m_connection.Close();
    text = jet + narrow;
    QVERIFY(OpenCallDatabase(m_connection, text));
    // The reopened connection uses the new width, cutting to 10 characters.
    QCOMPARE(saveAndReadBack(), longName.left(10));
}

void CallDatabaseTest::loadCallReadsTheRowBack()
{
    if (!openDatabase())
        return;
    advance(1);
    CCall call(m_records);
    call.lDeviceID = 3;
    call.setCallerID("0301");
    call.setCalledID("99");
    call.CallerName = "Ann";
    call.CallerGUID = "g1";
    call.CallerExtra = "Acme";
    call.CalledName = "Office";
    call.CalledGUID = "g2";
    call.CalledExtra = "desk";
    // AnswerCall already writes the row; the later save after disconnecting completes it.
    call.AnswerCall();
    advance(20);
    call.setIsConnected(false);
    call.SaveCall();

    CCall loaded(m_records);
    QVERIFY(loaded.LoadCall(call.DBCallID));
    QCOMPARE(loaded.DBCallID, call.DBCallID);
    QCOMPARE(loaded.lDeviceID, 3);
    QCOMPARE((QStringList{loaded.CallerID(), loaded.CalledID(), loaded.CallerName, loaded.CallerGUID, loaded.CallerExtra,
                          loaded.CalledName, loaded.CalledGUID, loaded.CalledExtra}),
             (QStringList{"0301", "99", "Ann", "g1", "Acme", "Office", "g2", "desk"}));
    // Answered and the direction come back from the Answered and Incoming columns.
    QVERIFY(loaded.Answered());
    QVERIFY(!loaded.Outgoing);
    QCOMPARE(loaded.CallStart, call.CallStart);
    QCOMPARE(loaded.CallEnd, call.CallEnd);
    QVERIFY(loaded.isSaved());

    // A later save updates the same row.
    loaded.CallerName = "Ann Lee";
    // The loaded call is known as saved, so this updates row 1 instead of adding a second row.
    loaded.SaveCall();
    QSqlQuery rows = query("SELECT count(*), max(CallerName) FROM Calls");
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0).toInt(), 1);
    QCOMPARE(rows.value(1).toString(), "Ann Lee");

    // No row: false, nothing changed.
    CCall missing(m_records);
    missing.CallerName = "kept";
    missing.lDeviceID = 7;
    // Id 99 has no row: LoadCall returns false and leaves every field as it was, including the id
    // 0 and the unsaved state.
    QVERIFY(!missing.LoadCall(99));
    QCOMPARE(missing.CallerName, "kept");
    QCOMPARE(missing.lDeviceID, 7);
    QCOMPARE(missing.DBCallID, 0);
    QVERIFY(!missing.isSaved());

    // An empty device name reads back as no device.
    query(QStringLiteral("UPDATE Calls SET CalledDevice='' WHERE CallID=%1").arg(call.DBCallID));
    // The reverse of the save rule in textsAreCleanedAndCut: an empty device name loads as -1.
    QVERIFY(loaded.LoadCall(call.DBCallID));
    QCOMPARE(loaded.lDeviceID, -1);
}

void CallDatabaseTest::failedInsertIsRetried()
{
    if (!openDatabase())
        return;
    QFETCH(bool, postgres);
    // From here on any insert with CallerID 'refused' fails.
    query(refusingTrigger[postgres ? 1 : 0]);
    QSignalSpy refreshed(&m_historySignal, &CallHistorySignal::historyChanged);
    CCall call(m_records);
    call.setCallerID("refused");
    // The refused insert is reported in one message box carrying the database's error text. The
    // call keeps id 0, stays unsaved and sends no history refresh.
    call.SaveCall();
    QCOMPARE(m_env->boxes().requests.size(), 1);
    QVERIFY2(m_env->boxes().requests[0].text.contains("caller refused"), qPrintable(m_env->boxes().requests[0].text));
    QCOMPARE(call.DBCallID, 0);
    QVERIFY(!call.isSaved());
    QCOMPARE(refreshed.count(), 0);

    // The next save tries the insert again and gets id 1, so the failed try did not use up an id.
    call.setCallerID("0301");
    call.SaveCall();
    QCOMPARE(call.DBCallID, 1);
    QCOMPARE(refreshed.count(), 1);
    QSqlQuery row = query("SELECT CallerID FROM Calls WHERE CallID=1");
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toString(), "0301");
}

void CallDatabaseTest::heldBackSaveNamesItsRowFirst_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("meanwhile");
    // The ids the two calls end up with, first call first.
    QTest::addColumn<QList<qint32>>("ids"); // of the first call's row and the second's
    QTest::addColumn<bool>("firstKeepsItsName");
    QTest::newRow("saved in the order rung") << false << "" << QList<qint32>{1, 2} << true;
    QTest::newRow("saved the other way round") << false << "second saved first" << QList<qint32>{1, 2} << true;
    QTest::newRow("saved the other way round, PostgreSQL") << true << "second saved first" << QList<qint32>{1, 2} << true;
    // Another writer takes id 1, which was reserved for the first call, before its save is
    // written. The first call then gets 3, past the 2 reserved for the second, and the name its
    // clients got no longer matches.
    QTest::newRow("another writer took the first id") << false << "other writer" << QList<qint32>{3, 2} << false;
    QTest::newRow("insert refused, then tried again") << false << "refused" << QList<qint32>{1, 2} << true;
    // Rows 1 and 41 exist before the reopen, so the reopened database reserves from 42.
    QTest::newRow("database opened anew") << false << "reopened" << QList<qint32>{42, 43} << true;
}

// A ring's saves are held back until its clients have it, yet its first push names the row it
// gets: the id is reserved without reading the table, and the row has it and the start named.
void CallDatabaseTest::heldBackSaveNamesItsRowFirst()
{
    if (!openDatabase())
        return;
    QFETCH(bool, postgres);
    QFETCH(QString, meanwhile);
    QFETCH(QList<qint32>, ids);
    QFETCH(bool, firstKeepsItsName);
    // Called again after the reopen, so the new connection is prepared as the first one was.
    prepareCallRows(m_records);
    if (meanwhile == "reopened") {
        for (int id : {1, 41})
            query(QStringLiteral("INSERT INTO Calls (CallID) VALUES (%1)").arg(id));
        m_connection.Close();
        QString text = m_connection.ConnectionString();
        QVERIFY(OpenCallDatabase(m_connection, text));
        prepareCallRows(m_records);
    }
    if (meanwhile == "refused")
        query(refusingTrigger[postgres ? 1 : 0]);

    CCall first(m_records);
    CCall second(m_records);
    first.setCallerID(meanwhile == "refused" ? "refused" : "0301");
    second.setCallerID("0302");
    // While a SaveDeferral lives, SaveCall holds the write back; resetting the deferral writes it.
    auto firstSave = std::make_unique<CCall::SaveDeferral>(first);
    first.SaveCall();
    advance(1);
    auto secondSave = std::make_unique<CCall::SaveDeferral>(second);
    second.SaveCall();
    // The identities clients would be given, taken before any row is written.
    const QStringList named{clientCallIdentity(first), clientCallIdentity(second)};
    if (meanwhile == "other writer")
        query("INSERT INTO Calls (CallID, CallerID) VALUES (1, 'other')");
    // The writes happen 2 s after the second call's start, so a row dated at write time would not
    // match its identity.
    advance(2);
    if (meanwhile == "second saved first")
        secondSave.reset();
    firstSave.reset();
    secondSave.reset();
    // The refused insert shows one box, and the call keeps the name it was given. Saved again with
    // an accepted number 5 s later, it still gets id 1 and that name.
    if (meanwhile == "refused") {
        QCOMPARE(m_env->boxes().requests.size(), 1);
        QVERIFY(!first.isSaved());
        QCOMPARE(clientCallIdentity(first), named[0]);
        first.setCallerID("0301");
        advance(5);
        first.SaveCall();
    } else {
        QVERIFY(m_env->boxes().requests.isEmpty());
    }

    QCOMPARE((QList<qint32>{first.DBCallID, second.DBCallID}), ids);
    QCOMPARE(clientCallIdentity(first) == named[0], firstKeepsItsName);
    QCOMPARE(clientCallIdentity(second), named[1]);
    // Each row's id and stored CallDate rebuild its identity, so the row carries the start given
    // at reservation time, not the time it was written.
    for (const CCall* call : {&first, &second}) {
        QSqlQuery row = query(QStringLiteral("SELECT CallDate, CallerID FROM Calls WHERE CallID=%1").arg(call->DBCallID));
        QVERIFY(row.next());
        QCOMPARE(wire::callIdentity(call->DBCallID, dateTimeFromSql(row.value(0))), clientCallIdentity(*call));
        QCOMPARE(row.value(1).toString(), call->CallerID());
    }
}

void CallDatabaseTest::historyOffWritesNothing()
{
    QString text;
    QVERIFY(OpenCallDatabase(m_connection, text));
    QSignalSpy refreshed(&m_historySignal, &CallHistorySignal::historyChanged);
    // With history off, a new call gets no row and keeps id 0, yet the history signal still fires
    // once.
    m_records.addsToHistory = false;
    CCall call(m_records);
    call.SaveCall();
    QCOMPARE(call.DBCallID, 0);
    QCOMPARE(refreshed.count(), 1);
    QSqlQuery rows = query("SELECT count(*) FROM Calls");
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0).toInt(), 0);
}

// The option decides whether calls are added; an edit of a stored row is written either way,
// and a row read back never gets an end of its own.
void CallDatabaseTest::loadedRowIsUpdatedWithHistoryOff()
{
    if (!openDatabase())
        return;
    // This call is answered and never ended, so its row stays open; the check below sees its empty
    // CallEnd as the "|" prefix.
    CCall running(m_records);
    running.AnswerCall();
    CCall ended(m_records);
    ended.AnswerCall();
    advance(75);
    ended.setIsConnected(false);
    ended.SaveCall();
    const QString ends = "SELECT CallEnd, CallDuration FROM Calls ORDER BY CallID";
    QStringList before;
    for (QSqlQuery row = query(ends); row.next();)
        before << row.value(0).toString() + "|" + row.value(1).toString();
    QCOMPARE(before.size(), 2);
    QVERIFY(before[0].startsWith("|"));

    // Turned off only after both rows exist. The edits 600 s later still update both rows with two
    // refreshes and no box, and neither row's end or duration changes.
    m_records.addsToHistory = false;
    advance(600);
    QSignalSpy refreshed(&m_historySignal, &CallHistorySignal::historyChanged);
    for (qint32 id : {running.DBCallID, ended.DBCallID}) {
        CCall loaded(m_records);
        QVERIFY(loaded.LoadCall(id));
        loaded.setCallerID("0302");
        loaded.SaveCall();
    }
    QCOMPARE(refreshed.count(), 2);
    QVERIFY(m_env->boxes().requests.isEmpty());
    QSqlQuery numbers = query("SELECT count(*) FROM Calls WHERE CallerID='0302'");
    QVERIFY(numbers.next());
    QCOMPARE(numbers.value(0).toInt(), 2);
    QStringList after;
    for (QSqlQuery row = query(ends); row.next();)
        after << row.value(0).toString() + "|" + row.value(1).toString();
    QCOMPARE(after, before);
}

void CallDatabaseTest::savedRowMissingWritesNothing()
{
    QString text;
    QVERIFY(OpenCallDatabase(m_connection, text));
    // With logging on, the missing row is written to the log file checked at the end.
    component().logMode = true;
    CCall call(m_records);
    call.SaveCall();
    // The row is deleted behind the call's back. The next save neither adds it again nor refreshes
    // history nor shows a box, and the call still counts as saved.
    query("DELETE FROM Calls");
    QSignalSpy refreshed(&m_historySignal, &CallHistorySignal::historyChanged);
    call.CallerName = "late";
    call.SaveCall();
    QVERIFY(call.isSaved());
    QCOMPARE(refreshed.count(), 0);
    QVERIFY(m_env->boxes().requests.isEmpty());
    QSqlQuery rows = query("SELECT count(*) FROM Calls");
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0).toInt(), 0);
    QFile log(GetLogfilename());
    QVERIFY(log.open(QIODevice::ReadOnly));
    QVERIFY(log.readAll().contains("Saved call not found: 1"));
}

void CallDatabaseTest::standardDatabaseIsCreatedOnce()
{
    QString text;
    QVERIFY(OpenCallDatabase(m_connection, text));
    // An empty text is filled in with the standard connection, whose file is data/data.db under
    // the environment.
    QCOMPARE(text, standardCallsConnection());
    QVERIFY(text.startsWith(jet + m_env->path("data/data.db;")));
    // The created file gives the group and others no read or write rights.
    QCOMPARE(QFile::permissions(standardCallDatabaseFile())
                 & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
    CCall call(m_records);
    call.SaveCall();
    // Opening the standard database again keeps the row saved before, so it is created only once.
    QVERIFY(OpenCallDatabase(m_connection, text));
    QSqlQuery rows = query("SELECT count(*) FROM Calls");
    QVERIFY(rows.next());
    QCOMPARE(rows.value(0).toInt(), 1);
    QVERIFY(m_env->boxes().requests.isEmpty());
    // The system database sits next to it as data/kssystem.db.
    QVERIFY(systemDatabaseConnection().startsWith(jet + m_env->path("data/kssystem.db;")));
}

// A configured file that is gone stays gone: reported once, nothing created there; an empty
// text means the stored setting.
void CallDatabaseTest::configuredDatabaseIsNeverCreated()
{
    const QString configured = jet + m_env->path("data/elsewhere.db");
    // A stored setting naming a file that does not exist.
    SaveUserSetting("Options", "CallsConnection", configured);
    QString text;
    // The empty text is replaced by the setting. The open fails with one box, creates neither the
    // configured file nor the standard one, and leaves the connection closed.
    QVERIFY(!OpenCallDatabase(m_connection, text));
    QCOMPARE(text, configured);
    QCOMPARE(m_env->boxes().requests.size(), 1);
    QVERIFY(!QFile::exists(m_env->path("data/elsewhere.db")));
    QVERIFY(!QFile::exists(standardCallDatabaseFile()));
    QCOMPARE(m_connection.State(), DatabaseConnection::adStateClosed);
}

void CallDatabaseTest::refusedDatabases_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("table");
    // A Calls table lacking only CallDuration; the second row has no Calls table at all.
    const QString withoutDuration = "CREATE TABLE Calls (CallID integer, CallerID varchar(255), CallerName varchar(255), "
                                    "CallerGUID varchar(255), CallerExtra varchar(255), CalledID varchar(255), CalledName varchar(255), "
                                    "CalledGUID varchar(255), CalledExtra varchar(255), CalledDevice varchar(255), Answered boolean, "
                                    "Incoming boolean, New boolean, CallDate timestamp, CallEnd timestamp)";
    QTest::newRow("sqlite without CallDuration") << false << withoutDuration;
    QTest::newRow("sqlite without Calls") << false << "CREATE TABLE Other (a integer)";
    QTest::newRow("postgresql without CallDuration") << true << withoutDuration;
}

void CallDatabaseTest::refusedDatabases()
{
    QFETCH(bool, postgres);
    QFETCH(QString, table);
    QString text;
    if (postgres) {
        if (!testing::postgresAvailable())
            QSKIP("no test PostgreSQL server (scripts/test starts one)");
        m_schema = std::make_unique<testing::PostgresSchema>();
        QCOMPARE(m_schema->exec(table), QString());
        text = m_schema->uri();
    } else {
        const QString file = m_env->path("old.db");
        testing::executeSql(file, table);
        // The password is there only to check that it stays out of the report.
        text = jet + file + ";Jet OLEDB:Database Password=Sekr1t";
    }
    QVERIFY(!OpenCallDatabase(m_connection, text));
    QCOMPARE(m_connection.State(), DatabaseConnection::adStateClosed);
    // A refused table gives exactly one box and a closed connection.
    QCOMPARE(m_env->boxes().requests.size(), 1);
    const QString report = m_env->boxes().requests[0].text;
    QVERIFY(!report.contains("Sekr1t"));
    // The PostgreSQL password is checked only on PostgreSQL rows; on the others the condition is
    // true anyway.
    QVERIFY(!report.contains(qEnvironmentVariable("KESTRIN_TEST_PGPASSWORD")) || !postgres);
    // A refused database does not make the standard file get created instead.
    QVERIFY(!QFile::exists(standardCallDatabaseFile()));
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(CallDatabaseTest)
#include "tst_calldatabase.moc"
