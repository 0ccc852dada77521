/*
 * Works out the program's per-user folders. State and data folders come from an override variable,
 * else from "kestrin" in the XDG folder. The runtime folder is XDG_RUNTIME_DIR, else "runtime/" in
 * the state folder. The install folder comes from the machine settings. Every folder returned ends
 * with "/", and folders created here are owner-only (0700).
 */
#include "Paths.h"

#include "Settings.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace kestrin {

namespace {

QString withSlash(const QString& path)
{
    return path.endsWith(u'/') ? path : path + u'/';
}

// $overrideVariable, else "kestrin" in $xdgVariable (~/<xdgDefault> without it); created
// owner-only.
QString kestrinFolder(const char* overrideVariable, const char* xdgVariable, const char* xdgDefault)
{
    QString folder = qEnvironmentVariable(overrideVariable);
    if (folder.isEmpty()) {
        QString xdg = qEnvironmentVariable(xdgVariable);
        if (xdg.isEmpty())
            xdg = QDir::homePath() + u'/' + QLatin1String(xdgDefault);
        folder = xdg + QStringLiteral("/kestrin");
    }
    // For example, with neither variable set, stateFolder gives "~/.local/state/kestrin/" with the
    // home path expanded.
    folder = withSlash(folder);
    makePrivateFolder(folder);
    return folder;
}

} // namespace

bool makePrivateFolder(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    // An empty path gives false, and an existing folder gives true without its permissions being
    // touched.
    if (clean.isEmpty() || QDir(clean).exists())
        return !clean.isEmpty();
    // Parents first, each created owner-only like the folder itself.
    makePrivateFolder(QFileInfo(clean).path());
    ::mkdir(QFile::encodeName(clean).constData(), 0700);
    // Success is judged by existence, so a folder that another process created meanwhile still
    // counts.
    return QDir(clean).exists();
}

QString stateFolder()
{
    return kestrinFolder("KESTRIN_STATE_DIR", "XDG_STATE_HOME", ".local/state");
}

QString userDataFolder()
{
    return kestrinFolder("KESTRIN_DATA_HOME", "XDG_DATA_HOME", ".local/share");
}

QString runtimeFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // Used only when it exists; otherwise the fallback is created under the state folder.
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return withSlash(runtime);
    const QString folder = stateFolder() + "runtime/";
    makePrivateFolder(folder);
    return folder;
}

QString InstallDir()
{
    // Empty stored text falls back to registry::installedDataFolder().
    const QString stored = machineText(QString(), QStringLiteral("InstallDir"));
    return withSlash(stored.isEmpty() ? registry::installedDataFolder() : stored);
}

} // namespace kestrin
