#pragma once

namespace kestrin {

// Whether Qt's SQLite driver, which every program of the system stores its data with, is
// installed; when it is not, says so in an OK-only error box.
bool sqliteDriverAvailable();

} // namespace kestrin
