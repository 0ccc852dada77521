#include "NotificationHost.h"

#include <QWidget>

namespace kestrin {

void NotificationHost::applyTransparency(QWidget& window, int percent)
{
    // X11 shows an opacity only under a compositing window manager; the property is set anyway.
    window.setWindowOpacity(1.0 - percent / 100.0);
    // Qt sends the new opacity to the X server only with its next request: a repaint is one.
    window.update();
}

} // namespace kestrin
