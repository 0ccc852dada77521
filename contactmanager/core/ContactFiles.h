#pragma once

#include <QString>

namespace kestrin::contacts {

// A new contact key: a GUID in braces, 38 characters, hexadecimal digits in upper case.
QString CreateGUID();

// The size of the file at path ("0" for a missing one). Formatted: whole bytes below 1,024
// ("512 Byte"), whole kilobytes below 1,048,576 ("2 kB"), else megabytes with up to two
// decimals and a decimal comma ("1,5 MB"); halves round to the even neighbour.
QString GetFileSizeText(const QString& path, bool formatted);

} // namespace kestrin::contacts
