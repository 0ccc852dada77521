/*
 * Tests the contact number buffer kept in the system database file. openContactBuffer creates or
 * mends the file and its indexed ContactBuffer table. ContactBufferFill stages rows for contacts,
 * and replaceBuffer swaps them in. findBufferedNumbers returns the rows whose number matches a
 * pattern from contactSearchPattern. Each test gets a fresh TestEnvironment and DatabaseConnection
 * in init, and cleanup drops the connection before the environment that holds the file.
 */
#include "main/lookup/ContactBuffer.h"
#include "main/lookup/NumberMatching.h"

#include "common/Error.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"

#include <QFile>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

using namespace kestrin;

namespace {

// Builds a BufferedContact from a map of phone field index to number text; fields absent from the
// map stay as BufferedContact leaves them.
BufferedContact contact(const QString& id, const std::map<int, QString>& phones)
{
    BufferedContact made;
    made.contactId = id;
    for (const auto& [field, number] : phones)
        made.phones[field] = number;
    return made;
}

// Renders every buffer row as "number|id|field", sorted by contact id and then field, so
// comparisons do not depend on insertion order; a query that fails to run gives an empty list.
QStringList rowsOf(const QSqlDatabase& db)
{
    QSqlQuery query(db);
    query.exec(QStringLiteral("SELECT phonenumber, contactid, field FROM ContactBuffer ORDER BY contactid, field"));
    QStringList rows;
    while (query.next())
        rows.append(query.value(0).toString() + u'|' + query.value(1).toString() + u'|' + query.value(2).toString());
    return rows;
}

// Keeps the order findBufferedNumbers returns, so the find tests check ranking as well as
// membership.
QStringList idsOf(const QList<BufferedNumber>& found)
{
    QStringList ids;
    for (const BufferedNumber& row : found)
        ids.append(row.contactid);
    return ids;
}

} // namespace

class ContactBufferTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void newFileIsPrivateWithIndexedTable();
    void unusableBufferIsMadeAnew_data();
    void unusableBufferIsMadeAnew();
    void fillReplacesInOneSwap();
    void hostileTextsStayData();
    void find_data();
    void find();
    void findUsesTheIndex();

private:
    void fill(const QList<BufferedContact>& contacts);

    std::unique_ptr<testing::TestEnvironment> m_env;
    std::unique_ptr<DatabaseConnection> m_connection;
    QString m_file;
    // Connection string whose Data Source is m_file; openContactBuffer gets it each time it opens
    // the buffer.
    QString m_text;
};

void ContactBufferTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_connection = std::make_unique<DatabaseConnection>();
    m_file = m_env->path(QStringLiteral("kssystem.db"));
    m_text = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + m_file + QStringLiteral(";Persist Security Info=False");
}

void ContactBufferTest::cleanup()
{
    m_connection.reset();
    m_env.reset();
}

void ContactBufferTest::fill(const QList<BufferedContact>& contacts)
{
    // Opens first because a fill writes into the buffer's database; replaceBuffer then makes the
    // added rows the ones lookups read.
    openContactBuffer(*m_connection, m_text);
    ContactBufferFill fill(m_connection->database());
    fill.addContacts(contacts);
    fill.replaceBuffer();
}

