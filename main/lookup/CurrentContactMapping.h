#pragma once

#include "ContactTableMapping.h"

namespace kestrin {

// The mapping as ContactTableMapping::read gives it, read again only when the user settings
// file has changed since: a commit by any connection (this run's own writes included) or
// another file at the settings path.
const ContactTableMapping& currentContactTableMapping();

} // namespace kestrin
