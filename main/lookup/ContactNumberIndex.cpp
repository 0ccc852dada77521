#include "ContactNumberIndex.h"
#include "CurrentContactMapping.h"
#include "FileIdentity.h"
#include "NumberMatching.h"

#include "common/Error.h"
#include "common/sql/CheckedTable.h"
#include "platform/database/ContactRecord.h"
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
#include <vector>

namespace kestrin {

namespace {

// The columns a candidate row is read with, in this order; an unmapped one reads as NULL. Rows
// read by the added-rows query carry their rowid after them.
enum RowColumn {
    KeyColumn,
    FirstNameColumn,
    LastNameColumn,
    ExtraColumn,
    FirstNumberColumn,
    AddedRowidColumn = FirstNumberColumn + ContactTableMapping::NumberCount
};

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

// A real table of the main schema with rowids of its own: no view, no WITHOUT ROWID table, no
// column that takes the name "rowid".
bool isRowidTable(sqlite3* db, const CheckedTable& table)
{
    const QStringList columns = table.columns();
    if (columns.contains(QStringLiteral("rowid"), Qt::CaseInsensitive))
        return false;
    const Statement kind =
        prepareStatement(db, QStringLiteral("SELECT type, wr FROM pragma_table_list(?1) WHERE schema = 'main'"));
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

struct ContactNumberIndex::Source {
    ContactTableMapping mapping;
    QString connectionName;
    QString uri; // the file, read-only, for builds
    QString filePath;
    std::optional<FileIdentity> identity;
    sqlite3* db = nullptr;
    bool hasKeyColumn = false;
    QString numbersSql; // rowid and the mapped number columns of every row
    std::shared_ptr<const NumberEntries> index; // null until the first build
    qint64 builtVersion = -1;  // the data version the index holds
    qint64 failedVersion = -1; // the data version whose build failed: tried again after a commit
    std::unique_ptr<ContactIndexBuild> build;
    qint64 buildVersion = -1; // the data version when the running build started
    // The last winner, so the notification window's question about its key is one row read.
    QString lastHitKey;
    qint64 lastHitRowid = 0;
    Statement version;
    Statement begin;
    Statement commit;
    Statement row;   // the row columns of one rowid
    Statement added; // the row columns and rowid of rows above a rowid that may match a pattern
    Statement picture;

    ~Source()
    {
        build.reset();
        version.reset();
        begin.reset();
        commit.reset();
        row.reset();
        added.reset();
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

ContactNumberIndex::ContactNumberIndex(QObject* parent)
    : QObject(parent)
    , m_reader(readNumberEntries)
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

bool ContactNumberIndex::hasIndex() const
{
    return m_source && m_source->index;
}

bool ContactNumberIndex::isBuilding() const
{
    return m_source && m_source->build;
}

bool ContactNumberIndex::isCurrent() const
{
    return hasIndex() && !isBuilding() && dataVersion() == m_source->builtVersion;
}

void ContactNumberIndex::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (!enabled)
        close();
}

void ContactNumberIndex::prepare(const ContactTableMapping& mapping)
{
    if (m_enabled && ensureOpen(mapping))
        rebuildIfStale();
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
    if (!m_enabled || prefix.size == 0 || !ensureOpen(mapping))
        return std::nullopt;
    Source& source = *m_source;
    // One read transaction for all reads, the version check included: the file is locked and
    // checked once, and what the check says holds for every read.
    sqlite3_step(source.begin.get());
    sqlite3_reset(source.begin.get());
    const auto commit = qScopeGuard([&] {
        sqlite3_step(source.commit.get());
        sqlite3_reset(source.commit.get());
    });
    const bool stale = rebuildIfStale();
    if (!source.index)
        return std::nullopt;
    const NumberEntries& index = *source.index;
    QList<qint64> rowids;
    for (auto entry = std::lower_bound(index.entries.cbegin(), index.entries.cend(), NumberEntry{prefix.word, 0});
         entry != index.entries.cend() && prefix.isPrefixOf(entry->key); ++entry)
        rowids.append(entry->rowid);
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());

    // Every candidate is read again, so an edited or deleted row is judged as it stands now.
    QList<MatchCandidate> candidates;
    QList<ContactHit> contacts;
    QList<qint64> candidateRows;
    const auto take = [&](sqlite3_stmt* query, qint64 rowid) {
        ContactHit contact;
        contact.firstName = sqliteValue(query, FirstNameColumn).toString();
        contact.lastName = sqliteValue(query, LastNameColumn).toString();
        contact.extra = sqliteValue(query, ExtraColumn).toString();
        contact.key = source.hasKeyColumn
            ? sqliteValue(query, KeyColumn).toString()
            : contact.firstName + u',' + contact.lastName + u',' + contact.extra;
        MatchCandidate candidate;
        candidate.key = contact.key;
        for (int i = 0; i < ContactTableMapping::NumberCount; ++i)
            candidate.numbers[i] = sqliteValue(query, FirstNumberColumn + i).toString();
        candidates.append(candidate);
        contacts.append(contact);
        candidateRows.append(rowid);
    };
    // A read that fails (a locked or damaged file) must not pass for "nobody": the plain query
    // then answers, or reports the fault.
    for (const qint64 rowid : std::as_const(rowids)) {
        sqlite3_stmt* query = source.row.get();
        const Reset reset(query);
        sqlite3_bind_int64(query, 1, rowid);
        const int step = sqlite3_step(query);
        if (step == SQLITE_DONE)
            continue; // deleted since the index was built
        if (step != SQLITE_ROW)
            return std::nullopt;
        take(query, rowid);
    }
    // Rows added since the build are not in the index yet.
    if (stale) {
        sqlite3_stmt* query = source.added.get();
        const Reset reset(query);
        const QByteArray like = pattern.toUtf8();
        sqlite3_bind_int64(query, 1, index.maxRowid);
        sqlite3_bind_text(query, 2, like.constData(), int(like.size()), SQLITE_TRANSIENT);
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(query)) == SQLITE_ROW)
            take(query, sqlite3_column_int64(query, AddedRowidColumn));
        if (step != SQLITE_DONE)
            return std::nullopt;
    }

