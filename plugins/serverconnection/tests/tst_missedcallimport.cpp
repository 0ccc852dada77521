/*
 * Tests MissedCallImport, which takes the server's list of old-call records decoded from a wire
 * field and stores each call the Calls table lacks. Each new call is handed to the host as
 * incoming or outgoing while the host's reverse lookup is turned off and, afterwards, back on. The
 * replay table seeds rows held before; a held row can be a live call or an unidentified one passed
 * to run, or it keeps an identity in the server-call column. The tests then compare every stored
 * row, the handled calls, the number of switch changes and the log. Further tests cover a broken
 * record, id numbering, calls already stored, a switch that was off and repeated runs on each kind
 * of calls database.
 */
#include "ServerConnectionFixture.h"

#include "plugins/serverconnection/MissedCallImport.h"
#include "plugins/serverconnection/ServerCallColumn.h"

#include "common/Paths.h"
#include "common/Settings.h"
#include "common/wire/WireRecords.h"
#include "platform/database/testsupport/TestDatabases.h"

#include "platform/database/SqlValues.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace kestrin;
using namespace kestrin::testing;

namespace {

using Record = QStringList;

// An old-call record of the given number of sub-fields, from the thirteen below.
Record record(int size, const QString& callerId = "0301234", const QString& callDate = "20070315143005",
              const QString& callEnd = "20070315143105", const QString& incoming = "1")
{
    // By position: start, end, called device, caller id, name and GUID, called id, name and GUID,
    // incoming, answered, caller extra and called extra; mid keeps the first size of them.
    return Record{callDate, callEnd, "Server (1001)", callerId, "Anna", "{g1}", "5551", "Desk", "{g2}", incoming, "1",
                  "caller extra", "called extra"}
        .mid(0, size);
}

// The record as a server that tells which of its calls it is sends it.
Record identified(Record r, const QString& identity)
{
    // Pads with empty strings to thirteen fields and appends the identity as field fourteen, so
    // the extras of a short record become "" rather than NULL.
    while (r.size() < 13)
        r << QString();
    return r << identity;
}

QByteArray field(const QList<Record>& records)
{
    wire::RecordList list;
    for (const Record& r : records)
        list.append(r);
    return list.bytes();
}

// Marks SQL NULL apart from an empty string in the compared rows.
const QString Null = QStringLiteral("<null>");

QStringList storedRows(const QSqlDatabase& db)
{
    QStringList rows;
    QSqlQuery query(db);
    query.exec("SELECT CallID, CallDate, CallEnd, CallDuration, CalledDevice, Incoming, Answered, CallerID, CallerName,"
               " CallerGUID, CallerExtra, CalledID, CalledName, CalledGUID, CalledExtra, New FROM Calls ORDER BY CallID");
    while (query.next()) {
        QStringList values;
        // Sixteen values, one per column of the SELECT, joined with '|'.
        for (int i = 0; i < 16; ++i)
            values << (query.value(i).isNull() ? Null : query.value(i).toString());
        rows << values.join(u'|');
    }
    return rows;
}

// The row an eleven-field record yields as call 1: its extras are NULL because eleven fields carry
// none, New is 1 and %1 takes the duration.
const QString Row11 = "1|2007-03-15 14:30:05|2007-03-15 14:31:05|%1|Server (1001)|1|1|0301234|Anna|{g1}|<null>|5551|Desk|{g2}|<null>|1";

} // namespace

class TestMissedCallImport : public QObject {
    Q_OBJECT
private slots:
    void replay_data();
    void replay();
    void brokenRecordIsSkippedAndTheSwitchComesBack();
    void idsFollowTheLargestStoredOne();
    void callsStoredBeforeAreSkipped();
    void switchThatWasOffStaysUntouched();
    void everyCallsDatabaseHoldsEachCallOnce_data();
    void everyCallsDatabaseHoldsEachCallOnce();
};

