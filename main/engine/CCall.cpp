#include "CCall.h"

#include "CallRowIds.h"

#include "common/Error.h"
#include "common/Log.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/database/SqlValues.h"
#include "common/sql/ColumnSizes.h"

#include <QSqlQuery>

#include <utility>

namespace kestrin {

namespace {

DatabaseConnection& openCallDatabase(CallRecordContext& context)
{
    DatabaseConnection& connection = context.callDatabase();
    if (connection.State() != DatabaseConnection::adStateOpen)
        throw Error(3704, QStringLiteral("Operation is not allowed when the object is closed."));
    return connection;
}

// What a save of a stored row reads of it first.
QString rowStateQuery()
{
    return QStringLiteral("SELECT CallDate, CallEnd FROM Calls WHERE CallID=?");
}

// The sizes of Calls' text columns, read once per opened connection (every open has a new
// connection name, so reopening the call database reads them again).
const QHash<QString, int>& callsTextSizes(const QSqlDatabase& db)
{
    static QString readFor;
    static QHash<QString, int> sizes;
    if (readFor.isEmpty() || db.connectionName() != readFor) {
        sizes = textColumnSizes(db, QStringLiteral("Calls"));
        readFor = db.connectionName();
    }
    return sizes;
}

// The columns a save keeps up to date, with the values the call gives them: the texts cut to
// their columns' sizes, the truth values as bool.
QList<std::pair<QString, QVariant>> rowValues(const CCall& call, const QString& callerName,
                                              const QHash<QString, int>& sizes)
{
    const QList<std::pair<QString, QString>> texts{
        {QStringLiteral("CallerID"), call.CallerID()},     {QStringLiteral("CallerName"), callerName},
        {QStringLiteral("CallerGUID"), call.CallerGUID},   {QStringLiteral("CallerExtra"), call.CallerExtra},
        {QStringLiteral("CalledID"), call.CalledID()},     {QStringLiteral("CalledName"), call.CalledName},
        {QStringLiteral("CalledGUID"), call.CalledGUID},   {QStringLiteral("CalledExtra"), call.CalledExtra},
    };
    QList<std::pair<QString, QVariant>> values;
    for (const auto& [column, text] : texts)
        values.append({column, cutToColumnSize(text, sizes.value(column.toLower(), -1))});
    values.append({QStringLiteral("Answered"), call.Answered()});
    values.append({QStringLiteral("Incoming"), !call.Outgoing});
    return values;
}

QVariant boundValue(const QVariant& value)
{
    return value.typeId() == QMetaType::Bool ? sqlBool(value.toBool()) : value;
}

// A caller name "0" is what some sources give for "no name".
QString storedCallerName(const QString& name)
{
    return name == u"0" ? QString() : name;
}

// The end a row is completed with: when the call stopped being connected, never before its
// start; now for a call that was never connected.
QDateTime completionEnd(const QDateTime& endedAt, const QDateTime& start, const QDateTime& now)
{
    if (!endedAt.isValid())
        return now;
    return start.isValid() ? std::max(endedAt, start) : endedAt;
}

} // namespace

CallNotificationWindow::~CallNotificationWindow() = default;

CCall::CCall(CallRecordContext& context)
    : m_context(context)
{
}

void CCall::AnswerCall()
{
    m_answered = true;
    m_isConnected = true;
    SaveCall();
}

void CCall::setIsConnected(bool connected)
{
    if (m_isConnected && !connected)
        m_endedAt = wholeSeconds(currentDateTime());
    m_isConnected = connected;
}

QDateTime CCall::rowEnd() const
{
    if (CallEnd.isValid())
        return CallEnd;
    if (m_readFromRow || m_isConnected || !m_answered || !m_endedAt.isValid())
        return {};
    return completionEnd(m_endedAt, CallStart, m_endedAt);
}

void CCall::HideNotification()
{
    if (frmNotification) {
        frmNotification->Unload();
        frmNotification = nullptr;
    }
    m_showing = false;
}

void CCall::ShowCall(const QString& CallerID, const QString& CalledID, const QString& firstName,
                     const QString& lastName, const QString& sExtra, const QString& pathToPic,
                     const QString& strActions, const std::shared_ptr<outlook::ContactItem>& oContact)
{
    m_showing = true;
    PictureFilename = pathToPic;
    frmNotification = m_context.createNotificationWindow();
    if (frmNotification)
        frmNotification->ShowCall(CallerID, CalledID, firstName, lastName, sExtra, pathToPic, strActions, oContact,
                                  CallerGUID);
}

CCall::SaveDeferral::SaveDeferral(CCall& call)
    : m_call(call)
{
    call.m_deferringSaves = true;
}

CCall::SaveDeferral::~SaveDeferral()
{
    m_call.flushDeferredSave();
}

void CCall::flushDeferredSave()
{
    if (!m_deferringSaves)
        return;
    m_deferringSaves = false;
    if (m_deferredSaveAt.isValid())
        SaveCall();
}

void CCall::SaveCall()
{
    if (m_deferringSaves) {
        if (!m_deferredSaveAt.isValid()) {
            m_deferredSaveAt = wholeSeconds(currentDateTime());
            // What shows the call meanwhile (the tray's tooltip, the clients) sees the start and
            // the id its row will have. Taken from memory: nothing waits for the disk.
            if (!m_saved) {
                CallStart = m_deferredSaveAt;
                if (m_context.addToCallHistory())
                    m_reservedRowId = m_context.callRowIds().reserve(m_context.callDatabase());
            }
        }
        return;
    }
    QDateTime start = std::exchange(m_deferredSaveAt, QDateTime());
    // A reserved row keeps the start it was named with, also when its insert is tried again.
    if (m_reservedRowId > 0)
        start = CallStart;
    // The option decides whether calls are added; a row that exists is kept up to date.
    if (m_saved || m_context.addToCallHistory()) {
        bool written = false;
        trapErrors(QString(), [&] {
            DatabaseConnection& connection = openCallDatabase(m_context);
            if (m_saved) {
                written = updateRow(connection);
            } else {
                insertRow(connection, start.isValid() ? start : wholeSeconds(currentDateTime()));
                written = true;
            }
        });
        if (!written)
            return;
    }
    m_context.historyChanged(DBCallID);
}

void CCall::insertRow(DatabaseConnection& connection, const QDateTime& start)
{
    const QSqlDatabase db = connection.database();
    CallRowIds& rowIds = m_context.callRowIds();
    const qint32 id = rowIds.idForInsert(connection, m_reservedRowId);
    // A failed insert of a reserved row is tried again with the id it was to have.
    if (m_reservedRowId > 0) {
        m_reservedRowId = id;
        rowIds.taken(id);
    }
    const bool completed = !m_isConnected && m_answered;
    const QDateTime end = completionEnd(m_endedAt, start, wholeSeconds(currentDateTime()));
    const QString callerName = storedCallerName(CallerName);
    QString device;
    if (lDeviceID >= 0)
        device = m_context.deviceName(lDeviceID);
    const QHash<QString, int>& sizes = callsTextSizes(db);
    QStringList columns{QStringLiteral("CallID"), QStringLiteral("New"), QStringLiteral("CallDate"),
                        QStringLiteral("CalledDevice")};
    QVariantList values{id, sqlBool(true), sqlDateTime(db, start),
                        cutToColumnSize(device, sizes.value(QStringLiteral("calleddevice"), -1))};
    const QList<std::pair<QString, QVariant>> written = rowValues(*this, callerName, sizes);
    for (const auto& [column, value] : written) {
        columns.append(column);
        values.append(boundValue(value));
    }
    if (completed) {
        columns << QStringLiteral("CallEnd") << QStringLiteral("CallDuration");
        values << sqlDateTime(db, end) << durationInDays(start, end);
    }
    QStringList marks;
    marks.fill(QStringLiteral("?"), columns.size());
    connection.reusedStatement(
        QStringLiteral("INSERT INTO Calls (%1) VALUES (%2)").arg(columns.join(u','), marks.join(u',')), values);
    // Only a stored row counts: a failed insert is tried again at the next save.
    rowIds.taken(id);
    DBCallID = id;
    m_reservedRowId = 0;
    CallStart = start;
    if (completed)
        CallEnd = end;
    CallerName = callerName;
    m_saved = true;
    m_rowValues = QHash<QString, QVariant>(written.cbegin(), written.cend());
}

bool CCall::updateRow(DatabaseConnection& connection)
{
    const QSqlDatabase db = connection.database();
    QVariant rowStart;
    bool rowCompleted = false;
    {
        ReusedStatement select = connection.reusedStatement(rowStateQuery(), {DBCallID});
        if (!select.query().next()) {
            LogToProtocolFile(QStringLiteral("Saved call not found: ") + QString::number(DBCallID));
            return false;
        }
        rowStart = select.query().value(0);
        rowCompleted = !select.query().value(1).isNull();
    }
    // Only a live call ends: a row read back is no call in progress.
    const bool completes = !m_readFromRow && !m_isConnected && m_answered && !rowCompleted;
    const QString callerName = storedCallerName(CallerName);

    // Only what this record changed: another writer's edit of the row (the details window
    // changing a running call's number) survives the saves that follow it.
    QStringList assignments;
    QVariantList values;
    QDateTime end;
    const QList<std::pair<QString, QVariant>> current = rowValues(*this, callerName, callsTextSizes(db));
    for (const auto& [column, value] : current) {
        if (m_rowValues.value(column) == value)
            continue;
        assignments.append(column + QStringLiteral("=?"));
        values.append(boundValue(value));
    }
    if (completes) {
        // Read only here: most saves of a running call do not end it.
        const QDateTime started = dateTimeFromSql(rowStart);
        end = completionEnd(m_endedAt, started, wholeSeconds(currentDateTime()));
        assignments << QStringLiteral("CallEnd=?") << QStringLiteral("CallDuration=?");
        values << sqlDateTime(db, end) << (started.isValid() ? durationInDays(started, end) : 0.0);
    }
    if (!assignments.isEmpty()) {
        values.append(DBCallID);
        connection.reusedStatement(QStringLiteral("UPDATE Calls SET %1 WHERE CallID=?").arg(assignments.join(u',')),
                                   values);
    }
    if (completes)
        CallEnd = end;
    CallerName = callerName;
    m_rowValues = QHash<QString, QVariant>(current.cbegin(), current.cend());
    return true;
}

bool CCall::LoadCall(qint32 dbID)
{
    DatabaseConnection& connection = openCallDatabase(m_context);
    QSqlQuery select =
        executedStatement(connection.database(), QStringLiteral("SELECT * FROM Calls WHERE CallID=?"), {dbID});
    if (!select.next())
        return false;
    const auto text = [&](const char* column) { return select.value(QLatin1String(column)).toString(); };
    DBCallID = dbID;
    const QString device = text("CalledDevice");
    lDeviceID = -1;
    if (!device.isEmpty())
        lDeviceID = m_context.deviceIdFromName(device);
    setCallerID(text("CallerID"));
    CallerName = text("CallerName");
    CallerGUID = text("CallerGUID");
    CallerExtra = text("CallerExtra");
    setCalledID(text("CalledID"));
    CalledName = text("CalledName");
    CalledGUID = text("CalledGUID");
    CalledExtra = text("CalledExtra");
    m_answered = select.value(QStringLiteral("Answered")).toBool();
    Outgoing = !select.value(QStringLiteral("Incoming")).toBool();
    CallStart = dateTimeFromSql(select.value(QStringLiteral("CallDate")));
    const QDateTime end = dateTimeFromSql(select.value(QStringLiteral("CallEnd")));
    if (end.isValid())
        CallEnd = end;
    m_saved = true;
    m_readFromRow = true;
    const QList<std::pair<QString, QVariant>> read =
        rowValues(*this, storedCallerName(CallerName), callsTextSizes(connection.database()));
    m_rowValues = QHash<QString, QVariant>(read.cbegin(), read.cend());
    return true;
}

int CCall::savedNameLength(bool caller) const
{
    return callsTextSizes(openCallDatabase(m_context).database())
        .value(caller ? QStringLiteral("callername") : QStringLiteral("calledname"), -1);
}

void prepareCallRows(CallRecordContext& context)
{
    DatabaseConnection& connection = context.callDatabase();
    if (connection.State() != DatabaseConnection::adStateOpen)
        return;
    callsTextSizes(connection.database());
    context.callRowIds().seed(connection);
    // Prepared and run once; what it reads is dropped.
    connection.reusedStatement(rowStateQuery(), {0});
}

void CCall::DeleteRow()
{
    m_deferredSaveAt = QDateTime();
    m_reservedRowId = 0;
    if (!m_saved)
        return;
    const bool deleted = trapErrors(QString(), [this] {
        executedStatement(openCallDatabase(m_context).database(), QStringLiteral("DELETE FROM Calls WHERE CallID=?"),
                          {DBCallID});
    });
    if (!deleted)
        return;
    m_saved = false;
    m_rowValues.clear();
    DBCallID = 0;
    m_context.historyChanged(0);
}

} // namespace kestrin
