#pragma once

#include "common/Shell.h"

namespace kestrin {

// Opens web addresses and documents with the desktop's opener (xdg-open), else with what the
// platform knows; starts programs detached.
class DesktopShellOpener : public ProgramOnlyShellOpener {
public:
    OpenOutcome openUrl(const QUrl& url) override;
};

} // namespace kestrin
