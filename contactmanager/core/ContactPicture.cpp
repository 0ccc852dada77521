/*
 * Converts contact pictures between images and the bytes kept in the picture column, and scales
 * images down to thumbnails.
 */
#include "ContactPicture.h"

#include <QBuffer>

namespace kestrin::contacts {

QByteArray storedPictureBytes(const QImage& image)
{
    if (image.isNull())
        return {};
    // RGB888 makes the saved BMP 24-bit; a 100×100 image comes out 204×252, stretched.
    const QImage work = image.scaled(WorkPictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                            .convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    work.save(&buffer, "BMP");
    return bytes;
}

QImage pictureFromStoredBytes(const QByteArray& bytes)
{
    QImage image;
    // loadFromData leaves the image null when the bytes are no picture.
    if (!bytes.isEmpty())
        image.loadFromData(bytes);
    return image;
}

QImage thumbnailOf(const QImage& image)
{
    if (image.isNull())
        return {};
    return image.scaled(ThumbnailSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace kestrin::contacts
