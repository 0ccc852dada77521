/*
 * Makes new contact keys and turns file sizes into text; neither function keeps state.
 */
#include "ContactFiles.h"

#include <QFileInfo>
#include <QUuid>

#include <cmath>

namespace kestrin::contacts {

QString CreateGUID()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

QString GetFileSizeText(const QString& path, bool formatted)
{
    const QFileInfo file(path);
    // A directory or a missing path counts as zero bytes.
    const qint64 size = file.isFile() ? file.size() : 0;
    if (!formatted)
        return QString::number(size);
    // std::nearbyint rounds halves to the even neighbour in the default rounding mode.
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" Byte");
    if (size < 1024 * 1024)
        return QString::number(qint64(std::nearbyint(double(size) / 1024))) + QStringLiteral(" kB");
    // Rounds to hundredths: 1,572,864 bytes gives 1.5, printed "1,5 MB"; 'g' with 15 digits writes
    // no trailing zeros.
    const double megabytes = std::nearbyint(double(size) / 1024 / 1024 * 100) / 100;
    return QString::number(megabytes, 'g', 15).replace(u'.', u',') + QStringLiteral(" MB");
}

} // namespace kestrin::contacts
