#pragma once

#include "CommandLine.h"

namespace kestrin::contacts {

// Whether the source of an import can be reached, which decides whether its menu item shows:
// Outlook unless the user option DisableOutlook is 1; the chat client when its SkypePath
// (user root, outside the program key) is set; the address book when it opens (the one test
// the list and the import window share).
bool importSourceAvailable(ImportSource source);

} // namespace kestrin::contacts
