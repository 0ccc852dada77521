#pragma once

#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace kestrin::fuzz {

// Every target gets, before its first input (LLVMFuzzerInitialize), the QCoreApplication that
// Qt's files, timers and sockets need and a private world for the whole run: fresh hives, log
// and data folders, recorded boxes.
testing::TestEnvironment& environment();

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// A fetched answer as the page targets take it: its Content-Type on the first line, the body
// after it, decoded as HttpGet decodes it.
QString fetchedText(const uint8_t* data, size_t size);

// Writes bytes to the file relative (below the private world's folder); its full path.
QString writeInputFile(const QString& relative, const QByteArray& bytes);

// Removes every key of the hive and the values of its root, so the next input meets it as the
// first did.
void emptyHive(registry::Root root);

} // namespace kestrin::fuzz
