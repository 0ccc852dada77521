#include "Paths.h"

#include "Settings.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace kestrin {

namespace {
QString withSlash(const QString& path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}
} // namespace

bool makePrivateFolder(const QString& path)
{
    if (QDir(path).exists())
        return true;
    if (!QDir().mkpath(path))
        return false;
    ::chmod(QFile::encodeName(path).constData(), 0700);
    return true;
}

QString stateFolder()
{
    QString folder = qEnvironmentVariable("KESTRIN_STATE_DIR");
    if (folder.isEmpty()) {
        QString xdg = qEnvironmentVariable("XDG_STATE_HOME");
        if (xdg.isEmpty())
            xdg = QDir::homePath() + "/.local/state";
        folder = xdg + "/kestrin";
    }
    folder = withSlash(folder);
    makePrivateFolder(folder);
    return folder;
}

QString userDataFolder()
{
    QString folder = qEnvironmentVariable("KESTRIN_DATA_HOME");
    if (folder.isEmpty()) {
        QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
        if (xdg.isEmpty())
            xdg = QDir::homePath() + "/.local/share";
        folder = xdg + "/kestrin";
    }
    folder = withSlash(folder);
    makePrivateFolder(folder);
    return folder;
}

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return withSlash(runtime);
    const QString folder = stateFolder() + "runtime/";
    makePrivateFolder(folder);
    return folder;
}

QString InstallDir()
{
    const QString stored = machineText(QString(), QStringLiteral("InstallDir"));
    return withSlash(stored.isEmpty() ? registry::installedDataFolder() : stored);
}

} // namespace kestrin
