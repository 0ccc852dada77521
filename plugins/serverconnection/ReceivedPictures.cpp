/*
 * Saves a pushed call's picture, read from the message fields after its extension field, as a
 * temporary file, and keeps the saved files oldest first with their byte total. Before each write
 * the oldest files are removed until the new one fits the bound, so the total never passes it.
 */
#include "ReceivedPictures.h"

#include "common/FileSystem.h"
#include "common/wire/WireMessage.h"
#include "common/wire/WirePicture.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kestrin::serverconnection {

namespace {

// Writes the bytes as the whole file; false on any failure.
bool WriteBinaryFile(const QString& path, const QByteArray& bytes)
{
    // QSaveFile writes aside and puts the file at path only on commit, so a failed write leaves no
    // partial picture there.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

ReceivedPictures::ReceivedPictures(qint64 maxBytes)
    : m_maxBytes(maxBytes)
{
}

ReceivedPictures::Result ReceivedPictures::save(const wire::WireMessage& message, int extensionField)
{
    QString extension = message.field(extensionField);
    if (extension.isEmpty())
        return {};
    // With the dot dropped, ".png" and "png" both compare equal to the suffix of the made name.
    if (extension.startsWith(u'.'))
        extension.remove(0, 1);
    // Too long a text is refused before it is joined and decoded.
    const bool fits = wire::pictureTextLength(message, extensionField + 1) <= wire::MaxPictureTextLength;
    const QByteArray bytes = fits ? wire::joinPictureFields(message, extensionField + 1) : QByteArray();
    // The path stays empty, and the result Unusable, when the text or the bytes pass the wire
    // limits or this store's own bound.
    const QString path =
        fits && bytes.size() <= wire::MaxPictureBytes && bytes.size() <= m_maxBytes ? MakeTempFileName(extension) : QString();
    if (!path.isEmpty()) {
        // With a bound of 64 MiB, 60 MiB kept and 10 MiB new, the oldest files go until at most 54
        // MiB remain.
        makeRoomFor(bytes.size());
        // A refused extension comes back as another one.
        if (QFileInfo(path).suffix() == extension && WriteBinaryFile(path, bytes)) {
            m_kept.push_back({path, bytes.size()});
            m_keptBytes += bytes.size();
            return {Outcome::Saved, path};
        }
        // The name made for it is removed again whenever the picture is not kept.
        QFile::remove(path);
    }
    return {Outcome::Unusable, {}};
}

void ReceivedPictures::makeRoomFor(qint64 bytes)
{
    while (!m_kept.empty() && m_keptBytes + bytes > m_maxBytes) {
        QFile::remove(m_kept.front().path);
        m_keptBytes -= m_kept.front().bytes;
        m_kept.pop_front();
    }
}

} // namespace kestrin::serverconnection
