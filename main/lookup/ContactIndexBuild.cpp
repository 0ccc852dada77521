#include "ContactIndexBuild.h"

#include <QScopeGuard>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <new>

namespace kestrin {

namespace {

// How long a build waits for another program's write lock before it gives up; the next
// outside change or idle check starts another.
constexpr int LockWaitMs = 10000;
constexpr int LockRetryMs = 10;

// The digits of a number column's value in reverse order, the value read as the Qt driver
// gives it. Digits are ASCII, so in UTF-8 text they are picked from the bytes directly; NULL
// and blobs hold no number text. A longer number keeps its last Capacity digits.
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
        const QByteArray text = sqliteValue(statement, column).toString().toLatin1();
        pick(text.constData(), text.size());
        break;
    }
    default:
        break;
    }
    return digits;
}

} // namespace

bool DigitKey::append(char digit)
{
    if (size == Capacity)
        return false;
    word |= quint64(digit - '0' + 1) << (60 - 4 * size);
    ++size;
    return true;
}

bool DigitKey::isPrefixOf(quint64 key) const
{
    const quint64 mask = size == Capacity ? ~quint64(0) : ~(~quint64(0) >> (4 * size));
    return (key & mask) == word;
}

void StatementDeleter::operator()(sqlite3_stmt* statement) const
{
    sqlite3_finalize(statement);
}

Statement prepareStatement(sqlite3* db, const QString& sql)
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

QVariant sqliteValue(sqlite3_stmt* statement, int column)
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

std::shared_ptr<const NumberEntries> readNumberEntries(const QString& uri, const QString& numbersSql,
                                                       const std::atomic_bool& cancelled)
{
    sqlite3* db = nullptr;
    const auto closeDb = qScopeGuard([&] { sqlite3_close_v2(db); });
    // The connection never leaves this thread.
    if (sqlite3_open_v2(uri.toUtf8().constData(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr)
        != SQLITE_OK)
        return nullptr;
    auto* flag = const_cast<std::atomic_bool*>(&cancelled);
    sqlite3_busy_handler(
        db,
        [](void* cancel, int tries) {
            if (static_cast<std::atomic_bool*>(cancel)->load() || tries * LockRetryMs >= LockWaitMs)
                return 0;
            sqlite3_sleep(LockRetryMs);
            return 1;
        },
        flag);
    sqlite3_progress_handler(
        db, 1000, [](void* cancel) { return static_cast<std::atomic_bool*>(cancel)->load() ? 1 : 0; }, flag);

    const Statement rows = prepareStatement(db, QStringLiteral("SELECT count(*) FROM (") + numbersSql + u')');
    const Statement numbers = prepareStatement(db, numbersSql);
    if (!rows || !numbers || sqlite3_step(rows.get()) != SQLITE_ROW)
        return nullptr;
    sqlite3_stmt* raw = numbers.get();
    // One pass over the mapped columns, then one sort: a fraction of what building an SQL index
    // over the same entries costs.
    auto result = std::make_shared<NumberEntries>();
    const int columns = sqlite3_column_count(raw);
    // Room for every number at once: growing the vector piecemeal costs several times the read.
    result->entries.reserve(size_t(std::max<qint64>(sqlite3_column_int64(rows.get(), 0), 0)) * size_t(columns - 1));
    sqlite3_reset(rows.get());
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(raw)) == SQLITE_ROW) {
        const qint64 rowid = sqlite3_column_int64(raw, 0);
        result->maxRowid = std::max(result->maxRowid, rowid);
        for (int column = 1; column < columns; ++column) {
            const DigitKey digits = reversedDigitsAt(raw, column);
            if (digits.size > 0)
                result->entries.push_back({digits.word, rowid});
        }
    }
    if (step != SQLITE_DONE || cancelled)
        return nullptr;
    std::sort(result->entries.begin(), result->entries.end());
    return result;
}

ContactIndexBuild::ContactIndexBuild(const NumberEntriesReader& reader, const QString& uri,
                                     const QString& numbersSql, QObject* parent)
    : QObject(parent)
{
    m_thread.reset(QThread::create([this, reader, uri, numbersSql] {
        // A table too large for memory fails the build, leaving the plain query; an exception
        // must not leave the thread.
        try {
            m_result = reader(uri, numbersSql, m_cancelled);
        } catch (const std::bad_alloc&) {
            m_result = nullptr;
        }
    }));
    // Queued: the thread ends on its own; this lives on the thread that reads the result.
    connect(m_thread.get(), &QThread::finished, this, &ContactIndexBuild::finished);
    m_thread->start(QThread::LowPriority);
}

ContactIndexBuild::~ContactIndexBuild()
{
    m_cancelled = true;
    m_thread->wait();
}

} // namespace kestrin
