#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace kestrin::contacts {

// The picture column holds the complete bytes of one picture file. What the contact manager
// stores is a 24-bit BMP of the work size; any format the image loader knows is shown.
inline constexpr QSize WorkPictureSize{204, 252};
inline constexpr QSize ThumbnailSize{52, 64};

// The whole image scaled to the work size (aspect not kept) as 24-bit BMP bytes; empty for a
// null image.
QByteArray storedPictureBytes(const QImage& image);

// The picture of stored bytes; a null image for no bytes or bytes that are no picture.
QImage pictureFromStoredBytes(const QByteArray& bytes);

// The image scaled over the thumbnail size.
QImage thumbnailOf(const QImage& image);

} // namespace kestrin::contacts
