#pragma once

#include <QString>

namespace kestrin::wizard {

// A new server password of length characters from digits and Latin letters, drawn from the
// system's random source: the password is all that guards the caller-ID server, so it must
// not be guessable from the time of the run.
QString GeneratePassword(int length);

} // namespace kestrin::wizard