    const std::optional<ContactMatch> match = chooseContactMatch(candidates, pattern);
    if (!match)
        return std::optional<ContactHit>();
    ContactHit winner = contacts[match->row];
    winner.number = candidates[match->row].numbers[match->column];
    source.lastHitKey = winner.key;
    source.lastHitRowid = candidateRows[match->row];
    if (source.picture) {
        sqlite3_stmt* query = source.picture.get();
        const Reset reset(query);
        sqlite3_bind_int64(query, 1, candidateRows[match->row]);
        if (sqlite3_step(query) == SQLITE_ROW)
            winner.picture = sqliteValue(query, 0);
    }
    return std::optional<ContactHit>(winner);
}

std::optional<bool> ContactNumberIndex::hasContactKey(const ContactTableMapping& mapping, const QString& key)
{
    if (!m_source || !sameSource(m_source->mapping, mapping) || !m_source->hasKeyColumn || fileReplaced())
        return std::nullopt;
    Source& source = *m_source;
    // The caller just named by the lookup: its row still holding the key answers at once.
    if (!key.isEmpty() && key == source.lastHitKey) {
        sqlite3_stmt* query = source.row.get();
        const Reset reset(query);
        sqlite3_bind_int64(query, 1, source.lastHitRowid);
        if (sqlite3_step(query) == SQLITE_ROW && sqliteValue(query, KeyColumn).toString() == key)
            return true;
    }
    try {
        const QSqlDatabase db = QSqlDatabase::database(source.connectionName, false);
        return readContactByKey(db, {mapping.DBTable, mapping.PrimKey, mapping.Picture}, key).has_value();
    } catch (const Error&) {
        return std::nullopt;
    }
}

bool ContactNumberIndex::ensureOpen(const ContactTableMapping& mapping)
{
    if (m_source && sameSource(m_source->mapping, mapping) && !fileReplaced())
        return true;
    close();
    if (!open(mapping)) {
        close();
        return false;
    }
    m_idleTimer.start();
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
        source->uri = url.toString(QUrl::FullyEncoded);
        db.setDatabaseName(source->uri);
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
        QStringList likeConditions;
        for (int i = 0; i < ContactTableMapping::NumberCount; ++i) {
            rowColumns.append(column(mapping.Number[i]));
            if (!mapping.Number[i].isEmpty()) {
                numberColumns.append(rowColumns.last());
                likeConditions.append(rowColumns.last() + QStringLiteral(" LIKE ?2"));
            }
        }
        if (likeConditions.isEmpty())
            return false;
        source->hasKeyColumn = !mapping.PrimKey.isEmpty();
        source->numbersSql = QStringLiteral("SELECT ") + numberColumns.join(u',') + from;
        source->row = prepareStatement(source->db, QStringLiteral("SELECT ") + rowColumns.join(u',') + from
                                              + QStringLiteral(" WHERE rowid = ?1"));
        source->added = prepareStatement(source->db, QStringLiteral("SELECT ") + rowColumns.join(u',') + QStringLiteral(",rowid")
                                                + from + QStringLiteral(" WHERE rowid > ?1 AND (")
                                                + likeConditions.join(QStringLiteral(" OR ")) + u')');
        if (!mapping.Picture.isEmpty()) {
            // With a key column the picture is the first row's of the winner's key, as the
            // plain query reads it.
            const QString picture = QStringLiteral("SELECT ") + table.quotedColumn(mapping.Picture) + from;
            source->picture = prepareStatement(source->db, source->hasKeyColumn
                                          ? picture + QStringLiteral(" WHERE ") + column(mapping.PrimKey) + QStringLiteral(" = (SELECT ")
                                              + column(mapping.PrimKey) + from + QStringLiteral(" WHERE rowid = ?1)")
                                          : picture + QStringLiteral(" WHERE rowid = ?1"));
            if (!source->picture)
                return false;
        }
        source->version = prepareStatement(source->db, QStringLiteral("PRAGMA data_version"));
        source->begin = prepareStatement(source->db, QStringLiteral("BEGIN"));
        source->commit = prepareStatement(source->db, QStringLiteral("COMMIT"));
        if (!source->row || !source->added || !source->version || !source->begin || !source->commit)
            return false;
    } catch (const Error&) {
        return false;
    }
    m_source = std::move(source);
    return true;
}

