#pragma once

#include <QString>

namespace kestrin {

// Twips (1/1440 inch) of the primary screen: 1440 / its logical DPI, x and y apart (15 at
// 96 dpi).
double twipsPerPixelX();
double twipsPerPixelY();

int pixelsToTwipsX(int pixels);
int pixelsToTwipsY(int pixels);
int twipsToPixelsX(double twips);
int twipsToPixelsY(double twips);

// Stored sizes: whole numbers as decimal text. Reading accepts "." or "," as the decimal
// separator; false in ok for text that is no number.
QString twipsText(double twips);
double twipsFromText(const QString& text, bool* ok = nullptr);

} // namespace kestrin
