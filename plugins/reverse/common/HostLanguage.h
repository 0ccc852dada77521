#pragma once

#include "common/LocVesk.h"

#include <QString>

namespace kestrin::reverse {

// The language the host shows, as the plug-in's own localization: the column LanguageColumn
// (user root) of the installation's language database, as every program opens it. A plug-in
// follows it at each lookup, so the host's language menu reaches the plug-in's lines too.
class HostLanguage {
public:
    HostLanguage();

    // Opens the host's language when it changed since the last call, and makes it this
    // module's translation. A language that does not open is logged once; texts stay native.
    void follow();

private:
    LocVesk m_loc;
    QString m_followed; // database and column tried last
};

} // namespace kestrin::reverse
