#pragma once

// What the tests of the whole program share.

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"

#include <QList>
#include <QPair>
#include <QProcess>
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

} // namespace kestrin::testing
