/*
 * Converts between screen pixels and twips using the primary screen's logical DPI, and writes and
 * reads twips values as text.
 */
#include "Twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace kestrin {

namespace {

constexpr double twipsPerInch = 1440.0;

double twipsPer(double dotsPerInch)
{
    // Without a screen, or with a DPI of zero, 15 is used; at 120 dpi a pixel is 12 twips.
    return dotsPerInch > 0 ? twipsPerInch / dotsPerInch : 15.0;
}

} // namespace

double twipsPerPixelX()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return twipsPer(screen ? screen->logicalDotsPerInchX() : 0);
}

double twipsPerPixelY()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return twipsPer(screen ? screen->logicalDotsPerInchY() : 0);
}

int pixelsToTwipsX(int pixels)
{
    // At 144 dpi, 100 pixels give 100 × 10 = 1000 twips. Results are rounded, not truncated.
    return int(std::nearbyint(pixels * twipsPerPixelX()));
}

int pixelsToTwipsY(int pixels)
{
    return int(std::nearbyint(pixels * twipsPerPixelY()));
}

int twipsToPixelsX(double twips)
{
    return int(std::nearbyint(twips / twipsPerPixelX()));
}

int twipsToPixelsY(double twips)
{
    return int(std::nearbyint(twips / twipsPerPixelY()));
}

QString twipsText(double twips)
{
    // Rounded to a whole number: 1234.6 gives "1235".
    return QString::number(qint64(std::nearbyint(twips)));
}

double twipsFromText(const QString& text, bool* ok)
{
    QString number = text.trimmed();
    // "12,5" reads as 12.5. Infinity and NaN count as no number, and any failure returns 0.
    number.replace(u',', u'.');
    bool converted = false;
    const double value = number.toDouble(&converted);
    const bool valid = converted && std::isfinite(value);
    if (ok)
        *ok = valid;
    return valid ? value : 0.0;
}

} // namespace kestrin
