#include "ContactNumberIndex.h"
#include "FileIdentity.h"
#include "NumberMatching.h"

#include "common/Error.h"
#include "common/sql/CheckedTable.h"
#include "platform/database/ConnectionString.h"
#include "platform/database/DatabaseConnection.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QUrl>

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <vector>

namespace kestrin {

namespace {

// The columns a candidate row is read with, in this order; an unmapped one reads as NULL.
enum RowColumn { KeyColumn, FirstNameColumn, LastNameColumn, ExtraColumn, FirstNumberColumn };

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

Statement prepare(sqlite3* db, const QString& sql)
{
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(db, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return Statement(statement);
}

// Resets a kept statement when the scope ends, so no read transaction stays open.
class Reset {
public:
    explicit Reset(sqlite3_stmt* statement) : m_statement(statement) {}
    ~Reset()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Reset(const Reset&) = delete;
    Reset& operator=(const Reset&) = delete;

private:
    sqlite3_stmt* m_statement;
};

// A column's value as the Qt driver gives it, so texts convert exactly as on the plain path.
QVariant valueAt(sqlite3_stmt* statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(statement, column));
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(statement, column)),
                          sqlite3_column_bytes(statement, column));
    case SQLITE_TEXT:
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                                 sqlite3_column_bytes(statement, column));
    default:
        return {};
    }
}

// The first Capacity digits of a text, four bits each from the top (digit + 1; 0 after the
// last), so that keys order as their digit texts do and a text's prefix is a key prefix: a
// sort and a range search compare two integers instead of two strings.
struct DigitKey {
    static constexpr int Capacity = 32;
    std::array<quint64, 2> words{};
    int size = 0; // digits held

    bool append(char digit)
    {
        if (size == Capacity)
            return false;
        words[size / 16] |= quint64(digit - '0' + 1) << (60 - 4 * (size % 16));
        ++size;
        return true;
    }
    // Whether key holds this key's digits first.
    bool isPrefixOf(const std::array<quint64, 2>& key) const
    {
        for (int word = 0; word < 2; ++word) {
            const int digits = std::clamp(size - 16 * word, 0, 16);
            const quint64 mask = digits == 16 ? ~quint64(0) : ~(~quint64(0) >> (4 * digits));
            if ((key[word] & mask) != words[word])
                return false;
        }
        return true;
    }
};

// The digits of a number column's value in reverse order, the value read as the Qt driver
// gives it (so texts convert exactly as on the plain path). Digits are ASCII, so in UTF-8 text
// they are picked from the bytes directly; NULL and blobs hold no number text. A longer number
// keeps its last Capacity digits.
DigitKey reversedDigitsAt(sqlite3_stmt* statement, int column)
{
    DigitKey digits;
    const auto pick = [&digits](const char* text, qsizetype size) {
        for (qsizetype i = size - 1; i >= 0; --i) {
            if (text[i] >= '0' && text[i] <= '9' && !digits.append(text[i]))
                return;
        }
    };
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_TEXT:
        pick(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)), sqlite3_column_bytes(statement, column));
        break;
    case SQLITE_INTEGER:
    case SQLITE_FLOAT: {
        const QByteArray text = valueAt(statement, column).toString().toLatin1();
        pick(text.constData(), text.size());
        break;
    }
    default:
        break;
    }
    return digits;
}

// A real table of the main schema with rowids of its own: no view, no WITHOUT ROWID table, no
// column that takes the name "rowid".
bool isRowidTable(sqlite3* db, const CheckedTable& table)
{
    const QStringList columns = table.columns();
    if (columns.contains(QStringLiteral("rowid"), Qt::CaseInsensitive))
        return false;
    const Statement kind =
        prepare(db, QStringLiteral("SELECT type, wr FROM pragma_table_list(?1) WHERE schema = 'main'"));
    if (!kind)
        return false;
    const QByteArray name = table.name().toUtf8();
    sqlite3_bind_text(kind.get(), 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
    return sqlite3_step(kind.get()) == SQLITE_ROW
        && qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(kind.get(), 0)), "table") == 0
        && sqlite3_column_int(kind.get(), 1) == 0;
}

bool sameSource(const ContactTableMapping& a, const ContactTableMapping& b)
{
    return a.ConnectString == b.ConnectString && a.DBTable == b.DBTable && a.PrimKey == b.PrimKey
        && a.FirstName == b.FirstName && a.LastName == b.LastName && a.ExtraField == b.ExtraField
        && a.Picture == b.Picture && a.Number == b.Number;
}

} // namespace

// One mapped number of one row: its digits reversed, so a suffix of the number is a prefix here.
struct NumberEntry {
    std::array<quint64, 2> key; // a DigitKey's words
    qint64 rowid;
    bool operator<(const NumberEntry& other) const { return key < other.key; }
};

struct ContactNumberIndex::Source {
    ContactTableMapping mapping;
    QString connectionName;
    QString filePath;
    std::optional<FileIdentity> identity;
    sqlite3* db = nullptr;
    qint64 builtVersion = -1;
    bool hasKeyColumn = false;
    std::vector<NumberEntry> entries; // sorted
    Statement version;
    Statement begin;
    Statement commit;
    Statement numbers; // rowid and the mapped number columns of every row
    Statement row;
    Statement picture;

