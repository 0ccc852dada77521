/*
 * Wraps POSIX and Qt file calls for the program's file handling. Temporary files live in a private
 * per-process folder created by GetTempFolder, and MakeTempFileName creates unique owner-only
 * files inside it. Writes go through openForWriting (new files get mode 0600) and writeAll, which
 * retries interrupted and partial writes. The extension helpers share fileNameStart, so only the
 * last path component is searched for a dot.
 */
#include "FileSystem.h"

#include "Component.h"
#include "Error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrin {

namespace {

const QString slash = QStringLiteral("/");

// Writes all bytes to fd, retrying after interruptions; false when not all were written.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        // A short write advances written and the loop sends the rest; n == 0 would repeat forever,
        // so it counts as failure below.
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        written += n;
    }
    return true;
}

// Opens path for writing with the given creation flags; new files are owner-only.
int openForWriting(const QString& path, int flags)
{
    // O_CLOEXEC keeps the descriptor out of child processes started later.
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
}

// Letters and digits only, so a name received from outside cannot leave the folder.
QString safeExtension(const QString& extension)
{
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9]{1,10}$"));
    // ".png" and "png" both give "png"; "../x" fails the pattern and gives "tmp".
    const QString bare = extension.startsWith(u'.') ? extension.mid(1) : extension;
    return allowed.match(bare).hasMatch() ? bare : QStringLiteral("tmp");
}

QString tempFilePrefix()
{
    // At most three characters, and each one that is not an ASCII letter or digit becomes "_",
    // e.g. "Kö-" gives "K__", so the prefix is safe in a file name.
    QString prefix = component().name.left(3);
    for (QChar& c : prefix) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80))
            c = u'_';
    }
    return prefix;
}

qsizetype fileNameStart(const QString& path)
{
    // With no "/" this gives 0, so the whole string is treated as the file name.
    return path.lastIndexOf(u'/') + 1;
}

// Position of the extension's dot in the file-name part, or -1.
qsizetype extensionDot(const QString& path)
{
    const qsizetype dot = path.lastIndexOf(u'.');
    // In "dir.v/file" the dot sits before the name start, so the result is -1 and the path has no
    // extension.
    return dot >= fileNameStart(path) ? dot : -1;
}

} // namespace

QString AddBackslash(const QString& path)
{
    // "a//" gives "a/"; "a" gives "a/"; "a/" is returned as it is.
    if (path.endsWith(QLatin1String("//")))
        return path.chopped(1);
    return path.endsWith(u'/') ? path : path + slash;
}

QString GetTempFolder()
{
    // Destroyed at exit, which removes the folder and every picture left in it.
    static const QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/kestrin-%1-XXXXXX").arg(tempFilePrefix()));
    // The static is built once, on first call; an invalid folder gives "", which MakeTempFileName
    // treats as failure.
    return folder.isValid() ? AddBackslash(folder.path()) : QString();
}

QString MakeTempFileName(const QString& extension)
{
    const QString folder = GetTempFolder();
    if (folder.isEmpty())
        return {};
    const QString suffix = u'.' + safeExtension(extension);
    const QString prefix = tempFilePrefix();
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The name is folder, prefix, a 32-bit random number in hex, then suffix, e.g.
        // ".../Kes1f3a9c0.png".
        const QString name = folder + prefix + QString::number(QRandomGenerator::global()->generate(), 16) + suffix;
        // O_EXCL makes the create fail if the name already exists, so a returned name is never one
        // another caller holds.
        const int fd = openForWriting(name, O_EXCL);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        // Only a name clash is worth another random try; any other error would recur, so the loop
        // stops.
        if (errno != EEXIST)
            return {};
    }
    return {};
}

bool FileExists(const QString& path)
{
    struct stat status {};
    // stat follows symbolic links, so a link whose target is missing counts as absent.
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &status) == 0;
}

bool DirExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

QString ReadFileToString(const QString& path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Error(75, QStringLiteral("Path/File access error: %1 (%2)").arg(path, file.errorString()));
    // fromLatin1 maps each byte to the code point of the same value, so no byte is lost or
    // rejected.
    return QString::fromLatin1(file.readAll());
}

bool RemoveFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // lstat does not follow links, so the link itself is what gets checked and unlinked.
    if (::lstat(native.constData(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        throw Error(-1, QStringLiteral("Kann %1 nicht löschen!").arg(path));
    }
    ::unlink(native.constData());
    // Success is judged by the path no longer existing, not by the result of unlink.
    return !FileExists(path);
}

bool WriteTextFile(const QString& path, const QString& text, bool overwrite)
{
    // O_APPEND places each write at the current end even while others append; O_TRUNC empties an
    // existing file.
    const int fd = openForWriting(path, overwrite ? O_TRUNC : O_APPEND);
    if (fd < 0)
        return false;
    // One write per call, so lines appended by several processes stay whole.
    const bool written = writeAll(fd, text.toUtf8() + "\r\n");
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

bool MakePath(const QString& path)
{
    // mkpath also succeeds when the folder already exists; the DirExists check rejects a path that
    // is a file.
    return !path.isEmpty() && QDir().mkpath(path) && DirExists(path);
}

QString StripExtension(const QString& path)
{
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? path : path.left(dot);
}

QString GetFileExtension(const QString& path)
{
    const qsizetype dot = extensionDot(path);
    return dot < 0 ? QString() : path.mid(dot + 1);
}

bool SaveFieldToFile(const QVariant& field, const QString& path)
{
    try {
        // A missing file just returns false here; a file whose status cannot be read throws, which
        // is caught below.
        RemoveFile(path);
    } catch (const Error&) {
        // Opening with O_TRUNC below empties it anyway, where that is allowed.
    }
    const int fd = openForWriting(path, O_TRUNC);
    if (fd < 0)
        return false;
    const bool readable = !field.isNull() && field.canConvert<QByteArray>();
    const QByteArray bytes = readable ? field.toByteArray() : QByteArray();
    // An empty byte array is never written, so a null or empty field leaves a zero-length file and
    // returns false.
    const bool written = !bytes.isEmpty() && writeAll(fd, bytes);
    const bool closed = ::close(fd) == 0;
    return written && closed;
}

} // namespace kestrin