void TestMissedCallImport::replay_data()
{
    QTest::addColumn<QByteArray>("field");
    // Rows there before, ids from 1: "start|end|answered", then optionally "|how" ("live": a
    // call the server told of before the list; "open": a call taken live whose identity never
    // came), "|identity" (the server's identity it holds), "|caller" (0301234 when not given),
    // for "open", "|the caller as the server told it" (the caller when not given), and
    // "|called device" (the plug-in's, Kestrin Server, when not given).
    QTest::addColumn<QStringList>("held");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QStringList>("handled");
    QTest::addColumn<int>("switchChanges");

    // The duration is kept as a fraction of a day: 14:30:05 to 14:31:05 is 60 / 86400. It is
    // turned into text through QVariant, as storedRows does.
    const QString duration = QVariant(60.0 / 86400.0).toString();
    const QString row11 = Row11.arg(duration);
    // An empty field stores nothing and never touches the switch (0 changes).
    QTest::newRow("empty field") << QByteArray() << QStringList() << QStringList() << QStringList() << 0;
    // Raw joined text, not an encoded list: nothing is imported and the switch is left alone.
    QTest::newRow("record without its end")
        << record(13).join(u'|').toUtf8() << QStringList() << QStringList() << QStringList() << 0;
    // Ten fields are too few to store, yet the import still turns the switch off and on (2
    // changes).
    QTest::newRow("10 sub-fields") << field({record(10)}) << QStringList() << QStringList() << QStringList() << 2;
    QTest::newRow("11 sub-fields") << field({record(11)}) << QStringList() << QStringList{row11}
                                   << QStringList{"in 0301234 1 lookup 0"} << 2;
    QTest::newRow("12 sub-fields") << field({record(12)}) << QStringList()
                                   << QStringList{QString(row11).replace("{g1}|<null>", "{g1}|caller extra")}
                                   << QStringList{"in 0301234 1 lookup 0"} << 2;
    QTest::newRow("13 sub-fields")
        << field({record(13)}) << QStringList()
        << QStringList{QString(row11).replace("{g1}|<null>", "{g1}|caller extra").replace("{g2}|<null>", "{g2}|called extra")}
        << QStringList{"in 0301234 1 lookup 0"} << 2;
    // An empty or "0" end leaves CallEnd and the duration NULL. The first replace gives
    // "2007-03-15 <null>", which the second turns into "<null>".
    for (const QString& end : {QString(), QStringLiteral("0")}) {
        QTest::addRow("call end \"%s\"", qPrintable(end))
            << field({record(11, "0301234", "20070315143005", end)}) << QStringList()
            << QStringList{QString(row11).replace("14:31:05|" + duration, "<null>|<null>").replace("2007-03-15 <null>", "<null>")}
            << QStringList{"in 0301234 1 lookup 0"} << 2;
    }
    // Incoming "0" stores Incoming 0 and goes through OutgoingCallHandling.
    QTest::newRow("outgoing stays outgoing")
        << field({record(11, "5551", "20070315143005", "20070315143105", "0")}) << QStringList()
        << QStringList{QString(row11).replace("|1|1|0301234|", "|0|1|5551|")} << QStringList{"out 5551 1 lookup 0"} << 2;
    // A record sent twice in one list is stored once.
    QTest::newRow("the same record twice")
        << field({record(11), record(11)}) << QStringList() << QStringList{row11} << QStringList{"in 0301234 1 lookup 0"}
        << 2;

    // Held here with this installation's clock: a call answered live whose end was missed, or
    // one that rang while the link was down, gets what the server knows. Its start stays.
    const auto heldRow = [](const QString& start, const QString& end, const QString& duration, bool answered) {
        return QString("1|2007-03-15 %1|%2|%3|Kestrin Server|1|%4|0301234|<null>|<null>|<null>|5551|<null>|<null>|<null>|1")
            .arg(start, end.isEmpty() ? "<null>" : "2007-03-15 " + end, duration, answered ? "1" : "0");
    };
    // A held row 3 s before the server's start is taken as the same call: it gains the server's
    // end and duration, keeps its own start and is not handled again.
    QTest::newRow("held 3 s behind, answered: the server's end")
        << field({record(11)}) << QStringList{"14:30:02||1"} << QStringList{heldRow("14:30:02", "14:31:05", duration, true)}
        << QStringList() << 2;
    // Unanswered here but known to the server, so the held row becomes answered.
    QTest::newRow("held 3 s ahead, rang while away: answered, the server's end")
        << field({record(11)}) << QStringList{"14:30:08||0"} << QStringList{heldRow("14:30:08", "14:31:05", duration, true)}
        << QStringList() << 2;
    // An end of its own stays, with the 0.5 duration replay() inserts for any held row that has an
    // end.
    QTest::newRow("held with an end of its own")
        << field({record(11)}) << QStringList{"14:30:05|14:30:35|1"}
        << QStringList{heldRow("14:30:05", "14:30:35", "0.5", true)} << QStringList() << 2;
    // Eleven seconds apart is not matched: the held row is untouched and the record becomes row 2.
    QTest::newRow("held 11 s before: another call")
        << field({record(11)}) << QStringList{"14:29:54||0"}
        << QStringList{heldRow("14:29:54", "", "<null>", false), QString(row11).replace(0, 1, "2")}
        << QStringList{"in 0301234 2 lookup 0"} << 2;
    // Told of live before the list, at this installation's time: the call's row from then on,
    // with the server's start; the caller's earlier call is one of its own.
    QTest::newRow("live call: the server's start")
        << field({record(11, "0301234", "20070315140000", ""), record(11)}) << QStringList{"14:30:40||0|live"}
        << QStringList{heldRow("14:30:05", "14:31:05", duration, true),
                       QString(row11).replace(0, 1, "2").replace("14:30:05|2007-03-15 14:31:05|" + duration,
                                                                 "14:00:00|<null>|<null>")}
        << QStringList{"in 0301234 2 lookup 0"} << 2;

    // A server that tells which call a record is: the row of that call takes the server's start,
    // answer and end, whatever this installation's clock or caller rule made of it; no other row
    // is taken for it.
    const auto seconds = [](int count) { return QVariant(count / 86400.0).toString(); };
    // One caller on two lines: each live row takes its own record's start, answer and end, told
    // apart by the identity.
    QTest::newRow("one caller on two lines, both told before the list")
        << field({identified(record(11, "0301234", "20070315092348", "20070315092357"), "11/20070315092348"),
                  identified(Record{"20070315092350", "", "Server (1001)", "0301234", "Anna", "{g1}", "5552", "Desk",
                                    "{g2}", "1", "0"},
                             "12/20070315092350")})
        << QStringList{"09:23:49||1|live|11/20070315092348", "09:23:51||0|live|12/20070315092350"}
        << QStringList{heldRow("09:23:48", "09:23:57", seconds(9), true),
                       heldRow("09:23:50", "", "<null>", false).replace(0, 1, "2")}
        << QStringList() << 2;
    // Matched by identity although held 12 s after the server's start.
    QTest::newRow("held by its identity, joined 12 s into the call")
        << field({identified(record(11, "0301234", "20070315092348", "20070315092407"), "21/20070315092348")})
        << QStringList{"09:24:00||1||21/20070315092348"} << QStringList{heldRow("09:23:48", "09:24:07", seconds(19), true)}
        << QStringList() << 2;
    // Unlike a match by time, a match by identity replaces the row's own end 14:30:08 with the
    // server's 14:31:05.
    QTest::newRow("held by its identity with the end of its quit: the server's end")
        << field({identified(record(11), "31/20070315143005")}) << QStringList{"14:30:05|14:30:08|1||31/20070315143005"}
        << QStringList{heldRow("14:30:05", "14:31:05", duration, true)} << QStringList() << 2;
    QTest::newRow("withheld on this installation's line 4 s before: two calls")
        << field({identified(record(11, ""), "41/20070315143005")}) << QStringList{"14:30:01||0|||||Virtual Line 1"}
        << QStringList{heldRow("14:30:01", "", "<null>", false).replace("|0301234|", "||").replace("Kestrin Server", "Virtual Line 1"),
                       QString(row11).replace(0, 1, "2").replace("|0301234|", "||").replace("|<null>|", "||")}
        << QStringList{"in  2 lookup 0"} << 2;
    // Matched by identity, the row keeps its own caller text K-0301234.
    QTest::newRow("held under this installation's caller rule")
        << field({identified(record(11), "51/20070315143005")}) << QStringList{"14:30:05||1||51/20070315143005|K-0301234"}
        << QStringList{heldRow("14:30:05", "14:31:05", duration, true).replace("|0301234|", "|K-0301234|")}
        << QStringList() << 2;
    // An unidentified live call like the record takes the server's start and end.
    QTest::newRow("taken live, its identity never came: the call like it")
        << field({identified(record(11), "61/20070315143005")}) << QStringList{"14:30:07||0|open"}
        << QStringList{heldRow("14:30:05", "14:31:05", duration, true)} << QStringList() << 2;
    // The caller the server told (0301234) is compared, while the row keeps K-0301234.
    QTest::newRow("taken live under this installation's caller rule, its identity never came")
        << field({identified(record(11), "62/20070315143005")}) << QStringList{"14:30:07||0|open||K-0301234|0301234"}
        << QStringList{heldRow("14:30:05", "14:31:05", duration, true).replace("|0301234|", "|K-0301234|")}
        << QStringList() << 2;
    // With no records, the identity's date still gives the start; there is no end and no switch
    // change.
    QTest::newRow("told before an empty list: the server's start")
        << QByteArray() << QStringList{"14:31:00||1|live|71/20070315143005"}
        << QStringList{heldRow("14:30:05", "", "<null>", true)} << QStringList() << 0;

    // A row that names no call (this installation stopped before the call's name came, or an
    // earlier version stored it) is the record's call when it is like it; it takes the name.
    const QString withheld = QString(row11).replace("|0301234|", "||").replace("{g1}|<null>", "{g1}|").replace("{g2}|<null>", "{g2}|");
    // Held without an identity 2 s after the start, the row takes both the server's start and end.
    QTest::newRow("held without its identity, stopped while it rang: the server's start and end")
        << field({identified(record(11), "81/20070315143005")}) << QStringList{"14:30:07||0"}
        << QStringList{heldRow("14:30:05", "14:31:05", duration, true)} << QStringList() << 2;
    QTest::newRow("held without its identity, with the end of its quit: the server's times")
        << field({identified(record(11), "82/20070315143005")}) << QStringList{"14:30:07|14:30:08|0"}
        << QStringList{heldRow("14:30:05", "14:31:05", duration, true)} << QStringList() << 2;
    // Two withheld calls in the same second are both stored, as rows 1 and 2.
    QTest::newRow("two withheld calls in one second on two lines: two calls")
        << field({identified(record(11, ""), "83/20070315143005"), identified(record(11, ""), "84/20070315143005")})
        << QStringList()
        << QStringList{withheld, QString(withheld).replace(0, 1, "2")}
        << QStringList{"in  1 lookup 0", "in  2 lookup 0"} << 2;
    // What a broken server names changes no other call's times.
    const QString identifiedRow = QString(row11).replace("{g1}|<null>", "{g1}|").replace("{g2}|<null>", "{g2}|");
    // The held row of the other direction is left as it was; the outgoing record gets its own row
    // 2.
    QTest::newRow("its identity held by a call of the other direction: a call of its own")
        << field({identified(record(11, "5551", "20070315143005", "20070315143105", "0"), "85/20070315143005")})
        << QStringList{"14:30:05||0||85/20070315143005"}
        << QStringList{heldRow("14:30:05", "", "<null>", false),
                       QString(identifiedRow).replace(0, 1, "2").replace("|1|1|0301234|", "|0|1|5551|")}
        << QStringList{"out 5551 2 lookup 0"} << 2;
    // A row hours earlier that holds the identity gains only the answer.
    QTest::newRow("its identity held by a call hours before: the answer only")
        << field({identified(record(11), "86/20070315143005")}) << QStringList{"10:30:05||0||86/20070315143005"}
        << QStringList{heldRow("10:30:05", "", "<null>", true)} << QStringList() << 2;
    // An identity date far from the held start is not used: the row keeps 14:31:00.
    QTest::newRow("told before an empty list, a start years away: its own start")
        << QByteArray() << QStringList{"14:31:00||1|live|72/19000101000000"}
        << QStringList{heldRow("14:31:00", "", "<null>", true)} << QStringList() << 0;
}

