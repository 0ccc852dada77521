#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

struct sqlite3;

namespace kestrin {

// Keeps one SQLite connection on a file the program owns in write-ahead-log mode with
// synchronous=NORMAL: a commit costs no sync, a crash of the program loses nothing committed, a
// power loss may lose the last commits but never the file. The log is copied back into the file
// (a checkpoint, the only step that syncs) once no commit has come for a while, so it never runs
// inside a commit; a log that still outgrows its bound without such a pause is checkpointed
// after the commit that passes it. A new log, or one copied back whole, starts over at the next
// commit, which then syncs the log's new header: it is started over on the first idle turn after
// the open and right after the checkpoint instead, by rewriting a header value unchanged, so
// neither the first commit nor one after a pause waits for the disk.
// Where the log cannot be used (a network file system, a folder that cannot be written, SQLite
// refusing) the file keeps its journal mode and failure() says why.
// Lives on the connection's thread and must end before the connection closes.
class WriteAheadLog : public QObject {
public:
    WriteAheadLog(sqlite3* db, const QString& file);
    ~WriteAheadLog() override;
    WriteAheadLog(const WriteAheadLog&) = delete;
    WriteAheadLog& operator=(const WriteAheadLog&) = delete;

    bool isActive() const { return m_failure.isEmpty(); }
    QString failure() const { return m_failure; }

    // The pause after the last commit before the checkpoint, and the log's bound in pages.
    static constexpr int idleMs = 1000;
    static constexpr int boundPages = 4000;

private:
    static int committed(void* self, sqlite3* db, const char* schema, int pages);
    void checkpointWhenIdle();
    // Copies the log back without waiting for anyone; a log copied whole is started over.
    void checkpoint();
    void startLogOver();

    sqlite3* m_db;
    QString m_failure;
    QElapsedTimer m_lastCommit;
    bool m_checkpointPending = false;
    bool m_startingOver = false;
};

} // namespace kestrin
