#pragma once

#include <QIcon>
#include <QStyle>

class QWidget;

namespace kestrin {

// The widget's style's standard icon, made once per style and kind and shared from then on: a
// style builds each standard icon anew from images of every size, which the many buttons with
// the same icon would otherwise each keep.
QIcon sharedStandardIcon(const QWidget& widget, QStyle::StandardPixmap which);

} // namespace kestrin