void TestMissedCallImport::replay()
{
    QFETCH(QByteArray, field);
    QFETCH(QStringList, held);
    QFETCH(QStringList, rows);
    QFETCH(QStringList, handled);
    QFETCH(int, switchChanges);
    TestEnvironment env;
    // The plug-in's name, matching the CalledDevice of the seeded rows.
    SaveUserSetting(serverconnection::pluginSection(), "Name", "Kestrin Server");
    FakeHost host;
    CallsDatabase calls(host);
    QVERIFY(host.database.isOpen());
    QList<serverconnection::MissedCallImport::LiveCall> liveCalls;
    QList<serverconnection::MissedCallImport::LiveCall> unidentified;
    // Held entry n becomes call row n. Its parts are start, end, answered, how, identity, caller,
    // server caller and device.
    for (qint32 row = 1; row <= held.size(); ++row) {
        const QStringList parts = held[row - 1].split('|');
        const QString caller = parts.value(5, "0301234");
        QSqlQuery insert(host.database);
        insert.prepare("INSERT INTO Calls (CallID, CallDate, CallEnd, CallDuration, CalledDevice, Incoming, Answered,"
                       " CallerID, CalledID) VALUES (?, ?, ?, ?, ?, 1, ?, ?, '5551')");
        insert.addBindValue(row);
        insert.addBindValue("2007-03-15 " + parts[0]);
        // A typed null QVariant stores SQL NULL for a missing end.
        insert.addBindValue(parts[1].isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant("2007-03-15 " + parts[1]));
        insert.addBindValue(parts[1].isEmpty() ? QVariant(QMetaType(QMetaType::Double)) : QVariant(0.5));
        insert.addBindValue(parts.value(7, "Kestrin Server"));
        insert.addBindValue(parts[2].toInt());
        insert.addBindValue(caller);
        QVERIFY(insert.exec());
        const QString identity = parts.value(4);
        // "live" rows go to run as live calls with their identity, and "open" rows as unidentified
        // calls with the server's caller. Every other row keeps its identity, even an empty one,
        // in the server-call column.
        if (parts.value(3) == "live")
            liveCalls.append({true, caller, row, identity});
        else if (parts.value(3) == "open")
            unidentified.append({true, parts.value(6, caller), row, {}});
        else
            serverconnection::ServerCallColumn(host.database).store(row, identity);
    }

    serverconnection::MissedCallImport(host).run(wire::decodeRecords(field), liveCalls, unidentified);
    QCOMPARE(storedRows(host.database), rows);
    QCOMPARE(host.handled, handled);
    QCOMPARE(host.reverseLookupChanges, switchChanges);
    // However many changes were made, the switch ends on.
    QCOMPARE(host.reverseLookup, 1);
    // One "Received old call" log line for each handled call.
    QCOMPARE(host.log.filter("] Received old call: on ").size(), handled.size());
    // Each call the server named is held by one row, which keeps its name.
    for (const QStringList& sent : wire::decodeRecords(field)) {
        // Records without an identity field are not checked here.
        if (sent.size() <= serverconnection::MissedCallImport::ServerCall)
            continue;
        QSqlQuery holders(host.database);
        QVERIFY(holders.exec(QString("SELECT COUNT(*) FROM Calls WHERE ServerCall = '%1'")
                                 .arg(sent[serverconnection::MissedCallImport::ServerCall])));
        QVERIFY(holders.next());
        QCOMPARE(holders.value(0).toInt(), 1);
    }
}

