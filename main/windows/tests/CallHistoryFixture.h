/*
 * Builds a call database for the history tests, over SQLite or a PostgreSQL schema, fills it with
 * calls and reads it back. HistoryDatabase fixes the engine's clock at construction and clears it
 * at destruction, so every run sees the same "today". It owns the environment, the optional schema
 * and the connection; ready() is true only when the open worked and no message box was asked for.
 * StoredCall is one row as add() binds it, and tenCalls() spreads ten such rows over three days
 * counted back from the fixed clock. addMany() lets the database generate large tables in one
 * statement.
 */
#pragma once

// A call database for the history tests: SQLite (the standard file of a private test world) or
// the test PostgreSQL server, with calls added by the test.

#include "main/engine/CallDatabase.h"

#include "common/Log.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/SqlValues.h"
#include "platform/database/testsupport/TestDatabases.h"

#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace kestrin::testing {

// One stored call as a test writes it.
struct StoredCall {
    // Defaults describe an incoming, unanswered call with no end; an invalid end makes add() write
    // CallEnd and CallDuration as NULL.
    StoredCall(qint32 id, const QDateTime& date, const QString& callerId, const QString& callerName = {},
               const QString& calledId = {}, const QString& calledName = {}, bool incoming = true, bool answered = false,
               const QDateTime& end = {}, const QString& callerExtra = {}, const QString& calledExtra = {})
        : id(id), date(date), callerId(callerId), callerName(callerName), calledId(calledId), calledName(calledName)
        , incoming(incoming), answered(answered), end(end), callerExtra(callerExtra), calledExtra(calledExtra)
    {
    }

    // Written as CallID exactly as given; add() does not pick an id.
    qint32 id;
    QDateTime date;
    QString callerId;
    QString callerName;
    QString calledId;
    QString calledName;
    // Stored through sqlBool, so the value takes the form each driver expects.
    bool incoming;
    bool answered;
    // Invalid means the call never ended; add() then leaves the duration NULL as well.
    QDateTime end;
    QString callerExtra;
    QString calledExtra;
};

// Member order matters: m_env is built first and destroyed last, so the connection and the schema
// go while the test environment still stands.
class HistoryDatabase {
public:
    // The clock stands at now; today's calls are those of now's day.
    explicit HistoryDatabase(bool postgres = false, const QDateTime& now = QDateTime(QDate(2024, 5, 10), QTime(15, 0)))
        : m_now(now)
    {
        // The clock reads m_now through this, so the destructor must clear it before the object is
        // gone.
        setClock([this] { return m_now; });
        QString text;
        // Without a reachable server the constructor returns early with m_ready still false, and
        // the test can skip.
        if (postgres) {
            if (!postgresAvailable())
                return;
            m_schema = std::make_unique<PostgresSchema>();
            // Any non-empty text from exec counts as a failed table creation and leaves ready()
            // false.
            if (!m_schema->exec(QString::fromLatin1(postgresCallsTable())).isEmpty())
                return;
            // Only the PostgreSQL path fills text; left empty, OpenCallDatabase takes the SQLite
            // file of the environment.
            text = m_schema->uri();
        }
        // Both must hold: an open that succeeded and no message box raised while opening.
        m_ready = OpenCallDatabase(m_connection, text) && m_env.boxes().requests.isEmpty();
    }
    ~HistoryDatabase()
    {
        // Closed before the clock is cleared and before the schema and environment members are
        // destroyed.
        m_connection.Close();
        setClock(nullptr);
    }

    bool ready() const { return m_ready; }
    DatabaseConnection& connection() { return m_connection; }
    QSqlDatabase db() const { return m_connection.database(); }
    TestEnvironment& env() { return m_env; }
    QDateTime now() const { return m_now; }

