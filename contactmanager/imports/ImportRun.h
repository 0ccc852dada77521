#pragma once

#include "contactmanager/core/ContactTable.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace kestrin::contacts {

// The options of the import windows, in the user section "Import".
struct ImportOptions {
    int UniqueKey = 0;   // compare mode 0, 1 or 2
    bool Update = true;  // an entry that matches a row is written into it
    bool DelAl = false;  // every row is deleted before the import

    static ImportOptions read();
    // "UniqueKey" (only withCompare), "Update", "DelAl", in that order, as "0"/"1"/"2".
    void write(bool withCompare) const;
};

// How an entry finds the row it updates. The first three are the compare list's indexes.
enum class CompareMode { FirstAndLastName = 0, LastName = 1, Number = 2, Key = 3 };

// One entry of a source, as it is to be written.
struct ImportEntry {
    QString caption;  // shown while it is written; names it in the error log and the details
    QString origin;   // where it came from: a vCard line, a friends index, a folder
    // The mapped texts to write.
    ContactRow row;
    // The fields the source writes; the others keep their default in a new row and their
    // stored value in a matched one.
    ContactFields written = AllContactFields;
    // CompareMode::Key: the key of the entry, which a new row also gets. Otherwise unused.
    QString key;
    // CompareMode::Number: the number a matching row's Number1 contains; nullopt: the entry's
    // own Number1.
    std::optional<QString> compareNumber;
    // nullopt leaves the picture column alone, a null array empties it, bytes are stored.
    std::optional<QByteArray> picture;
};

// An entry that was not written, and why.
struct RejectedEntry {
    QString caption;
    QString origin;
    QString reason;
};

// One import into the contacts table: delete-all and every entry in one transaction (where
// the driver has them), each entry in a savepoint so a failing entry is undone alone. The
// compare values of all rows are read once at begin() and kept up to date. Widget-free.
// A run that is neither committed nor rolled back is rolled back when destroyed.
class ImportRun {
public:
    ImportRun(QSqlDatabase db, const ImportOptions& options, CompareMode mode);
    ~ImportRun();
    ImportRun(const ImportRun&) = delete;
    ImportRun& operator=(const ImportRun&) = delete;

    // Starts the transaction, checks that the compare column is mapped, deletes every row
    // when DelAl is set and reads the compare index. Throws Error; nothing is then written.
    void begin();

    enum class Outcome { Added, Updated, LeftAlone, Failed };
    // Writes one entry (see the options): a match is the row with the smallest key; a blank
    // compare value never matches. By name, an entry with a last name alone also finds a row
    // with that name as its first name alone (one-word names were once stored so) and gives
    // it the entry's form. A row matched because its Number1 holds the entry's number within a
    // longer text keeps that Number1. A failing entry is undone and rejected.
    Outcome write(const ImportEntry& entry);
    // An entry that was not taken: counted; the first MaxListedRejections are logged and listed.
    void reject(const QString& caption, const QString& origin, const QString& reason);
    // Entries a source refused without keeping them one by one: counted only.
    void rejectUnlisted(int count);

    // Ends the transaction and gives back the connection's long-write cache. Both throw Error on
    // failure (commit then rolls back).
    void commit();
    void rollback();

    static constexpr int MaxListedRejections = 200;

    int importedCount() const { return m_imported; }
    int errorCount() const { return m_errorCount; }
    // "%s contacts imported" or "%s contacts imported. %s Errors occured.", translated.
    QString resultText() const;
    // One line per listed rejection: caption, origin and reason (its line breaks flattened),
    // then "… and %s more" with the count of the others.
    QString details() const;

private:
    struct Index;

    void endTransaction(bool keep);
    // "… and %s more" for the rejections not listed; "" when all are.
    QString unlistedRejectionsText() const;
    // The log's line for them, once the run ends.
    void logUnlistedRejections() const;
    // The key of the row written.
    QVariant writeRow(const ImportEntry& entry, const QVariant& matchedKey);

    QSqlDatabase m_db;
    // One for the run: a failed entry's statement outlives the undoing of that entry.
    ContactTable m_table;
    ImportOptions m_options;
    CompareMode m_mode;
    std::unique_ptr<Index> m_index;
    std::optional<ContactTable::LongWrite> m_longWrite;
    QList<RejectedEntry> m_rejected;
    int m_errorCount = 0;
    int m_imported = 0;
    bool m_inTransaction = false;
};

} // namespace kestrin::contacts
