#pragma once

#include <QString>

namespace kestrin {

// Whether sent equals expected, in a time that does not tell where they differ.
bool passwordMatches(const QString& sent, const QString& expected);

} // namespace kestrin
