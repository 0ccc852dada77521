/*
 * Gives fuzz targets one lasting test environment, a decoder for inputs shaped as fetched answers,
 * input files below that environment and a hive reset between inputs.
 */
#include "FuzzSupport.h"

#include "common/HttpGet.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdlib>

namespace kestrin::fuzz {

testing::TestEnvironment& environment()
{
    static testing::TestEnvironment world;
    return world;
}

QString fetchedText(const uint8_t* data, size_t size)
{
    const QByteArray bytes = bytesOf(data, size);
    // Splits at the first newline only, so "text/html\nab" gives "text/html" and "ab"; without a
    // newline the whole input is the first line and the rest is empty.
    const qsizetype lineEnd = bytes.indexOf('\n');
    if (lineEnd < 0)
        return decodeBody({}, bytes);
    return decodeBody(bytes.mid(lineEnd + 1), bytes.left(lineEnd));
}

QString writeInputFile(const QString& relative, const QByteArray& bytes)
{
    const QString path = environment().path(relative);
    // Creates the parent folders first, so a relative path with subfolders can be opened.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort(); // a fuzz run on a full disk proves nothing
    return path;
}

void emptyHive(registry::Root root)
{
    registry::Hive& hive = registry::hive(root);
    for (const QString& key : hive.subkeys(QString()))
        hive.deleteTree(key);
    for (const registry::RawValue& value : hive.values(QString()))
        hive.deleteValue(QString(), value.name);
}

} // namespace kestrin::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Static, so the application lives for the whole run; Qt keeps the argc it is given by
    // reference.
    static QCoreApplication application(*argc, *argv);
    kestrin::fuzz::environment();
    return 0;
}
