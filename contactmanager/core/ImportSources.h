#pragma once

#include "CommandLine.h"

namespace kestrin::contacts {

// Whether the source of an import is set up, which decides whether its menu item shows:
// Outlook unless the user option DisableOutlook is 1; the chat client when its SkypePath
// (user root, outside the program key) is set; the address book when its file is named (user
// value File of Software\AddressBook).
bool importSourceAvailable(ImportSource source);

} // namespace kestrin::contacts