    ~Source()
    {
        version.reset();
        begin.reset();
        commit.reset();
        numbers.reset();
        row.reset();
        picture.reset();
        db = nullptr;
        if (connectionName.isEmpty())
            return;
        {
            QSqlDatabase database = QSqlDatabase::database(connectionName, false);
            database.close();
        }
        QSqlDatabase::removeDatabase(connectionName);
    }
};

ContactNumberIndex& ContactNumberIndex::shared()
{
    static QPointer<ContactNumberIndex> instance;
    if (!instance)
        instance = new ContactNumberIndex(QCoreApplication::instance());
    return *instance;
}

ContactNumberIndex::ContactNumberIndex(QObject* parent) : QObject(parent)
{
    m_idleTimer.setInterval(IdleCheckMs);
    connect(&m_idleTimer, &QTimer::timeout, this, &ContactNumberIndex::checkWhileIdle);
}

ContactNumberIndex::~ContactNumberIndex() = default;

void ContactNumberIndex::close()
{
    m_idleTimer.stop();
    m_source.reset();
}

void ContactNumberIndex::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        close();
}

std::optional<std::optional<ContactHit>> ContactNumberIndex::find(const ContactTableMapping& mapping,
                                                                       const QString& pattern)
{
    // A pattern longer than a key looks for its last Capacity digits: the rule below drops the
    // extra candidates. A pattern without digits accepts stored texts without digits, which the
    // index leaves out.
    DigitKey prefix;
    for (const QChar digit : reversedDigits(pattern)) {
        if (!prefix.append(char(digit.unicode())))
            break;
    }
    if (!m_enabled || prefix.size == 0 || !ensureFresh(mapping))
        return std::nullopt;

    Source& source = *m_source;
    // One read transaction for all reads: the file is locked and checked once, not per statement.
    sqlite3_step(source.begin.get());
    sqlite3_reset(source.begin.get());
    const auto commit = qScopeGuard([&] {
        sqlite3_step(source.commit.get());
        sqlite3_reset(source.commit.get());
    });
    QList<qint64> rowids;
    for (auto entry = std::lower_bound(source.entries.cbegin(), source.entries.cend(), NumberEntry{prefix.words, 0});
         entry != source.entries.cend() && prefix.isPrefixOf(entry->key); ++entry)
        rowids.append(entry->rowid);
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());

    // A read that fails (a locked or damaged file) must not pass for "nobody": the plain query
    // then answers, or reports the fault.
    QList<MatchCandidate> candidates;
    QList<ContactHit> contacts;
    QList<qint64> candidateRows;
    for (const qint64 rowid : std::as_const(rowids)) {
        sqlite3_stmt* query = source.row.get();
        const Reset reset(query);
        sqlite3_bind_int64(query, 1, rowid);
        const int step = sqlite3_step(query);
        if (step == SQLITE_DONE)
            continue; // deleted since the index was built; the next lookup rebuilds it
        if (step != SQLITE_ROW)
            return std::nullopt;
        ContactHit contact;
        contact.firstName = valueAt(query, FirstNameColumn).toString();
        contact.lastName = valueAt(query, LastNameColumn).toString();
        contact.extra = valueAt(query, ExtraColumn).toString();
        contact.key = source.hasKeyColumn
            ? valueAt(query, KeyColumn).toString()
            : contact.firstName + u',' + contact.lastName + u',' + contact.extra;
        MatchCandidate candidate;
        candidate.key = contact.key;
        for (int i = 0; i < ContactTableMapping::NumberCount; ++i)
            candidate.numbers[i] = valueAt(query, FirstNumberColumn + i).toString();
        candidates.append(candidate);
        contacts.append(contact);
        candidateRows.append(rowid);
    }

    const std::optional<ContactMatch> match = chooseContactMatch(candidates, pattern);
    if (!match)
        return std::optional<ContactHit>();
    ContactHit winner = contacts[match->row];
    winner.number = candidates[match->row].numbers[match->column];
    if (source.picture) {
        sqlite3_stmt* query = source.picture.get();
        const Reset reset(query);
        sqlite3_bind_int64(query, 1, candidateRows[match->row]);
        if (sqlite3_step(query) == SQLITE_ROW)
            winner.picture = valueAt(query, 0);
    }
    return std::optional<ContactHit>(winner);
}

bool ContactNumberIndex::ensureFresh(const ContactTableMapping& mapping)
{
    if (!m_source || !sameSource(m_source->mapping, mapping) || fileReplaced()) {
        close();
        if (!open(mapping)) {
            close();
            return false;
        }
        m_idleTimer.start();
        return true;
    }
    if (dataVersion() != m_source->builtVersion && !rebuild()) {
        close();
        return false;
    }
    return true;
}

