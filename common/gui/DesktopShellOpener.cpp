#include "DesktopShellOpener.h"

#include <QDesktopServices>

namespace kestrin {

bool DesktopShellOpener::openUrl(const QUrl& url)
{
    // True only says that a handler was started; a later failure of the handler stays unseen.
    return QDesktopServices::openUrl(url);
}

} // namespace kestrin
