#pragma once

#include <QString>
#include <QtGlobal>

namespace kestrin {

class DatabaseConnection;

// The ids of the rows the engine inserts into Calls, handed out from memory: a ring takes its
// row's id before anything is written, so every message about the call names the row it will
// have without a disk wait first. Seeded from the table at each opening of the call database;
// other writers number their rows from the table alone, so an insert checks its id is still
// free.
class CallRowIds {
public:
    // Reads the next free id of the just opened connection. Errors reach the caller.
    void seed(DatabaseConnection& connection);
    // The next id; 0 while none was seeded for this opening of connection.
    qint32 reserve(const DatabaseConnection& connection);
    // The id a row is inserted as: reserved (0: none) while no row has it, else a fresh one past
    // every id stored or handed out. Reads the table; errors reach the caller.
    qint32 idForInsert(DatabaseConnection& connection, qint32 reserved);
    // An id a row was inserted as, or that a call keeps for its insert: no later one is it.
    void taken(qint32 id);

private:
    bool seededFor(const DatabaseConnection& connection) const;

    // The opening the ids were seeded for: each opening has a connection name of its own.
    QString m_seededFor;
    qint64 m_next = 0;
};

} // namespace kestrin