// The record with "no date" is skipped with one log line, and ids stay contiguous, so 333 gets 2.
void TestMissedCallImport::brokenRecordIsSkippedAndTheSwitchComesBack()
{
    TestEnvironment env;
    FakeHost host;
    CallsDatabase calls(host);
    serverconnection::MissedCallImport(host).run(wire::decodeRecords(
        field({record(11, "111"), record(11, "222", "no date"), record(11, "333", "20070316090000")})));
    QCOMPARE(host.handled, (QStringList{"in 111 1 lookup 0", "in 333 2 lookup 0"}));
    QCOMPARE(host.log.filter("Old call from Kestrin Server not imported").size(), 1);
    QCOMPARE(host.reverseLookup, 1);
}

void TestMissedCallImport::idsFollowTheLargestStoredOne()
{
    TestEnvironment env;
    FakeHost host;
    CallsDatabase calls(host);
    // With call 41 stored, the new ids are 42 and 43.
    QSqlQuery(host.database).exec("INSERT INTO Calls (CallID, CallerID) VALUES (41, 'old')");
    serverconnection::MissedCallImport(host).run(
        wire::decodeRecords(field({record(11, "111"), record(11, "222")})));
    QCOMPARE(host.handled, (QStringList{"in 111 42 lookup 0", "in 222 43 lookup 0"}));
    QVERIFY(host.log.contains("[42] Received old call: on " + QLocale::system().toString(
                                  QDateTime(QDate(2007, 3, 15), QTime(14, 30, 5)), QLocale::ShortFormat)
                              + ", 111 (Anna) called 5551 (Desk) (answered: yes)"));
}

