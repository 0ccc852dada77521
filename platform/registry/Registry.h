#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin::registry {

// The two roots of the stand-in registry. Each root is one hive file.
enum class Root { LocalMachine, CurrentUser };

// Registry value types as the Windows registry numbers them.
enum ValueType : int {
    RegNone = 0,
    RegSz = 1,
    RegExpandSz = 2,
    RegBinary = 3,
    RegDword = 4,
    RegMultiSz = 7,
};

// A value as stored: REG_SZ data is UTF-8 without a closing NUL, REG_DWORD four bytes
// little-endian, every other type its raw bytes.
struct RawValue {
    QString name;
    int type = RegNone;
    QByteArray data;

    friend bool operator==(const RawValue&, const RawValue&) = default;
};

// Key and value names hold no line break: the line-based ".reg" format could not carry them
// back in, so every write refuses such a name.
bool holdsLineBreak(const QString& name);

// The deepest key the ".reg" format carries, in names below the root. A deeper key path is
// refused by every write and never found by a read.
inline constexpr int MaxKeyDepth = 512;
// keyPath names more than MaxKeyDepth keys (one trailing "\" ignored).
bool exceedsKeyDepth(const QString& keyPath);

// One hive file: a whole tree of keys with typed values. Key paths use "\" between
// components, one trailing "\" is ignored; names compare case-insensitively (each UTF-16 unit
// upper-cased alone, so "Straße" and "Strasse" stay two names) and keep their case. Failures
// are silent: reads come back missing, writes do nothing.
class Hive {
public:
    enum class Access { ReadWrite, ReadOnly };
    // WriteAheadLog: see kestrin::WriteAheadLog. A hive read by users who cannot write its
    // folder keeps the journal it has.
    enum class Journal { AsStored, WriteAheadLog };

    // Opens (and, when writable, creates with owner-only rights) the hive at path. A file that
    // cannot be written opens read-only; one that cannot be opened at all acts as an empty hive.
    // Reads are answered from memory until another connection commits.
    explicit Hive(const QString& path, Access access = Access::ReadWrite, Journal journal = Journal::AsStored);
    ~Hive();
    Hive(const Hive&) = delete;
    Hive& operator=(const Hive&) = delete;

    QString path() const;
    bool isWritable() const;
    bool usesWriteAheadLog() const;

    bool keyExists(const QString& keyPath) const;
    std::optional<RawValue> value(const QString& keyPath, const QString& name) const;
    QStringList subkeys(const QString& keyPath) const;   // case-insensitive ordinal order
    QList<RawValue> values(const QString& keyPath) const; // creation order, default value included
    // Visits keyPath and every key below it in pre-order, subkeys in subkeys() order, each with
    // its path as stored and its values. Keys are followed by their ids, so a key costs the
    // same however deep it lies. False when keyPath is missing.
    bool walkTree(const QString& keyPath,
                  const std::function<void(const QString& storedPath, const QList<RawValue>& values)>& visit) const;

    bool createKey(const QString& keyPath);
    bool setValue(const QString& keyPath, const RawValue& value);
    bool deleteValue(const QString& keyPath, const QString& name);
    // Deletes the direct subkey of keyPath; refuses one that has subkeys of its own.
    bool deleteKey(const QString& keyPath, const QString& subkey);
    // Deletes a key with everything below it.
    bool deleteTree(const QString& keyPath);

    // Runs a group of writes as one transaction; a false from the body rolls it back.
    bool transaction(const std::function<bool()>& body);
    // Runs a group of reads on one state of the hive: another connection's transaction is
    // seen whole or not at all.
    void snapshot(const std::function<void()>& reads) const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Where the hives live: the environment overrides, else the per-user config folder and the
// installed data folder.
QString userHivePath();
QString machineHivePath();
QString hivePath(Root root);
// The read-only data installed with the programs (ends with "/").
QString installedDataFolder();

// The hives of this component: one connection per hive, opened on first use. The user hive
// uses the write-ahead log; the machine hive keeps its journal.
Hive& hive(Root root);
// Closes both hives so the next use opens them again from the current environment.
void reopenHives();

// --- primitives in the registry's own terms ---------------------------------------------

bool RegKeyExists(Root root, const QString& keyPath);
// The value by its stored type: QString for REG_SZ (up to the first NUL) and REG_BINARY (one
// character per byte), qint32 for REG_DWORD; a null QVariant when missing or of another type.
QVariant RegGetValue(Root root, const QString& keyPath, const QString& name);
// Name lists: element 0 is always the empty text, the names follow.
QStringList RegEnumKeys(Root root, const QString& keyPath);
QStringList RegEnumValues(Root root, const QString& keyPath);
// Without a type: the value's text, trimmed, as REG_SZ. RegBinary writes the text's bytes
// (one byte per character), RegDword the value as a 32-bit integer; other types write nothing
// but the key.
void RegSetValue(Root root, const QString& keyPath, const QString& name, const QVariant& value,
                 std::optional<int> type = std::nullopt);
// Writes REG_SZ text exactly as given (no trimming): scrambled values must keep every character.
void RegSetText(Root root, const QString& keyPath, const QString& name, const QString& text);
bool RegDeleteKey(Root root, const QString& keyPath, const QString& subkey);

} // namespace kestrin::registry
