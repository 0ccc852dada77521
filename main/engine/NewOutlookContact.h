#pragma once

#include "main/engine/OutlookServices.h"

#include <QString>

namespace kestrin {

// A new contact in the configured contacts folder with the last name and the home number, then
// shown (display, unsaved until the user saves it) or saved. Errors reach the caller; a folder
// that cannot be reached (reported) gives no contact.
CreatedOutlookContact createOutlookContact(const QString& lastName, const QString& homeTelephoneNumber, bool display);

} // namespace kestrin
