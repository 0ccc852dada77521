#include "SharedStandardIcon.h"

#include <QHash>
#include <QWidget>

namespace kestrin {

QIcon sharedStandardIcon(const QWidget& widget, QStyle::StandardPixmap which)
{
    // GUI thread only, as the widgets that show them.
    static QHash<QPair<QString, int>, QIcon> icons;
    const QStyle* style = widget.style();
    const QPair<QString, int> key{style->name(), int(which)};
    auto found = icons.constFind(key);
    if (found == icons.constEnd())
        found = icons.insert(key, style->standardIcon(which, nullptr, &widget));
    return *found;
}

} // namespace kestrin