// A call held here is one call whatever its called side: the row stored live names the line
// where the server's row has no called number. Calls new to this run are told apart by it.
void TestMissedCallImport::callsStoredBeforeAreSkipped()
{
    TestEnvironment env;
    FakeHost host;
    CallsDatabase calls(host);
    QSqlQuery insert(host.database);
    QVERIFY(insert.exec("INSERT INTO Calls (CallID, CallDate, CallerID, CalledID, CalledDevice, Incoming) VALUES"
                        " (1, '2007-03-15 14:30:05', '111', 'Virtual Line 1', 'Kestrin Server', 1),"
                        " (2, '2007-03-15 14:30:05', NULL, '5551', 'Kestrin Server', 1)"));
    Record toOtherNumber = record(11, "333");
    toOtherNumber[6] = "5552";
    // Held: 111 in, no number in. Not held: 111 out, 222 in, 111 in a second later, 333 in to
    // two numbers.
    serverconnection::MissedCallImport(host).run(wire::decodeRecords(
        field({record(11, "111"), record(11, ""), record(11, "111", "20070315143005", "0", "0"), record(11, "222"),
               record(11, "111", "20070315143006"), record(11, "333"), toOtherNumber, record(11, "333")})));
    QCOMPARE(host.handled, (QStringList{"out 5551 3 lookup 0", "in 222 4 lookup 0", "in 111 5 lookup 0",
                                        "in 333 6 lookup 0", "in 333 7 lookup 0"}));
}

