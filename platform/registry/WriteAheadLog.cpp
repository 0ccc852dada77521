#include "platform/registry/WriteAheadLog.h"

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sqlite3.h>

#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace kestrin {

namespace {

// The log's index is shared memory that every process maps beside the file; network file
// systems do not share such a mapping between machines, so the log would corrupt the file.
bool onNetworkFileSystem(const QString& folder)
{
    struct statfs status {};
    if (::statfs(QFile::encodeName(folder).constData(), &status) != 0)
        return false;
    switch (static_cast<unsigned long>(status.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
    case V9FS_MAGIC:
        return true;
    default:
        return false;
    }
}

QString pragmaText(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    QString text;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        text = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    sqlite3_finalize(statement);
    return text;
}

// Why the log cannot be used for file, or "" once the connection uses it.
QString switchToLog(sqlite3* db, const QString& file)
{
    if (!db)
        return QStringLiteral("the file is not open");
    if (sqlite3_db_readonly(db, "main") != 0)
        return QStringLiteral("the file is open read-only");
    const QString folder = QFileInfo(file).absolutePath();
    // The log and its index are files beside the database.
    if (::access(QFile::encodeName(folder).constData(), W_OK) != 0)
        return QStringLiteral("its folder cannot be written");
    if (onNetworkFileSystem(folder))
        return QStringLiteral("it lies on a network file system");
    const QString mode = pragmaText(db, "PRAGMA journal_mode=WAL");
    if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("SQLite keeps the journal mode \"%1\" (%2)")
            .arg(mode, QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    return {};
}

} // namespace

WriteAheadLog::WriteAheadLog(sqlite3* db, const QString& file)
    : m_db(db)
    , m_failure(switchToLog(db, file))
{
    if (!isActive())
        return;
    // Replaces SQLite's own checkpoint after the commit that fills the log.
    sqlite3_wal_hook(m_db, &WriteAheadLog::committed, this);
    if (QAbstractEventDispatcher::instance())
        QTimer::singleShot(0, this, &WriteAheadLog::checkpoint);
}

WriteAheadLog::~WriteAheadLog()
{
    if (isActive())
        sqlite3_wal_hook(m_db, nullptr, nullptr);
}

int WriteAheadLog::committed(void* self, sqlite3* db, const char* schema, int pages)
{
    auto* log = static_cast<WriteAheadLog*>(self);
    if (log->m_startingOver)
        return SQLITE_OK;
    log->m_lastCommit.start();
    // Without an event loop (a tool) the log waits for its bound or the connection's close.
    if (pages >= boundPages)
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    else if (!log->m_checkpointPending && QAbstractEventDispatcher::instance())
        log->checkpointWhenIdle();
    return SQLITE_OK;
}

void WriteAheadLog::checkpointWhenIdle()
{
    m_checkpointPending = true;
    const qint64 quiet = m_lastCommit.elapsed();
    QTimer::singleShot(std::max<qint64>(idleMs - quiet, 0), this, [this] {
        if (m_lastCommit.elapsed() < idleMs) {
            checkpointWhenIdle();
            return;
        }
        m_checkpointPending = false;
        checkpoint();
    });
}

void WriteAheadLog::checkpoint()
{
    // Passive: a reader or writer of another process is never waited for.
    int logFrames = 0;
    int copiedFrames = 0;
    if (sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logFrames, &copiedFrames) == SQLITE_OK
        && copiedFrames == logFrames)
        startLogOver();
}

void WriteAheadLog::startLogOver()
{
    // In one transaction, so another program's change of the value between is not undone; a
    // file another writer holds is left for the next pause.
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
    m_startingOver = true;
    const QString version = pragmaText(m_db, "PRAGMA user_version");
    const QByteArray rewrite = "PRAGMA user_version=" + QByteArray::number(version.toLongLong());
    const bool rewritten = sqlite3_exec(m_db, rewrite.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_exec(m_db, rewritten ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    m_startingOver = false;
}

} // namespace kestrin
