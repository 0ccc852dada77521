/*
 * Device and inode come from stat on the locally encoded path; a failing stat, such as for a
 * missing file, gives nullopt.
 */
#include "FileIdentity.h"

#include <QFile>

#include <sys/stat.h>

namespace kestrin {

std::optional<FileIdentity> fileIdentity(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

} // namespace kestrin
