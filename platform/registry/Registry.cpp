#include "platform/registry/Registry.h"

#include "platform/registry/HiveCache.h"
#include "platform/registry/WriteAheadLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QStandardPaths>
#include <QtEndian>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace kestrin::registry {

namespace {

// 2: fold texts are upper-cased one UTF-16 unit at a time.
// 3: values are indexed by their order within the key.
constexpr int formatVersion = 3;
constexpr int busyTimeoutMs = 5000;
constexpr useconds_t busyPollUs = 1000;
constexpr qint64 rootKeyId = 0; // the hive's root has no row; top-level keys have parent 0
constexpr qint64 noKey = -1;
// The key bound as ?1 and every key below it.
const QByteArray keyTree = "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
                           "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) ";

// Upper case unit by unit, never changing the length: a whole-text upper case turns "ß" into
// "SS" and would make "Straße" and "Strasse" one name.
QString fold(const QString& name)
{
    QString folded = name;
    for (QChar& unit : folded)
        unit = unit.toUpper();
    return folded;
}

// A key path split into its names; nullopt when the path is invalid. The empty path is the root.
std::optional<QStringList> splitKeyPath(QString keyPath)
{
    if (exceedsKeyDepth(keyPath))
        return std::nullopt;
    if (keyPath.endsWith(u'\\'))
        keyPath.chop(1);
    if (keyPath.isEmpty())
        return QStringList();
    const QStringList names = keyPath.split(u'\\');
    if (names.contains(QString()) || holdsLineBreak(keyPath))
        return std::nullopt;
    return names;
}

// Creates every missing folder of path with owner-only rights.
void makeOwnerOnlyFolders(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    if (clean.isEmpty() || QFileInfo::exists(clean))
        return;
    makeOwnerOnlyFolders(QFileInfo(clean).path());
    ::mkdir(QFile::encodeName(clean).constData(), 0700);
}

// Creates an empty hive file with owner-only rights unless it exists; SQLite takes an empty
// file as an empty database and gives its journal the same rights.
void createOwnerOnlyFile(const QString& path)
{
    makeOwnerOnlyFolders(QFileInfo(path).path());
    const int fd = ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

// Prepared statements kept for their connection's life, idle ones by their SQL: settings are
// read and saved around every call. One in use is out of the store, so a nested use of the same
// SQL prepares its own.
class KeptStatements {
public:
    static sqlite3_stmt* take(sqlite3* db, const QByteArray& sql)
    {
        const QMutexLocker lock(&mutex());
        return idle()[db].take(sql);
    }
    // Keeps a reset statement, or finalizes it when one for the same SQL is kept already.
    static void keep(sqlite3* db, const QByteArray& sql, sqlite3_stmt* statement)
    {
        const QMutexLocker lock(&mutex());
        QHash<QByteArray, sqlite3_stmt*>& kept = idle()[db];
        if (kept.contains(sql))
            sqlite3_finalize(statement);
        else
            kept.insert(sql, statement);
    }
    // Before the connection closes.
    static void finalizeAll(sqlite3* db)
    {
        const QMutexLocker lock(&mutex());
        for (sqlite3_stmt* statement : idle().take(db))
            sqlite3_finalize(statement);
    }

private:
    // Never destroyed: hives close at exit after function statics are gone.
    static QMutex& mutex()
    {
        static auto* m = new QMutex;
        return *m;
    }
    static QHash<sqlite3*, QHash<QByteArray, sqlite3_stmt*>>& idle()
    {
        static auto* statements = new QHash<sqlite3*, QHash<QByteArray, sqlite3_stmt*>>;
        return *statements;
    }
};

// One use of a prepared statement; reset and kept for the next use when it goes out of scope.
class Statement {
public:
    Statement(sqlite3* db, const QByteArray& sql)
        : m_db(db)
        , m_sql(sql)
    {
        if (!db)
            return;
        m_stmt = KeptStatements::take(db, sql);
        if (!m_stmt)
            sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
    }
    ~Statement()
    {
        if (!m_stmt)
            return;
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        KeptStatements::keep(m_db, m_sql, m_stmt);
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, qint64 number)
    {
        if (m_stmt)
            sqlite3_bind_int64(m_stmt, index, number);
        return *this;
    }
    Statement& bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        if (m_stmt)
            sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& bind(int index, const QByteArray& blob)
    {
        // A non-null pointer keeps an empty blob from being stored as NULL.
        static const char empty = 0;
        if (m_stmt)
            sqlite3_bind_blob(m_stmt, index, blob.isEmpty() ? &empty : blob.constData(), int(blob.size()),
                              SQLITE_TRANSIENT);
        return *this;
    }

    // True while a row is available.
    bool next() { return m_stmt && sqlite3_step(m_stmt) == SQLITE_ROW; }
    // Runs a statement that returns no rows.
    bool run() { return m_stmt && sqlite3_step(m_stmt) == SQLITE_DONE; }

    qint64 number(int column) const { return sqlite3_column_int64(m_stmt, column); }
    QString text(int column) const
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column));
    }
    QByteArray blob(int column) const
    {
        const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
        return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
    }

