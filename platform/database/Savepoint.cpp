/*
 * Sends SAVEPOINT, RELEASE SAVEPOINT and ROLLBACK TO SAVEPOINT statements for one named savepoint,
 * but only while it is active. Both release and undo end it.
 */
#include "Savepoint.h"

#include "DatabaseConnection.h"

#include <QSqlQuery>

namespace kestrin {

Savepoint::Savepoint(const QSqlDatabase& db, const QString& name, bool active)
    : m_db(db)
    , m_name(name)
    , m_active(active)
{
    run(QStringLiteral("SAVEPOINT"));
}

void Savepoint::release()
{
    run(QStringLiteral("RELEASE SAVEPOINT"));
    m_active = false;
}

void Savepoint::undo() noexcept
{
    try {
        run(QStringLiteral("ROLLBACK TO SAVEPOINT"));
        // ROLLBACK TO leaves the savepoint in place, so it is released afterwards to end it.
        run(QStringLiteral("RELEASE SAVEPOINT"));
    } catch (const std::exception&) {
    }
    // Reached even when the rollback failed, so later calls do nothing.
    m_active = false;
}

void Savepoint::run(const QString& verb) const
{
    if (!m_active)
        return;
    // Not prepared: PostgreSQL prepares no transaction control.
    QSqlQuery query(m_db);
    if (!query.exec(verb + u' ' + m_name))
        throwSqlError(query.lastError());
}

} // namespace kestrin
