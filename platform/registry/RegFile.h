#pragma once

#include "platform/registry/Registry.h"

#include <QByteArray>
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
// Reads UTF-16LE with BOM or UTF-8. Nothing is written unless the whole file parses and every
// hive it touches accepts the writes; each hive's writes form one transaction.
RegFileResult importRegFile(const QByteArray& content);

bool splitFullKeyName(const QString& fullKeyName, Root* root, QString* keyPath);

} // namespace kestrin::registry