void TestMissedCallImport::switchThatWasOffStaysUntouched()
{
    TestEnvironment env;
    FakeHost host;
    // With the switch already off it is never set, yet the call is still handled.
    host.reverseLookup = 0;
    CallsDatabase calls(host);
    serverconnection::MissedCallImport(host).run(wire::decodeRecords(field({record(11)})));
    QCOMPARE(host.handled, QStringList{"in 0301234 1 lookup 0"});
    QCOMPARE(host.reverseLookupChanges, 0);
}

void TestMissedCallImport::everyCallsDatabaseHoldsEachCallOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("keepsIdentities");
    QTest::newRow("SQLite") << "sqlite" << true;
    QTest::newRow("ODBC") << "odbc" << true;
    QTest::newRow("PostgreSQL") << "postgres" << true;
    // This role cannot add the server-call column, but each call must still be stored once.
    QTest::newRow("PostgreSQL, a role that may not alter Calls") << "postgres writer" << false;
}

// Each login replays the calls of the seconds before the last one handled here again: whatever
// the calls database, and whether or not it takes the column that keeps the server's names of
// calls, each call is one row, and a row this installation stored live before the call's name
// came (stopped while it rang) is that call's.
void TestMissedCallImport::everyCallsDatabaseHoldsEachCallOnce()
{
    QFETCH(QString, kind);
    QFETCH(bool, keepsIdentities);
    TestEnvironment env;
    std::unique_ptr<PostgresSchema> schema;
    if (kind.startsWith("postgres")) {
        if (!postgresAvailable())
            QSKIP("no test PostgreSQL server");
        schema = std::make_unique<PostgresSchema>();
        QCOMPARE(schema->exec(postgresCallsTable()), QString());
        QCOMPARE(schema->exec("GRANT USAGE ON SCHEMA " + schema->name() + " TO " + postgresWriter()), QString());
        QCOMPARE(schema->exec("GRANT SELECT, INSERT, UPDATE, DELETE ON Calls TO " + postgresWriter()), QString());
        // The writer row connects as the limited role, the others as the schema's owner.
        SaveUserSetting("Options", "CallsConnection", kind.endsWith("writer") ? schema->uri(postgresWriter()) : schema->uri());
    } else if (kind == "odbc") {
        const QString driver = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
        if (!QFile::exists(driver) || !QSqlDatabase::isDriverAvailable("QODBC"))
            QSKIP("SQLite ODBC driver not installed");
        QFile ini(env.path("odbcinst.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The driver file for ODBC; ODBCSYSINI points at the folder holding it.
        ini.write("[KestrinSQLite]\nDriver=" + driver.toUtf8() + "\n");
        ini.close();
        qputenv("ODBCSYSINI", env.root().toUtf8());
        {
            // The standard file's table, reached through ODBC.
            FakeHost maker;
            CallsDatabase made(maker);
            QVERIFY(maker.database.isOpen());
        }
        SaveUserSetting("Options", "CallsConnection",
                        "Driver={KestrinSQLite};Database=" + userDataFolder() + "data.db");
    }
    SaveUserSetting(serverconnection::pluginSection(), "Name", "Kestrin Server");
    FakeHost host;
    CallsDatabase calls(host);
    QVERIFY2(host.database.isOpen(), qPrintable(env.boxes().texts().join(" / ")));
    // Stored live, the client stopped while it rang: a row that names no call.
    QSqlQuery insert(host.database);
    // Stored live at 14:30:06, incoming and unanswered, with no identity.
    insert.prepare("INSERT INTO Calls (CallID, CallDate, CallerID, CalledID, CalledDevice, Incoming, Answered)"
                   " VALUES (1, ?, '0301111', '5551', 'Kestrin Server', ?, ?)");
    insert.addBindValue(sqlDateTime(host.database, QDateTime(QDate(2007, 3, 15), QTime(14, 30, 6))));
    insert.addBindValue(true);
    insert.addBindValue(false);
    QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    const Record first = identified(record(11, "0301111"), "1/20070315143005");
    const Record second = identified(record(11, "0302222", "20070315143010"), "2/20070315143010");
    const Record third = identified(record(11, "0303333", "20070315143020"), "3/20070315143020");
    // Three overlapping runs: first is sent twice, second three times and third twice.
    serverconnection::MissedCallImport(host).run(wire::decodeRecords(field({first, second})));
    serverconnection::MissedCallImport(host).run(wire::decodeRecords(field({first, second, third})));
    serverconnection::MissedCallImport(host).run(wire::decodeRecords(field({second, third})));
    QSqlQuery rows(host.database);
    QVERIFY(rows.exec("SELECT CallerID, CallDate, Answered FROM Calls ORDER BY CallID"));
    QStringList found;
    while (rows.next())
        found << rows.value(0).toString() + '|' + dateTimeFromSql(rows.value(1)).toString(Qt::ISODate) + '|'
                     + rows.value(2).toString();
    // Three rows only: the live row 1 became first's call and took its start 14:30:05, while
    // second and third were handled once, as 2 and 3.
    QCOMPARE(found.size(), 3);
    QVERIFY2(found[0].startsWith("0301111|2007-03-15T14:30:05|"), qPrintable(found[0]));
    // Whether the column could be added depends only on the database role.
    QCOMPARE(serverconnection::ServerCallColumn(host.database).available(), keepsIdentities);
    QCOMPARE(host.handled, (QStringList{"in 0302222 2 lookup 0", "in 0303333 3 lookup 0"}));
}

QTEST_MAIN(TestMissedCallImport)
#include "tst_missedcallimport.moc"
