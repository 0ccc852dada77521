#include "platform/database/DatabaseConnection.h"
#include "platform/database/SqlExpressions.h"
#include "platform/database/SqlValues.h"
#include "platform/database/testsupport/TestDatabases.h"

#include "common/testsupport/TestEnvironment.h"

#include <QFile>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace kestrin;

namespace {

const QStringList Texts{"O'Brien", "50% off", "500 off", "a_b", "axb", "C:\\temp", "C:temp", "Müller", "MIXED case", ""};

// Opens a fresh table t (id, txt, at) on SQLite or on the test PostgreSQL server, or skips.
class Fixture {
public:
    explicit Fixture(bool postgres, testing::TestEnvironment& env)
    {
        const QString table = "CREATE TABLE t (id integer, txt varchar(40), at %1)";
        if (postgres) {
            if (!testing::postgresAvailable())
                return;
            m_schema = std::make_unique<testing::PostgresSchema>();
            if (!m_schema->exec(table.arg("timestamp(0)")).isEmpty())
                return;
            m_connection.Open(m_schema->uri());
        } else {
            static int files = 0;
            const QString file = env.path(QString("t%1.db").arg(++files));
            QFile(file).open(QIODevice::WriteOnly); // the connection opens existing files only
            m_connection.Open("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file);
            QSqlQuery(m_connection.database()).exec(table.arg("DATETIME"));
        }
        m_ready = true;
    }

    bool ready() const { return m_ready; }
    QSqlDatabase db() const { return m_connection.database(); }

    void insert(int id, const QString& text, const QDateTime& at)
    {
        QSqlQuery query(db());
        query.prepare("INSERT INTO t (id, txt, at) VALUES (?, ?, ?)");
        query.addBindValue(id);
        query.addBindValue(text);
        query.addBindValue(sqlDateTime(db(), at));
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }

    // The ids the query gives, in order; the error text instead when it fails.
    QStringList column(const QString& statement, const QVariantList& values = {})
    {
        QSqlQuery query(db());
        query.prepare(statement);
        for (const QVariant& value : values)
            query.addBindValue(value);
        if (!query.exec())
            return {"error: " + query.lastError().text()};
        QStringList found;
        while (query.next())
            found << query.value(0).toString();
        return found;
    }

private:
    std::unique_ptr<testing::PostgresSchema> m_schema;
    DatabaseConnection m_connection;
    bool m_ready = false;
};

} // namespace

class SqlExpressionsTest : public QObject {
    Q_OBJECT

private slots:
    void likeEscaped_data();
    void likeEscaped();
    void containsFindsTextLiterally_data();
    void containsFindsTextLiterally();
    void daysGroupAndBoundRangesMatch_data();
    void daysGroupAndBoundRangesMatch();

private:
    testing::TestEnvironment m_env;
};

void SqlExpressionsTest::likeEscaped_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("escaped");
    QTest::newRow("plain") << "O'Brien" << "O'Brien";
    QTest::newRow("wildcards") << "50%_x" << "50\\%\\_x";
    QTest::newRow("backslash first") << "\\%" << "\\\\\\%";
    QTest::newRow("empty") << "" << "";
}

void SqlExpressionsTest::likeEscaped()
{
    QFETCH(QString, text);
    QFETCH(QString, escaped);
    QCOMPARE(kestrin::likeEscaped(text), escaped);
    QCOMPARE(containsPattern(text), "%" + escaped + "%");
}

void SqlExpressionsTest::containsFindsTextLiterally_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("found");
    for (const bool postgres : {false, true}) {
        const char* driver = postgres ? "postgresql" : "sqlite";
        auto row = [&](const char* name) { return &QTest::addRow("%s %s", driver, name); };
        *row("quote") << postgres << "o'brien" << QStringList{"0"};
        *row("percent") << postgres << "50%" << QStringList{"1"};
        *row("underscore") << postgres << "a_b" << QStringList{"3"};
        *row("backslash") << postgres << ":\\t" << QStringList{"5"};
        *row("ascii case") << postgres << "mixed CASE" << QStringList{"8"};
        *row("own spelling") << postgres << "Müller" << QStringList{"7"};
        *row("empty matches all texts") << postgres << "" << QStringList{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    }
}

// Wildcards and quotes typed by the user are text, on every driver.
void SqlExpressionsTest::containsFindsTextLiterally()
{
    QFETCH(bool, postgres);
    QFETCH(QString, typed);
    QFETCH(QStringList, found);
    Fixture fixture(postgres, m_env);
    if (!fixture.ready())
        QSKIP("no test PostgreSQL server (scripts/test starts one)");
    for (int i = 0; i < Texts.size(); ++i)
        fixture.insert(i, Texts[i], QDateTime(QDate(2024, 5, 1), QTime(12, 0)));
    const QString statement = "SELECT id FROM t WHERE " + containsCondition("txt") + " ORDER BY id";
    QCOMPARE(fixture.column(statement, {containsPattern(typed)}), found);
}

void SqlExpressionsTest::daysGroupAndBoundRangesMatch_data()
{
    QTest::addColumn<bool>("postgres");
    QTest::newRow("sqlite") << false;
    QTest::newRow("postgresql") << true;
}

// A day of the grouping and the bound range of that day select the same rows, midnight included.
void SqlExpressionsTest::daysGroupAndBoundRangesMatch()
{
    QFETCH(bool, postgres);
    Fixture fixture(postgres, m_env);
    if (!fixture.ready())
        QSKIP("no test PostgreSQL server (scripts/test starts one)");
    const QDate may1(2024, 5, 1);
    fixture.insert(1, "a", QDateTime(may1, QTime(0, 0)));
    fixture.insert(2, "b", QDateTime(may1, QTime(23, 59, 59)));
    fixture.insert(3, "c", QDateTime(may1.addDays(1), QTime(0, 0)));
    fixture.insert(4, "d", QDateTime(may1.addDays(-1), QTime(23, 59, 59)));

    const QSqlDatabase db = fixture.db();
    const QString day = dayOfDateColumn(db, "at");
    QSqlQuery groups(db);
    QVERIFY2(groups.exec(QString("SELECT %1, COUNT(*) FROM t GROUP BY %1 ORDER BY %1").arg(day)),
             qPrintable(groups.lastError().text()));
    QList<std::pair<QDate, int>> counted;
    while (groups.next())
        counted.append({dayFromSql(groups.value(0)), groups.value(1).toInt()});
    const QList<std::pair<QDate, int>> expected{{may1.addDays(-1), 1}, {may1, 2}, {may1.addDays(1), 1}};
    QCOMPARE(counted, expected);

    const QStringList inRange = fixture.column("SELECT id FROM t WHERE at >= ? AND at < ? ORDER BY id",
                                               {sqlDateTime(db, QDateTime(may1, QTime(0, 0))),
                                                sqlDateTime(db, QDateTime(may1.addDays(1), QTime(0, 0)))});
    QCOMPARE(inRange, QStringList({"1", "2"}));
    QVERIFY(dayFromSql(QVariant()).isNull());
    QVERIFY(dayFromSql("no day").isNull());
}

QTEST_GUILESS_MAIN(SqlExpressionsTest)
#include "tst_sqlexpressions.moc"
