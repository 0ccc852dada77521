/*
 * Checks that a ProgID has a safe form and builds its registry key under Software\Classes. It also
 * checks a library path before loading, one condition at a time, and answers the first failure as
 * a message that names the path.
 */
#include "ComponentRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace kestrin::sdk {

bool isProgId(const QString& progId)
{
    // Anchored at both ends, so an empty ProgID, one with a backslash or a space, or one longer
    // than 255 characters is rejected.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_.]{1,255}$"));
    return form.match(progId).hasMatch();
}

QString registrationKey(const QString& progId)
{
    return QStringLiteral("Software\\Classes\\") + progId;
}

QString unsafeModulePathReason(const QString& path)
{
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("library path %1 is not absolute").arg(path);
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return QStringLiteral("library %1 is missing").arg(path);
    // This check comes after stat because canonicalFilePath answers "" for a file that does not
    // exist, so a missing file reports as missing rather than as not canonical. A path through a
    // symlink or with ".." differs from its canonical form and fails here.
    if (QFileInfo(path).canonicalFilePath() != path)
        return QStringLiteral("library path %1 is not canonical").arg(path);
    if (!S_ISREG(file.st_mode))
        return QStringLiteral("library %1 is not a regular file").arg(path);
    struct stat folder {};
    const QString folderPath = QFileInfo(path).absolutePath();
    if (::stat(QFile::encodeName(folderPath).constData(), &folder) != 0)
        return QStringLiteral("folder of library %1 is missing").arg(path);
    // Write permission for group or others on the file or on its folder fails the check; write
    // permission for the owner is allowed.
    if ((file.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return QStringLiteral("library %1 or its folder is writable by others").arg(path);
    return {};
}

} // namespace kestrin::sdk
