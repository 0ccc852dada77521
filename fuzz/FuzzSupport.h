#pragma once

#include "common/testsupport/TestEnvironment.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace kestrin::fuzz {

// The QCoreApplication that Qt's files, timers and sockets need, made once for the run.
void startApplication(int* argc, char*** argv);

// A private world for the whole run: fresh hives, log and data folders, recorded boxes.
testing::TestEnvironment& environment();

inline QByteArray bytesOf(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Writes bytes to the file relative (below the private world's folder); its full path.
QString writeInputFile(const QString& relative, const QByteArray& bytes);

} // namespace kestrin::fuzz