bool ContactNumberIndex::open(const ContactTableMapping& mapping)
{
    if (mapping.ConnectString.isEmpty())
        return false;
    auto source = std::make_unique<Source>();
    source->mapping = mapping;
    try {
        QSqlDatabase db = connectionFromString(mapping.ConnectString);
        source->connectionName = db.connectionName();
        if (db.driverName() != QLatin1String(SqliteDriver))
            return false;
        // The same file, read-only.
        QUrl url(db.databaseName());
        source->filePath = url.toLocalFile();
        url.setQuery(QStringLiteral("mode=ro"));
        db.setDatabaseName(url.toString(QUrl::FullyEncoded));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        source->identity = fileIdentity(source->filePath);
        if (!db.open())
            return false;
        checkIsSqliteDatabase(db);
        const QVariant handle = db.driver()->handle();
        if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
            return false;
        source->db = *static_cast<sqlite3* const*>(handle.data());

        const CheckedTable table(db, mapping.DBTable);
        // Views and tables without rowids give no rowids to look rows up by.
        if (!isRowidTable(source->db, table))
            return false;
        const auto column = [&](const QString& name) {
            return name.isEmpty() ? QStringLiteral("NULL") : table.quotedColumn(name);
        };
        QStringList rowColumns{column(mapping.PrimKey), column(mapping.FirstName), column(mapping.LastName),
                               column(mapping.ExtraField)};
        const QString from = QStringLiteral(" FROM main.") + table.quotedName();
        QStringList numberColumns{QStringLiteral("rowid")};
        for (int i = 0; i < ContactTableMapping::NumberCount; ++i) {
            rowColumns.append(column(mapping.Number[i]));
            if (!mapping.Number[i].isEmpty())
                numberColumns.append(rowColumns.last());
        }
        if (numberColumns.size() == 1)
            return false;
        source->hasKeyColumn = !mapping.PrimKey.isEmpty();
        source->numbers = prepare(source->db, QStringLiteral("SELECT ") + numberColumns.join(u',') + from);
        source->row = prepare(source->db, QStringLiteral("SELECT ") + rowColumns.join(u',') + from
                                              + QStringLiteral(" WHERE rowid = ?1"));
        if (!mapping.Picture.isEmpty()) {
            // With a key column the picture is the first row's of the winner's key, as the
            // plain query reads it.
            const QString picture = QStringLiteral("SELECT ") + table.quotedColumn(mapping.Picture) + from;
            source->picture = prepare(source->db, source->hasKeyColumn
                                          ? picture + QStringLiteral(" WHERE ") + column(mapping.PrimKey) + QStringLiteral(" = (SELECT ")
                                              + column(mapping.PrimKey) + from + QStringLiteral(" WHERE rowid = ?1)")
                                          : picture + QStringLiteral(" WHERE rowid = ?1"));
            if (!source->picture)
                return false;
        }
        source->version = prepare(source->db, QStringLiteral("PRAGMA data_version"));
        source->begin = prepare(source->db, QStringLiteral("BEGIN"));
        source->commit = prepare(source->db, QStringLiteral("COMMIT"));
        if (!source->numbers || !source->row || !source->version || !source->begin || !source->commit)
            return false;
    } catch (const Error&) {
        return false;
    }
    m_source = std::move(source);
    return rebuild();
}

bool ContactNumberIndex::rebuild()
{
    Source& source = *m_source;
    const qint64 version = dataVersion();
    // One pass over the mapped columns in one read transaction, then one sort: a fraction of
    // what building an SQL index over the same entries costs. The old list answers until the
    // new one is whole.
    std::vector<NumberEntry> entries;
    entries.reserve(source.entries.size());
    sqlite3_stmt* query = source.numbers.get();
    sqlite3_step(source.begin.get());
    sqlite3_reset(source.begin.get());
    int step = SQLITE_ROW;
    {
        const Reset reset(query);
        const int columns = sqlite3_column_count(query);
        while ((step = sqlite3_step(query)) == SQLITE_ROW) {
            const qint64 rowid = sqlite3_column_int64(query, 0);
            for (int column = 1; column < columns; ++column) {
                const DigitKey digits = reversedDigitsAt(query, column);
                if (digits.size > 0)
                    entries.push_back({digits.words, rowid});
            }
        }
    }
    sqlite3_step(source.commit.get());
    sqlite3_reset(source.commit.get());
    if (step != SQLITE_DONE)
        return false;
    std::sort(entries.begin(), entries.end());
    source.entries = std::move(entries);
    source.builtVersion = version;
    return true;
}

bool ContactNumberIndex::fileReplaced() const
{
    return fileIdentity(m_source->filePath) != m_source->identity;
}

qint64 ContactNumberIndex::dataVersion() const
{
    sqlite3_stmt* query = m_source->version.get();
    const Reset reset(query);
    return sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : -1;
}

void ContactNumberIndex::checkWhileIdle()
{
    if (!m_source)
        return;
    if (fileReplaced()) {
        const ContactTableMapping mapping = m_source->mapping;
        close();
        ensureFresh(mapping);
    } else if (dataVersion() != m_source->builtVersion && !rebuild()) {
        close();
    }
}

} // namespace kestrin
