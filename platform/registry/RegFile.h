#pragma once

#include "platform/registry/Registry.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

namespace kestrin::registry {

// The registry editor's ".reg" format ("Windows Registry Editor Version 5.00", UTF-16LE).
// A full key name starts with HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.

struct RegFileResult {
    bool ok = false;
    QString error; // names the offending line when ok is false
};

// The key and everything below it, in pre-order, as one state of its hive; a missing key gives
// only the header.
QByteArray exportRegFile(const QString& fullKeyName);
QByteArray exportRegFile(const Hive& source, Root root, const QString& keyPath);
// The largest ".reg" file an import takes; settings files are far smaller.
inline constexpr qint64 MaxRegFileBytes = 16 * 1024 * 1024;

// Reads UTF-16LE with BOM or UTF-8, line by line: the memory it takes does not grow with the
// file (a file that cannot seek, such as a pipe, is held whole, within the bound). A file over
// MaxRegFileBytes is refused. Nothing is written unless the whole file parses and every hive it
// touches accepts the writes; each hive's writes form one transaction.
RegFileResult importRegFile(QIODevice& device);
RegFileResult importRegFile(const QByteArray& content);

bool splitFullKeyName(const QString& fullKeyName, Root* root, QString* keyPath);

} // namespace kestrin::registry
