#pragma once

#include <QVariant>

namespace kestrin {

// The truth value of a stored value: "False", "Falsch" (any case), "0", the empty text, false
// and the number 0 are false; other numbers, true and any other text are true.
bool TextToBoolean(const QVariant& value);

} // namespace kestrin
