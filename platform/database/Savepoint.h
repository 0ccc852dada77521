#pragma once

#include <QSqlDatabase>
#include <QString>

namespace kestrin {

// A savepoint around one step of a longer transaction, so that a failing step is undone alone
// and the transaction stays usable: PostgreSQL refuses every later statement of a transaction
// in which one failed, unless it is rolled back to a savepoint. Inactive (doing nothing) when
// the connection is in no transaction.
class Savepoint {
public:
    // Sets the savepoint when active; throws the driver's error when it cannot.
    Savepoint(const QSqlDatabase& db, const QString& name, bool active);
    // Keeps what the step wrote; throws when the savepoint cannot be released.
    void release();
    // Takes back what the step wrote. A failure here means the transaction itself failed:
    // its commit reports it.
    void undo() noexcept;

private:
    void run(const QString& verb) const;

    QSqlDatabase m_db;
    QString m_name;
    bool m_active;
};

} // namespace kestrin
