/*
 * Keeps at most one picture file per call row in the run's temporary folder, recording in m_files
 * whether the call was live when the file was written. keep renames a freshly written file to a
 * fixed per-row name. dropEnded deletes the files of live calls that are no longer live. m_stored
 * limits the files of non-live calls, oldest first. The destructor deletes every file still
 * recorded.
 */
#include "CallPictureFiles.h"

#include "common/FileSystem.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace kestrin {

namespace {

void removeFile(const QString& path)
{
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace

CallPictureFiles::~CallPictureFiles()
{
    for (const Kept& kept : std::as_const(m_files))
        removeFile(kept.path);
}

QString CallPictureFiles::keep(qint32 DBCallID, const QString& written, bool live)
{
    const QString folder = GetTempFolder();
    // A file outside the temporary folder, or any file when no folder is known, is given back
    // untouched and not recorded, so it is never renamed or deleted here.
    if (!written.isEmpty() && (folder.isEmpty() || !written.startsWith(folder)))
        return written;
    // The row's earlier entry leaves both m_files and m_stored first. take gives an empty path
    // when there was none.
    const QString earlier = m_files.take(DBCallID).path;
    m_stored.removeOne(DBCallID);
    if (written.isEmpty()) {
        removeFile(earlier);
        return {};
    }
    const QString suffix = QFileInfo(written).suffix();
    // For example, row 17 with a written "….png" file gives folder + "call-17-picture.png".
    const QString path = folder + QStringLiteral("call-%1-picture").arg(DBCallID)
        + (suffix.isEmpty() ? QString() : u'.' + suffix);
    // When the path is unchanged, the rename below overwrites the old file, so it is only removed
    // here when the suffix differs.
    if (earlier != path)
        removeFile(earlier);
    // rename() replaces the earlier file in one step: a client never reads half of either.
    if (std::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) != 0) {
        // On failure the written file is deleted and "" is given, leaving no entry for the row.
        QFile::remove(written);
        return {};
    }
    m_files.insert(DBCallID, {path, live});
    if (!live) {
        m_stored.append(DBCallID);
        // For example, when a 33rd row is stored, the file of the first-stored row is removed.
        if (m_stored.size() > MaxStoredCallFiles)
            remove(m_stored.takeFirst());
    }
    return path;
}

void CallPictureFiles::dropEnded(const QSet<qint32>& liveRows)
{
    for (auto kept = m_files.begin(); kept != m_files.end();) {
        // Only files recorded as live are judged here; stored files go only through the cap.
        if (kept->live && !liveRows.contains(kept.key())) {
            removeFile(kept->path);
            kept = m_files.erase(kept);
        } else {
            ++kept;
        }
    }
}

void CallPictureFiles::remove(qint32 DBCallID)
{
    removeFile(m_files.take(DBCallID).path);
}

} // namespace kestrin