void ContactBufferTest::newFileIsPrivateWithIndexedTable()
{
    openContactBuffer(*m_connection, m_text);
    // Neither group nor others may read or write the new file, and ContactBuffer must carry at
    // least one index.
    QCOMPARE(QFile(m_file).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
    QSqlQuery query(m_connection->database());
    QVERIFY(query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'ContactBuffer'")));
    QVERIFY(query.next());
    // A second open of an open connection changes nothing.
    openContactBuffer(*m_connection, m_text);
    QVERIFY(rowsOf(m_connection->database()).isEmpty());
}

// Each row prepares a file that cannot serve as the buffer. content is raw bytes written first,
// statements run on the file afterwards, and newFile tells whether the file must come out newly
// made rather than mended.
void ContactBufferTest::unusableBufferIsMadeAnew_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<bool>("newFile");
    // Only phonenumber and contactid: the field and rdigits columns the buffer rows carry are
    // missing, and an old row sits in it.
    QTest::newRow("older table without the number key")
        << QByteArray() << QStringList{"CREATE TABLE ContactBuffer (phonenumber VARCHAR(255), contactid VARCHAR(255))",
                                       "INSERT INTO ContactBuffer VALUES ('030 123456', 'old')"}
        << false;
    QTest::newRow("table without its phone column")
        << QByteArray() << QStringList{"CREATE TABLE ContactBuffer (contactid TEXT, field INTEGER, rdigits TEXT)",
                                       "INSERT INTO ContactBuffer VALUES ('old', 0, '654321030')"}
        << false;
    QTest::newRow("a view in the table's place")
        << QByteArray() << QStringList{"CREATE VIEW ContactBuffer AS SELECT '030 123456' AS phonenumber, 'old' AS contactid, "
                                       "0 AS field, '654321030' AS rdigits"}
        << true;
    QTest::newRow("no database at all") << QByteArray("BEGIN:VCARD\r\nnot a database, but long enough to be read as one\r\n")
                                        << QStringList{} << true;
    // The 16-byte database header text followed by 4080 bytes of 0xff, so the file starts like a
    // database but the rest of its first page is unusable.
    QTest::newRow("a damaged header") << QByteArray("SQLite format 3\0", 16).append(QByteArray(4080, '\xff')) << QStringList{}
                                      << true;
}

void ContactBufferTest::unusableBufferIsMadeAnew()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, statements);
    QFETCH(bool, newFile);
    // Rows with empty content write no bytes, so their file comes only from the statements.
    if (!content.isEmpty()) {
        QFile file(m_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    for (const QString& statement : statements)
        testing::executeSql(m_file, statement);
    openContactBuffer(*m_connection, m_text);
    // Whatever the prepared file held, old rows included, the opened buffer has none.
    QVERIFY(rowsOf(m_connection->database()).isEmpty());
    // A file made anew is the owner's alone; a mended one keeps its mode.
    if (newFile)
        QCOMPARE(QFile(m_file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // A fill and a find afterwards prove that the rebuilt table works: field 7 of contact new, 030
    // 123456, matches 030123456.
    fill({contact(QStringLiteral("new"), {{7, QStringLiteral("030 123456")}})});
    QCOMPARE(idsOf(findBufferedNumbers(m_connection->database(), contactSearchPattern(QStringLiteral("030123456")))),
             QStringList{QStringLiteral("new")});
}

void ContactBufferTest::fillReplacesInOneSwap()
{
    fill({contact(QStringLiteral("old"), {{0, QStringLiteral("0301234")}})});
    const QSqlDatabase db = m_connection->database();
    ContactBufferFill next(db);
    // The count is 2 whether it counts contacts or phone rows, because a gives two rows and b,
    // with no phones, gives none.
    QCOMPARE(next.addContacts({contact(QStringLiteral("a"), {{1, QStringLiteral("111111")}, {9, QStringLiteral("222222")}}),
                               contact(QStringLiteral("b"), {})}),
             2);
    // Until the swap, lookups read the old buffer.
    QCOMPARE(rowsOf(db), QStringList{QStringLiteral("0301234|old|0")});
    next.replaceBuffer();
    // Only the new rows remain: old is gone, and b left no row.
    QCOMPARE(rowsOf(db), (QStringList{QStringLiteral("111111|a|1"), QStringLiteral("222222|a|9")}));
    // A fill that never finished leaves nothing behind the next one.
    ContactBufferFill abandoned(db);
    abandoned.addContacts({contact(QStringLiteral("x"), {{0, QStringLiteral("333333")}})});
    ContactBufferFill again(db);
    // again replaces the buffer without adding anything, so x's row, staged by abandoned, must not
    // appear: staged rows do not pass from one fill to another.
    again.replaceBuffer();
    QVERIFY(rowsOf(db).isEmpty());
}

void ContactBufferTest::hostileTextsStayData()
{
    // The number holds quotes, commas and parentheses, and the id holds SQL statement text; both
    // must come back unchanged, and the table must survive.
    const QString hostile = QStringLiteral("0301234\",\"X\"),(\"1");
    const QString hostileId = QStringLiteral("id'); DROP TABLE ContactBuffer; --");
    fill({contact(hostileId, {{0, hostile}})});
    QCOMPARE(rowsOf(m_connection->database()), QStringList{hostile + u'|' + hostileId + QStringLiteral("|0")});
    // The digits of the stored number read 0301234 and then the 1 near its end, so the pattern for
    // 03012341 finds it.
    const QList<BufferedNumber> found = findBufferedNumbers(m_connection->database(), contactSearchPattern(QStringLiteral("03012341")));
    QCOMPARE(found.size(), 1);
    QCOMPARE(found[0].phonenumber, hostile);
}

void ContactBufferTest::find_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("ids");
    // Buffer: see find(). Rows are ranked by phone field, then contact id.
    QTest::newRow("ranked by field, then id") << "030123456" << QStringList{"b", "c", "a", "b"};
    // d's 0891234567 begins with these digits but is a longer, different line, so nothing matches.
    QTest::newRow("longer number of another line") << "08912345" << QStringList{};
    QTest::newRow("the longer line itself") << "0891234567" << QStringList{"d"};
    // Only e's field 0, which equals 12345, matches; field 1, 0812345, merely ends in those
    // digits.
    QTest::newRow("short number only equal") << "12345" << QStringList{"e"};
    QTest::newRow("no digits in common") << "0401111111" << QStringList{};
}

void ContactBufferTest::find()
{
    QFETCH(QString, number);
    QFETCH(QStringList, ids);
    // Contacts are added out of id order, so the expected ranking cannot come from insertion
    // order; x's 0301234567 must never match 030123456.
    fill({contact(QStringLiteral("a"), {{7, QStringLiteral("+49 30 123456")}}),
          contact(QStringLiteral("c"), {{2, QStringLiteral("030 123456")}}),
          contact(QStringLiteral("b"), {{2, QStringLiteral("(030) 12 34 56")}, {7, QStringLiteral("030123456")}}),
          contact(QStringLiteral("x"), {{0, QStringLiteral("030 1234567")}}),
          contact(QStringLiteral("d"), {{0, QStringLiteral("089 1234567")}}),
          contact(QStringLiteral("e"), {{0, QStringLiteral("12345")}, {1, QStringLiteral("0812345")}})});
    const QList<BufferedNumber> found = findBufferedNumbers(m_connection->database(), contactSearchPattern(number));
    QCOMPARE(idsOf(found), ids);
}

void ContactBufferTest::findUsesTheIndex()
{
    fill({contact(QStringLiteral("a"), {{0, QStringLiteral("030 123456")}})});
    // reversedDigitsRange turns the LIKE pattern into lower and upper bounds on rdigits, the range
    // query the index serves.
    const ReversedDigitsRange range = reversedDigitsRange(QStringLiteral("%3%0%1%2%3%4%5%6%"));
    QSqlQuery plan(m_connection->database());
    QVERIFY(plan.prepare(QStringLiteral("EXPLAIN QUERY PLAN SELECT phonenumber, contactid, field FROM ContactBuffer "
                                        "WHERE rdigits >= ? AND rdigits < ?")));
    plan.addBindValue(range.lower);
    plan.addBindValue(range.upper);
    QVERIFY(plan.exec());
    QVERIFY(plan.next());
    // Column 3 of an EXPLAIN QUERY PLAN row is its detail text; the failure message shows it when
    // the ContactBuffer_rdigits index is not used.
    QVERIFY2(plan.value(3).toString().contains(QStringLiteral("USING INDEX ContactBuffer_rdigits")),
             qPrintable(plan.value(3).toString()));
}

QTEST_GUILESS_MAIN(ContactBufferTest)
#include "tst_contactbuffer.moc"
