#pragma once

#include <QString>

namespace kestrin {

// A per-user lock shared by the main program and the setup wizard. Taking it succeeds for the
// first process only; the kernel drops it when that process ends, so no stale lock remains.
// The descriptor stays open for the life of the process and is not inherited by children.
bool acquireSingleInstanceLock(const QString& name = QStringLiteral("KESTRIN_CLIENT_MUTEX"));

} // namespace kestrin
