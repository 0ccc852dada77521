#pragma once

// What the tests of the whole program share.

#include "common/Settings.h"
#include "common/testsupport/QtNotes.h"
#include "common/testsupport/TestEnvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QLocalSocket>
#include <QPair>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace kestrin::testing {

// Runs kestrin-phone against the running program; its output, trimmed. A loaded machine can
// take many seconds to start the tool.
inline QString phone(const QStringList& arguments)
{
    QProcess tool;
    tool.start(TestEnvironment::binary("kestrin-phone"), arguments);
    if (!tool.waitForFinished(60000) || tool.exitCode() != 0)
        return "failed: " + QString::fromUtf8(tool.readAllStandardError());
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

// Runs one SQL text on a file through a read-only connection of its own; the first column of
// each row.
inline QStringList firstColumn(const QString& file, const QString& sql)
{
    QStringList values;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "first-column");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        QSqlQuery query(db);
        if (db.open() && query.exec(sql)) {
            while (query.next())
                values << query.value(0).toString();
        }
    }
    QSqlDatabase::removeDatabase("first-column");
    return values;
}

// The routines the running program asked of the virtual lines, through the phone control.
inline QStringList telephonyJournal(const QString& runtimeFolder)
{
    QLocalSocket socket;
    socket.connectToServer(runtimeFolder + "/kestrin-phone");
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("journal\n");
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(5000))
        answer += socket.readAll();
    if (!answer.startsWith("OK "))
        return {};
    QStringList calls;
    for (const QJsonValue& entry : QJsonDocument::fromJson(answer.mid(3)).array()) {
        const QJsonObject object = entry.toObject();
        calls << object["routine"].toString() + "(" + object["arguments"].toVariant().toStringList().join(",") + ")";
    }
    return calls;
}

inline QStringList tablesOf(const QString& file)
{
    QStringList tables;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "inspect");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open())
            tables = db.tables();
    }
    QSqlDatabase::removeDatabase("inspect");
    return tables;
}

// The values of one column of Calls, in row order.
inline QStringList callsColumn(const QString& file, const QString& column)
{
    return firstColumn(file, "SELECT " + column + " FROM Calls ORDER BY CallID");
}

// CalledDevice of every Calls row of a database file.
inline QStringList calledDevices(const QString& file)
{
    return callsColumn(file, "CalledDevice");
}

// The contact source maps People of the given connection.
inline void mapPeopleTable(const QString& connectString)
{
    for (const auto& [name, value] : QList<QPair<QString, QString>>{{"ConnectString", connectString},
                                                                   {"DBTable", "People"},
                                                                   {"PrimKey", "ID"},
                                                                   {"FirstName", "First"},
                                                                   {"LastName", "Last"},
                                                                   {"Number1", "Phone"}})
        SaveUserSetting("Data", name, value);
    SaveUserSetting("Options", "DataSource", "1");
}

inline QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The Calls rows of a database file: CallerID|CallerName|CallerGUID|CalledID|Answered|CallEnd set|CallDuration set.
inline QStringList callRows(const QString& file)
{
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "calls");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        if (db.open()) {
            QSqlQuery query(db);
            query.exec("SELECT CallerID, CallerName, CallerGUID, CalledID, Answered, CallEnd, CallDuration FROM Calls "
                       "ORDER BY CallID");
            while (query.next())
                rows << QStringList{query.value(0).toString(), query.value(1).toString(), query.value(2).toString(),
                                    query.value(3).toString(), QString::number(query.value(4).toBool()),
                                    QString::number(!query.value(5).isNull()),
                                    QString::number(!query.value(6).isNull())}
                            .join('|');
        }
    }
    QSqlDatabase::removeDatabase("calls");
    return rows;
}

// Runs a tool of the build with arguments; its exit code, -1 when it did not end.
inline int runTool(const QString& tool, const QStringList& arguments)
{
    QProcess process;
    process.start(TestEnvironment::binary(tool), arguments);
    return process.waitForFinished(20000) && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

// Settings of a user who monitors the named virtual lines from the start, with logging on.
inline void monitorOnStart(const QStringList& lines)
{
    for (const QString& line : lines)
        SaveUserSetting("Options\\Devices\\" + line, "Monitor", "1");
    SaveUserSetting("Options", "ConnectOnStart", "1");
    SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
    SaveMachineSetting("", "Debug", "1");
}

// A contacts file whose table People knows Ann Lee (key 7) at 0301234.
inline bool createPeopleTable(const QString& file)
{
    bool created = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "people");
        db.setDatabaseName(file);
        QSqlQuery query(db);
        created = db.open() && query.exec("CREATE TABLE People (ID INTEGER, First TEXT, Last TEXT, Phone TEXT)") &&
                  query.exec("INSERT INTO People VALUES (7, 'Ann', 'Lee', '0301234')");
    }
    QSqlDatabase::removeDatabase("people");
    return created;
}

// The real program with its phone control on and its Qt notes marked, ended when the test ends;
// started through the launcher's command when one is given.
struct RunningKestrin {
    explicit RunningKestrin(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                            const QStringList& launcher = {})
    {
        environment.insert("KESTRIN_PHONE_CONTROL", "1");
        process.setProcessEnvironment(markingQtNotes(environment));
        const QString program = TestEnvironment::binary("Kestrin");
        if (launcher.isEmpty())
            process.start(program, {});
        else
            process.start(launcher.first(), launcher.mid(1) << program);
    }
    ~RunningKestrin()
    {
        process.kill();
        process.waitForFinished();
    }

    QProcess process;
};

} // namespace kestrin::testing
