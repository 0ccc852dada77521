#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QThread;
struct sqlite3;
struct sqlite3_stmt;

namespace kestrin {

// The first Capacity digits of a text, four bits each from the top (digit + 1; 0 after the
// last), so that keys order as their digit texts do and a text's prefix is a key prefix: a
// sort and a range search compare two integers instead of two strings.
struct DigitKey {
    static constexpr int Capacity = 16;
    quint64 word = 0;
    int size = 0; // digits held

    bool append(char digit);
    // Whether key holds this key's digits first.
    bool isPrefixOf(quint64 key) const;
};

// One mapped number of one row: its last digits reversed, so a suffix of the number is a prefix
// here. Numbers alike in their last Capacity digits share a key; a lookup reads them all and
// judges each by its whole text.
struct NumberEntry {
    quint64 key; // a DigitKey's word
    qint64 rowid;
    bool operator<(const NumberEntry& other) const { return key < other.key; }
};

// What one pass over a contacts table gives: its numbers, sorted, and the highest rowid it saw.
// A row added later has a higher rowid, so it can be found without the index.
struct NumberEntries {
    std::vector<NumberEntry> entries;
    qint64 maxRowid = 0;
};

struct StatementDeleter {
    void operator()(sqlite3_stmt* statement) const;
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// sql prepared on db to be kept and run again; null when it does not prepare.
Statement prepareStatement(sqlite3* db, const QString& sql);

// A column's value as the Qt driver gives it, so texts convert exactly as on the plain path.
QVariant sqliteValue(sqlite3_stmt* statement, int column);

// Reads the entries of every row that numbersSql gives (rowid first, then the number columns)
// from the SQLite file at uri through a read-only connection of its own, in one read
// transaction. Null when the read fails or is cancelled; a locked file is waited for.
using NumberEntriesReader = std::function<std::shared_ptr<const NumberEntries>(
    const QString& uri, const QString& numbersSql, const std::atomic_bool& cancelled)>;
std::shared_ptr<const NumberEntries> readNumberEntries(const QString& uri, const QString& numbersSql,
                                                       const std::atomic_bool& cancelled);

// One read of a contacts table's numbers on a thread of its own; finished() comes on the
// thread that made it. Destroying it cancels the read and waits for the thread, which a
// cancelled read leaves at once.
class ContactIndexBuild : public QObject {
    Q_OBJECT
public:
    ContactIndexBuild(const NumberEntriesReader& reader, const QString& uri, const QString& numbersSql,
                      QObject* parent = nullptr);
    ~ContactIndexBuild() override;

    // The entries read; null when the read failed. Valid after finished().
    std::shared_ptr<const NumberEntries> result() const { return m_result; }

signals:
    void finished();

private:
    std::atomic_bool m_cancelled{false};
    std::shared_ptr<const NumberEntries> m_result;
    std::unique_ptr<QThread> m_thread;
};

} // namespace kestrin
