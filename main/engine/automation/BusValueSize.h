#pragma once

#include <QVariant>

namespace kestrin {

// The size of a value a client sent over the bus: every text counts its characters, every byte
// array its bytes, every other value one (an empty text too); containers count what they hold.
// Counting stops once the size passes limit, so a huge value costs no more than limit to judge.
qsizetype busValueSize(const QVariant& value, qsizetype limit);

} // namespace kestrin
