#include "DesktopShellOpener.h"

#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>

namespace kestrin {

OpenOutcome DesktopShellOpener::openUrl(const QUrl& url)
{
    // Opened only says that the opener started; a later failure of the opener stays unseen.
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty())
        return QProcess::startDetached(opener, {url.toString(QUrl::FullyEncoded)}) ? OpenOutcome::Opened
                                                                                  : OpenOutcome::OpenerFailed;
    // Without the desktop's opener the platform may still know a browser of its own.
    return QDesktopServices::openUrl(url) ? OpenOutcome::Opened : OpenOutcome::NoOpener;
}

} // namespace kestrin