    // Binds all thirteen values positionally in the column order of the statement; New is always
    // written true.
    void add(const StoredCall& call)
    {
        QSqlQuery insert(db());
        insert.prepare("INSERT INTO Calls (CallID, CallDate, CallerID, CallerName, CalledID, CalledName, Incoming, "
                       "Answered, CallEnd, CallDuration, CallerExtra, CalledExtra, New) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
        insert.addBindValue(call.id);
        // sqlDateTime gets the database so the stored form follows the driver in use.
        insert.addBindValue(sqlDateTime(db(), call.date));
        insert.addBindValue(call.callerId);
        insert.addBindValue(call.callerName);
        insert.addBindValue(call.calledId);
        insert.addBindValue(call.calledName);
        insert.addBindValue(sqlBool(call.incoming));
        insert.addBindValue(sqlBool(call.answered));
        insert.addBindValue(sqlDateTime(db(), call.end));
        // A call with no end gets a null double, so CallDuration is NULL of the right type rather
        // than zero.
        insert.addBindValue(call.end.isValid() ? QVariant(durationInDays(call.date, call.end)) : QVariant(QMetaType::fromType<double>()));
        insert.addBindValue(call.callerExtra);
        insert.addBindValue(call.calledExtra);
        insert.addBindValue(sqlBool(true));
        // A failed insert fails the running test with the driver's error and returns from add.
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }

    // count calls, one every five minutes from 2023-06-01 on (about a year of days), ids 1 … count.
    void addMany(int count)
    {
        // The driver name chooses the SQL dialect for both the date arithmetic and the number
        // generator.
        const bool sqlite = db().driverName() == "QSQLITE";
        // Call i starts i * 300 seconds after the fixed start: i = 12 gives 3600 seconds, one hour
        // in.
        const QString date = sqlite ? "datetime('2023-06-01 00:00:00', '+' || (i * 300) || ' seconds')"
                                    : "TIMESTAMP '2023-06-01 00:00:00' + i * INTERVAL '300 seconds'";
        // SQLite counts 1 … count with a recursive query; PostgreSQL uses generate_series; the
        // single placeholder is count in both.
        const QString numbers = sqlite ? "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                       : "WITH n(i) AS (SELECT generate_series(1, ?)) ";
        QSqlQuery insert(db());
        // Each row takes its number from i: i = 7 gives caller id 03017, name "Caller 7", called
        // id 100.
        insert.prepare("INSERT INTO Calls (CallID, CallDate, CallerID, CallerName, CalledID, Incoming, Answered, New) "
                       + numbers + "SELECT i, " + date + ", '0301' || i, 'Caller ' || i, '100', "
                       + (sqlite ? "1, i % 2, 1" : "true, i % 2 = 0, true") + " FROM n");
        insert.addBindValue(count);
        QVERIFY2(insert.exec(), qPrintable(insert.lastError().text()));
    }

    // The stored call ids, ascending.
    QList<qint32> storedIds()
    {
        // Errors are not checked: a failed query gives an empty list.
        QList<qint32> ids;
        QSqlQuery query(db());
        query.exec("SELECT CallID FROM Calls ORDER BY CallID");
        while (query.next())
            ids.append(query.value(0).toInt());
        return ids;
    }

    // Values bind positionally, in list order, to the statement's placeholders.
    void exec(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery query(db());
        query.prepare(statement);
        for (const QVariant& value : values)
            query.addBindValue(value);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }

private:
    TestEnvironment m_env;
    // Stays null for SQLite; only the PostgreSQL path creates a schema.
    std::unique_ptr<PostgresSchema> m_schema;
    DatabaseConnection m_connection;
    QDateTime m_now;
    bool m_ready = false;
};

// Ten calls over three days (two days ago, yesterday, today), ids 1 … 10, newest last.
inline QList<StoredCall> tenCalls(const QDateTime& now)
{
    // All three days are counted from now's date, so the spread moves with the clock given to
    // HistoryDatabase.
    const QDate today = now.date();
    // Whole hours only: at(1, 8) is yesterday at 08:00.
    auto at = [&](int daysBack, int hour) { return QDateTime(today.addDays(-daysBack), QTime(hour, 0)); };
    // Names carry a quote, a percent sign, an underscore and a lower-case O'Brien; call 7 has
    // neither number nor name, and calls without an end get no duration.
    return {
        {1, at(2, 9), "0301234", "Anna", "100", "Office", true, true, at(2, 9).addSecs(75)},
        {2, at(2, 11), "0309999", "O'Brien", "100", "Office", true, false},
        {3, at(2, 14), "0312", "50% off", "200", "Desk", false, true, at(2, 14).addSecs(3600)},
        {4, at(1, 8), "0455", "500 off", "100", "Office", true, false, at(1, 8).addSecs(20)},
        {5, at(1, 10), "0466", "a_b", "100", "Office", true, true, at(1, 10).addSecs(5), "likes tea"},
        {6, at(1, 12), "0477", "axb", "200", "Desk", false, false},
        {7, at(1, 16), "", "", "100", "Office", true, false},
        {8, at(0, 7), "0312345", "Berta", "100", "Office", true, true, at(0, 7).addSecs(130)},
        {9, at(0, 9), "0488", "Carl", "200", "Desk", true, false, {}, "", "note 12"},
        {10, at(0, 12), "0499", "o'brien jr", "100", "Office", false, true, at(0, 12).addSecs(61)},
    };
}

} // namespace kestrin::testing