bool ContactNumberIndex::rebuildIfStale()
{
    Source& source = *m_source;
    const qint64 version = dataVersion();
    if (version == source.builtVersion)
        return false;
    if (source.build || version == source.failedVersion)
        return true;
    source.buildVersion = version;
    source.build = std::make_unique<ContactIndexBuild>(m_reader, source.uri, source.numbersSql);
    const quint64 generation = ++m_buildGeneration;
    // Queued, so the build is not destroyed inside its own signal.
    connect(
        source.build.get(), &ContactIndexBuild::finished, this, [this, generation] { takeBuild(generation); },
        Qt::QueuedConnection);
    return true;
}

void ContactNumberIndex::takeBuild(quint64 generation)
{
    // A build that close() cancelled, or one a later source replaced, has nothing to give.
    if (!m_source || !m_source->build || generation != m_buildGeneration)
        return;
    Source& source = *m_source;
    const std::unique_ptr<ContactIndexBuild> build = std::move(source.build);
    if (const std::shared_ptr<const NumberEntries> entries = build->result()) {
        source.index = entries;
        source.builtVersion = source.buildVersion;
        readAhead();
    } else {
        source.failedVersion = source.buildVersion;
    }
    emit buildFinished();
}

// Reads the mapping, one indexed row and its picture as a lookup does, so that the next ring
// finds the settings the load wrote read, the statements run once and the table's upper pages
// read; a lookup's own state stays as it was.
void ContactNumberIndex::readAhead()
{
    currentContactTableMapping();
    const Source& source = *m_source;
    if (source.index->entries.empty())
        return;
    const qint64 rowid = source.index->entries[source.index->entries.size() / 2].rowid;
    for (sqlite3_stmt* query : {source.row.get(), source.picture.get()}) {
        if (!query)
            continue;
        const Reset reset(query);
        sqlite3_bind_int64(query, 1, rowid);
        sqlite3_step(query);
    }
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
    // Every commit to the settings file, this program's own included, has the next lookup read
    // the mapping again: read here, a ring seldom has to.
    currentContactTableMapping();
    if (fileReplaced()) {
        const ContactTableMapping mapping = m_source->mapping;
        close();
        prepare(mapping);
    } else {
        rebuildIfStale();
    }
}

} // namespace kestrin
