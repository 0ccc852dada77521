#include "LocalTimeZone.h"

#include <QFile>
#include <QFileInfo>

#include <ctime>
#include <sys/stat.h>

namespace kestrin {

LocalTimeZone::LocalTimeZone(const QString& zoneFile, QObject* parent)
    : QObject(parent)
    , m_file(zoneFile)
{
    if (qEnvironmentVariableIsSet("TZ"))
        return;
    m_stamp = stampOf(m_file);
    pin();
    // The file is usually a link that a zone change replaces: the folder shows that, the file
    // itself an edit in place.
    m_watcher.addPath(QFileInfo(m_file).absolutePath());
    watchFile();
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { followChange(false); });
    connect(&m_watcher, &QFileSystemWatcher::fileChanged, this, [this] { followChange(true); });
}

std::optional<LocalTimeZone::Stamp> LocalTimeZone::stampOf(const QString& file)
{
    struct stat info {};
    if (::stat(QFile::encodeName(file).constData(), &info) != 0)
        return std::nullopt;
    return Stamp{QFileInfo(file).symLinkTarget(), qint64(info.st_ino),
                 qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void LocalTimeZone::followChange(bool fileChanged)
{
    // The folder changes for other files too.
    const std::optional<Stamp> now = stampOf(m_file);
    if (!fileChanged && now == m_stamp)
        return;
    m_stamp = now;
    // A replaced file or link is watched anew, at what the name now stands for.
    m_watcher.removePath(m_file);
    watchFile();
    pin();
}

void LocalTimeZone::watchFile()
{
    if (QFileInfo::exists(m_file))
        m_watcher.addPath(m_file);
}

void LocalTimeZone::pin()
{
    // The library reads the file again only when TZ reads differently: the same file is named
    // by turns in two spellings.
    const QFileInfo file(m_file);
    const QString spelling = m_alternateSpelling ? file.absolutePath() + QStringLiteral("/./") + file.fileName()
                                                 : file.absoluteFilePath();
    m_alternateSpelling = !m_alternateSpelling;
    qputenv("TZ", QFile::encodeName(u':' + spelling));
    ::tzset();
}

} // namespace kestrin
