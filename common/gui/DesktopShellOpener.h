#pragma once

#include "common/Shell.h"

namespace kestrin {

// Opens web addresses and documents with the desktop's handlers; starts programs detached.
class DesktopShellOpener : public ProgramOnlyShellOpener {
public:
    bool openUrl(const QUrl& url) override;
};

} // namespace kestrin
