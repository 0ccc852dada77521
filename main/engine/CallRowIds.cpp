/*
 * Hands out Calls row ids from an in-memory counter seeded from the table. On insert, the reserved
 * id is checked against the table, because other writers look only at the table. reserve gives 0
 * until seed has run for the current connection name, while idForInsert seeds itself when needed.
 * taken moves the counter past used ids.
 */
#include "CallRowIds.h"

#include "common/Error.h"
#include "platform/database/DatabaseConnection.h"

#include <algorithm>
#include <limits>

namespace kestrin {

namespace {

qint32 nextStoredId(DatabaseConnection& connection)
{
    return GetNextID(connection, QStringLiteral("Calls"), QStringLiteral("CallID"), 1);
}

bool isStored(DatabaseConnection& connection, qint32 id)
{
    ReusedStatement select = connection.reusedStatement(QStringLiteral("SELECT CallID FROM Calls WHERE CallID=?"), {id});
    return select.query().next();
}

} // namespace

void CallRowIds::seed(DatabaseConnection& connection)
{
    m_next = nextStoredId(connection);
    m_seededFor = connection.database().connectionName();
}

qint32 CallRowIds::reserve(const DatabaseConnection& connection)
{
    // Past the qint32 range, reserve gives 0 instead of wrapping, and idForInsert throws once the
    // table is full as well.
    if (!seededFor(connection) || m_next > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(m_next++);
}

qint32 CallRowIds::idForInsert(DatabaseConnection& connection, qint32 reserved)
{
    const qint32 next = nextStoredId(connection);
    if (!seededFor(connection)) {
        m_next = next;
        m_seededFor = connection.database().connectionName();
    }
    // Rows below the next id may be ours, inserted after a later ring's.
    if (reserved > 0 && (reserved >= next || !isStored(connection, reserved)))
        return reserved;
    // Example: the table's next id is 12 and the counter is 15, because rings reserved 12 to 14
    // but have not written them. The result is 15, so no pending ring's id is taken.
    const qint64 fresh = std::max<qint64>(next, m_next);
    if (fresh > std::numeric_limits<qint32>::max())
        throw Error(6, QStringLiteral("Overflow: no free id left in Calls"));
    return qint32(fresh);
}

void CallRowIds::taken(qint32 id)
{
    m_next = std::max<qint64>(m_next, qint64(id) + 1);
}

bool CallRowIds::seededFor(const DatabaseConnection& connection) const
{
    return !m_seededFor.isEmpty() && connection.database().connectionName() == m_seededFor;
}

} // namespace kestrin
