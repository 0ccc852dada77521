#include "SqliteDriverCheck.h"

#include "ConnectionString.h"

#include "common/MessageBox.h"
#include "common/Component.h"

#include <QSqlDatabase>

namespace kestrin {

bool sqliteDriverAvailable()
{
    const QString driver = QString::fromLatin1(SqliteDriver);
    if (QSqlDatabase::isDriverAvailable(driver))
        return true;
    try {
        MsgBox(translated(QStringLiteral("The database driver %s is not installed. Kestrin cannot run without it."),
                          {driver}),
               vbOKOnly | vbCritical);
    } catch (...) {
        // The answer is the same whether the box could be shown or not.
    }
    return false;
}

} // namespace kestrin