private:
    sqlite3* m_db;
    QByteArray m_sql;
    sqlite3_stmt* m_stmt = nullptr;
};

// A key path as the cache knows it: folded, without its one ignored trailing "\\".
QString cachePath(const QString& keyPath)
{
    return fold(keyPath.endsWith(u'\\') ? keyPath.chopped(1) : keyPath);
}

RawValue rawValueAt(const Statement& query)
{
    return RawValue{query.text(0), int(query.number(1)), query.blob(2)};
}

} // namespace

struct Hive::Impl {
    QString path;
    sqlite3* db = nullptr;
    bool writable = false;
    int transactionDepth = 0;
    // Settings are read around every call: they are answered from memory until another
    // connection commits.
    mutable HiveCache cache;
    std::unique_ptr<WriteAheadLog> log;
    QElapsedTimer busySince;

    // Polls often rather than backing off: a writer that backs off can miss every short gap
    // between another process's back-to-back writes and give up.
    static int waitWhileBusy(void* self, int attempt)
    {
        QElapsedTimer& since = static_cast<Impl*>(self)->busySince;
        if (attempt == 0)
            since.start();
        if (since.elapsed() >= busyTimeoutMs)
            return 0;
        ::usleep(busyPollUs);
        return 1;
    }

    void open(Access access, Journal journal);
    void useWriteAheadLog();
    // Outside a write transaction another connection may have committed since the last read.
    void refreshCache() const;
    bool createSchema();
    bool refold(const QByteArray& table);
    bool exec(const QByteArray& sql)
    {
        return db && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    bool inTransaction(const std::function<bool()>& body);

    qint64 childId(qint64 parent, const QString& name, QString* storedName = nullptr) const;
    qint64 keyId(const QString& keyPath, QStringList* storedNames = nullptr) const;
    std::pair<qint64, qsizetype> walkStart(const QString& foldedPath, const QStringList& names) const;
    qint64 createKey(const QString& keyPath);
    bool hasSubkeys(qint64 id) const;
    // The subkeys of a key (id, name as stored) in case-insensitive ordinal order.
    QList<std::pair<qint64, QString>> subkeysOf(qint64 id) const;
    QList<RawValue> valuesOf(qint64 id) const;
};

void Hive::Impl::open(Access access, Journal journal)
{
    if (access == Access::ReadWrite)
        createOwnerOnlyFile(path);
    const QByteArray file = QFile::encodeName(path);
    const int flags = access == Access::ReadWrite ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY;
    if (sqlite3_open_v2(file.constData(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
        return;
    }
    sqlite3_busy_handler(db, &Impl::waitWhileBusy, this);
    writable = access == Access::ReadWrite && sqlite3_db_readonly(db, "main") == 0;
    if (writable && journal == Journal::WriteAheadLog)
        useWriteAheadLog();
    if (writable && !createSchema())
        writable = false;
}

void Hive::Impl::useWriteAheadLog()
{
    log = std::make_unique<WriteAheadLog>(db, path);
    if (!log->isActive()) {
        qWarning("Settings file %s keeps its journal: %s", qPrintable(path), qPrintable(log->failure()));
        log.reset();
    }
}

void Hive::Impl::refreshCache() const
{
    Statement version(db, "PRAGMA data_version");
    if (version.next())
        cache.validate(version.number(0));
    else
        cache.clear();
}

bool Hive::Impl::createSchema()
{
    {
        Statement version(db, "PRAGMA user_version");
        if (version.next() && version.number(0) >= formatVersion)
            return true;
    }
    return inTransaction([this] {
        return exec("CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT, "
                    "fold TEXT, UNIQUE(parent, fold))")
            && exec("CREATE TABLE IF NOT EXISTS vals(key INTEGER, name TEXT, fold TEXT, type INTEGER, "
                    "data BLOB, seq INTEGER, PRIMARY KEY(key, fold))")
            // A new value is numbered after the key's last one: found at once, however many
            // values the key holds.
            && exec("CREATE INDEX IF NOT EXISTS vals_order ON vals(key, seq)")
            && refold("keys") && refold("vals")
            && exec("PRAGMA user_version = " + QByteArray::number(formatVersion));
    });
}

// Brings the fold texts of an older hive to the current rule.
bool Hive::Impl::refold(const QByteArray& table)
{
    QList<QPair<qint64, QString>> changed;
    {
        Statement rows(db, "SELECT rowid, name, fold FROM " + table);
        while (rows.next()) {
            const QString folded = fold(rows.text(1));
            if (folded != rows.text(2))
                changed.append({rows.number(0), folded});
        }
    }
    for (const auto& [row, folded] : changed) {
        Statement update(db, "UPDATE " + table + " SET fold = ? WHERE rowid = ?");
        if (!update.bind(1, folded).bind(2, row).run())
            return false;
    }
    return true;
}

bool Hive::Impl::inTransaction(const std::function<bool()>& body)
{
    if (transactionDepth > 0)
        return body();
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    refreshCache();
    ++transactionDepth;
    const bool ok = body();
    --transactionDepth;
    if (ok && exec("COMMIT"))
        return true;
    exec("ROLLBACK");
    // The body entered its writes as it made them.
    cache.clear();
    return false;
}

qint64 Hive::Impl::childId(qint64 parent, const QString& name, QString* storedName) const
{
    Statement query(db, "SELECT id, name FROM keys WHERE parent = ? AND fold = ?");
    query.bind(1, parent).bind(2, fold(name));
    if (!query.next())
        return noKey;
    if (storedName)
        *storedName = query.text(1);
    return query.number(0);
}

qint64 Hive::Impl::keyId(const QString& keyPath, QStringList* storedNames) const
{
    const bool cached = !storedNames;
    const QString folded = cached ? cachePath(keyPath) : QString();
    if (cached) {
        if (transactionDepth == 0)
            refreshCache();
        if (const auto known = cache.keyId(folded))
            return *known;
    }
    const auto names = splitKeyPath(keyPath);
    if (!names || !db)
        return noKey;
    auto [id, depth] = cached ? walkStart(folded, *names) : std::pair(rootKeyId, qsizetype(0));
    for (; depth < names->size(); ++depth) {
        QString stored;
        id = childId(id, names->at(depth), &stored);
        if (id == noKey)
            break;
        if (storedNames)
            storedNames->append(stored);
    }
    if (cached)
        cache.setKeyId(folded, id);
    return id;
}

// Where a walk down a key path may start: at the key's parent when the cache knows it (a key is
// mostly met after its parent, as an export lists them), else at the root. Walking every key from
// the root would cost each its depth, and a deep tree the square of it.
std::pair<qint64, qsizetype> Hive::Impl::walkStart(const QString& foldedPath, const QStringList& names) const
{
    const qsizetype cut = foldedPath.lastIndexOf(u'\\');
    if (cut > 0) {
        const std::optional<qint64> parent = cache.keyId(foldedPath.left(cut));
        if (parent && *parent >= 0)
            return {*parent, names.size() - 1};
    }
    return {rootKeyId, 0};
}

qint64 Hive::Impl::createKey(const QString& keyPath)
{
    const qint64 known = keyId(keyPath);
    if (known != noKey)
        return known;
    const auto names = splitKeyPath(keyPath);
    if (!names)
        return noKey;
    const QString folded = cachePath(keyPath);
    auto [id, depth] = walkStart(folded, *names);
    for (; depth < names->size(); ++depth) {
        const QString& name = names->at(depth);
        const qint64 existing = childId(id, name);
        if (existing != noKey) {
            id = existing;
            continue;
        }
        Statement insert(db, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
        if (!insert.bind(1, id).bind(2, name).bind(3, fold(name)).run())
            return noKey;
        id = sqlite3_last_insert_rowid(db);
    }
    cache.forgetMissingKeys();
    cache.setKeyId(folded, id);
    return id;
}

bool Hive::Impl::hasSubkeys(qint64 id) const
{
    Statement query(db, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    query.bind(1, id);
    return query.next();
}

QList<std::pair<qint64, QString>> Hive::Impl::subkeysOf(qint64 id) const
{
    QList<std::pair<qint64, QString>> keys;
    // Ordinal order of the upper-cased names: "_" sorts after the letters.
    Statement query(db, "SELECT id, name FROM keys WHERE parent = ? ORDER BY fold");
    query.bind(1, id);
    while (query.next())
        keys.append({query.number(0), query.text(1)});
    return keys;
}

QList<RawValue> Hive::Impl::valuesOf(qint64 id) const
{
    QList<RawValue> result;
    Statement query(db, "SELECT name, type, data FROM vals WHERE key = ? ORDER BY seq");
    query.bind(1, id);
    while (query.next())
        result.append(rawValueAt(query));
    return result;
}

Hive::Hive(const QString& path, Access access, Journal journal)
    : d(std::make_unique<Impl>())
{
    d->path = path;
    d->open(access, journal);
}

Hive::~Hive()
{
    d->log.reset();
    KeptStatements::finalizeAll(d->db);
    sqlite3_close(d->db);
}

QString Hive::path() const
{
    return d->path;
}

bool Hive::isWritable() const
{
    return d->writable;
}

bool Hive::usesWriteAheadLog() const
{
    return d->log != nullptr;
}

bool Hive::keyExists(const QString& keyPath) const
{
    return d->keyId(keyPath) != noKey;
}

std::optional<RawValue> Hive::value(const QString& keyPath, const QString& name) const
{
    const qint64 key = d->keyId(keyPath);
    if (key == noKey)
        return std::nullopt;
    const QString folded = fold(name);
    if (const auto known = d->cache.value(key, folded))
        return *known;
    std::optional<RawValue> stored;
    Statement query(d->db, "SELECT name, type, data FROM vals WHERE key = ? AND fold = ?");
    if (query.bind(1, key).bind(2, folded).next())
        stored = rawValueAt(query);
    d->cache.setValue(key, folded, stored);
    return stored;
}

QStringList Hive::subkeys(const QString& keyPath) const
{
    QStringList names;
    const qint64 key = d->keyId(keyPath);
    if (key == noKey)
        return names;
    for (const auto& [id, name] : d->subkeysOf(key))
        names.append(name);
    return names;
}

QList<RawValue> Hive::values(const QString& keyPath) const
{
    const qint64 key = d->keyId(keyPath);
    return key == noKey ? QList<RawValue>() : d->valuesOf(key);
}

bool Hive::walkTree(const QString& keyPath,
                    const std::function<void(const QString& storedPath, const QList<RawValue>& values)>& visit) const
{
    QStringList names;
    const qint64 top = d->keyId(keyPath, &names);
    if (top == noKey)
        return false;
    struct Pending {
        qint64 id;
        QString path;
    };
    QList<Pending> pending{{top, names.join(u'\\')}};
    while (!pending.isEmpty()) {
        const Pending key = pending.takeLast();
        visit(key.path, d->valuesOf(key.id));
        const QList<std::pair<qint64, QString>> subkeys = d->subkeysOf(key.id);
        for (auto subkey = subkeys.crbegin(); subkey != subkeys.crend(); ++subkey)
            pending.append({subkey->first, key.path.isEmpty() ? subkey->second : key.path + u'\\' + subkey->second});
    }
    return true;
}

bool Hive::createKey(const QString& keyPath)
{
    return transaction([&] { return d->createKey(keyPath) != noKey; });
}

bool Hive::setValue(const QString& keyPath, const RawValue& value)
{
    if (holdsLineBreak(value.name))
        return false;
    // Settings are saved before every call: a value that is already stored is not written again.
    const auto alreadyStored = [&] {
        const std::optional<RawValue> stored = this->value(keyPath, value.name);
        return stored && stored->type == value.type && stored->data == value.data;
    };
    // An equal value does not even take the write lock.
    if (d->writable && alreadyStored())
        return true;
    return transaction([&] {
        const qint64 key = d->createKey(keyPath);
        if (key == noKey)
            return false;
        // An overwrite keeps the value's first name and its place in the order.
        Statement upsert(d->db,
                         "INSERT INTO vals(key, name, fold, type, data, seq) VALUES(?1, ?2, ?3, ?4, ?5, "
                         "(SELECT COALESCE(MAX(seq), 0) + 1 FROM vals WHERE key = ?1)) "
                         "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data "
                         "RETURNING name");
        const QString folded = fold(value.name);
        if (!upsert.bind(1, key).bind(2, value.name).bind(3, folded).bind(4, value.type).bind(5, value.data).next())
            return false;
        d->cache.setValue(key, folded, RawValue{upsert.text(0), value.type, value.data});
        return true;
    });
}

bool Hive::deleteValue(const QString& keyPath, const QString& name)
{
    bool deleted = false;
    transaction([&] {
        const qint64 key = d->keyId(keyPath);
        if (key == noKey)
            return true;
        const QString folded = fold(name);
        Statement remove(d->db, "DELETE FROM vals WHERE key = ? AND fold = ?");
        if (!remove.bind(1, key).bind(2, folded).run())
            return false;
        deleted = sqlite3_changes(d->db) > 0;
        d->cache.setValue(key, folded, std::nullopt);
        return true;
    });
    return deleted;
}

bool Hive::deleteKey(const QString& keyPath, const QString& subkey)
{
    if (subkey.isEmpty() || d->keyId(keyPath) == noKey)
        return false;
    const QString subkeyPath = keyPath.isEmpty() || keyPath.endsWith(u'\\') ? keyPath + subkey
                                                                           : keyPath + u'\\' + subkey;
    return transaction([&] {
        const qint64 key = d->keyId(subkeyPath);
        if (key == noKey || key == rootKeyId || d->hasSubkeys(key))
            return false;
        Statement removeValues(d->db, "DELETE FROM vals WHERE key = ?");
        Statement removeKey(d->db, "DELETE FROM keys WHERE id = ?");
        // Freed ids are given to the next new keys.
        d->cache.clear();
        return removeValues.bind(1, key).run() && removeKey.bind(1, key).run();
    });
}

bool Hive::deleteTree(const QString& keyPath)
{
    return transaction([&] {
        const qint64 key = d->keyId(keyPath);
        if (key == noKey || key == rootKeyId)
            return false;
        Statement removeValues(d->db, keyTree + "DELETE FROM vals WHERE key IN (SELECT id FROM tree)");
        Statement removeKeys(d->db, keyTree + "DELETE FROM keys WHERE id IN (SELECT id FROM tree)");
        // Freed ids are given to the next new keys.
        d->cache.clear();
        return removeValues.bind(1, key).run() && removeKeys.bind(1, key).run();
    });
}

bool Hive::transaction(const std::function<bool()>& body)
{
    return d->writable && d->inTransaction(body);
}

void Hive::snapshot(const std::function<void()>& reads) const
{
    // Inside a transaction already open on this connection the reads see one state anyway.
    const bool own = d->db && sqlite3_get_autocommit(d->db) != 0 && d->exec("BEGIN");
    reads();
    if (own && !d->exec("COMMIT"))
        d->exec("ROLLBACK");
}

bool holdsLineBreak(const QString& name)
{
    return name.contains(u'\r') || name.contains(u'\n');
}

bool exceedsKeyDepth(const QString& keyPath)
{
    const qsizetype separators = keyPath.count(u'\\') - (keyPath.endsWith(u'\\') ? 1 : 0);
    return !keyPath.isEmpty() && separators + 1 > MaxKeyDepth;
}

// --- where the hives live ------------------------------------------------------------------

QString installedDataFolder()
{
    QString folder = qEnvironmentVariable("KESTRIN_INSTALL_DIR");
    if (folder.isEmpty())
        folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + "/../share/kestrin");
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

QString userHivePath()
{
    const QString path = qEnvironmentVariable("KESTRIN_USER_HIVE");
    if (!path.isEmpty())
        return path;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/kestrin/user.hive";
}

QString machineHivePath()
{
    const QString path = qEnvironmentVariable("KESTRIN_MACHINE_HIVE");
    return path.isEmpty() ? installedDataFolder() + "machine.hive" : path;
}

QString hivePath(Root root)
{
    return root == Root::LocalMachine ? machineHivePath() : userHivePath();
}

namespace {

std::array<std::unique_ptr<Hive>, 2>& openHives()
{
    static std::array<std::unique_ptr<Hive>, 2> hives;
    return hives;
}

} // namespace

Hive& hive(Root root)
{
    auto& slot = openHives()[root == Root::LocalMachine ? 0 : 1];
    if (!slot) {
        if (root == Root::LocalMachine) {
            const bool readOnly = qEnvironmentVariable("KESTRIN_MACHINE_HIVE_READONLY") == "1";
            slot = std::make_unique<Hive>(hivePath(root), readOnly ? Hive::Access::ReadOnly
                                                                   : Hive::Access::ReadWrite);
        } else {
            slot = std::make_unique<Hive>(hivePath(root), Hive::Access::ReadWrite, Hive::Journal::WriteAheadLog);
        }
    }
    return *slot;
}

void reopenHives()
{
    for (auto& slot : openHives())
        slot.reset();
}

// --- primitives ------------------------------------------------------------------------------

namespace {

// Only blanks are cut, as the registry's callers expect: a tab stays.
QString trimBlanks(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

QStringList nameList(const QStringList& names)
{
    return QStringList{QString()} + names;
}

void writeText(Root root, const QString& keyPath, const QString& name, const QString& text)
{
    hive(root).setValue(keyPath, RawValue{name, RegSz, text.toUtf8()});
}

} // namespace

bool RegKeyExists(Root root, const QString& keyPath)
{
    return hive(root).keyExists(keyPath);
}

QVariant RegGetValue(Root root, const QString& keyPath, const QString& name)
{
    const auto value = hive(root).value(keyPath, name);
    if (!value)
        return {};
    switch (value->type) {
    case RegSz: {
        const QString text = QString::fromUtf8(value->data);
        return text.left(text.indexOf(QChar(0)));
    }
    case RegBinary:
        return QString::fromLatin1(value->data);
    case RegDword:
        // Data of another size cannot be read as a DWORD: it reads as the empty text.
        if (value->data.size() != 4)
            return QStringLiteral("");
        return qFromLittleEndian<qint32>(value->data.constData());
    default:
        return {};
    }
}

QStringList RegEnumKeys(Root root, const QString& keyPath)
{
    return nameList(hive(root).subkeys(keyPath));
}

QStringList RegEnumValues(Root root, const QString& keyPath)
{
    QStringList names;
    for (const RawValue& value : hive(root).values(keyPath)) {
        if (!value.name.isEmpty())
            names.append(value.name);
    }
    return nameList(names);
}

void RegSetValue(Root root, const QString& keyPath, const QString& name, const QVariant& value,
                 std::optional<int> type)
{
    if (!type) {
        writeText(root, keyPath, name, trimBlanks(value.toString()));
        return;
    }
    switch (*type) {
    case RegBinary:
        hive(root).setValue(keyPath, RawValue{name, RegBinary, value.toString().toLatin1()});
        break;
    case RegDword: {
        QByteArray data(4, Qt::Uninitialized);
        qToLittleEndian<qint32>(qint32(value.toLongLong()), data.data());
        hive(root).setValue(keyPath, RawValue{name, RegDword, data});
        break;
    }
    default:
        hive(root).createKey(keyPath);
        break;
    }
}

void RegSetText(Root root, const QString& keyPath, const QString& name, const QString& text)
{
    writeText(root, keyPath, name, text);
}

bool RegDeleteKey(Root root, const QString& keyPath, const QString& subkey)
{
    return hive(root).deleteKey(keyPath, subkey);
}

} // namespace kestrin::registry
