#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <array>

namespace kestrin {

class DatabaseConnection;

// The ten phone fields of a contact in buffer order ("" when unset).
inline constexpr int BufferedPhoneCount = 10;
using BufferedPhones = std::array<QString, BufferedPhoneCount>;

// A contact as the buffer stores it.
struct BufferedContact {
    QString contactId; // the EntryID
    QString container; // what the store keeps it in with others ("" for none)
    BufferedPhones phones;
};

// One row of ContactBuffer.
struct BufferedNumber {
    QString phonenumber; // as the contact stores it
    QString contactid;
    // Position among the ten phone fields; -1 for a row kept from before a read of its container
    // that was cut off, which the lookup checks against the container as it stands.
    int field = 0;
    QString container;
};

// Opens the system database on connectionText when connection is closed. A missing SQLite file
// is created owner-only; ContactBuffer is created when missing and made anew (it is a cache)
// when an older file lacks one of its columns. A file that is no database, or whose table cannot
// be made anew, is replaced by a new one. Errors are thrown and leave the connection closed.
void openContactBuffer(DatabaseConnection& connection, const QString& connectionText);

// The buffered numbers that belong to the number of a search pattern (acceptsStoredNumber),
// best first: earlier phone field, then smaller contactid. One range query on the index.
QList<BufferedNumber> findBufferedNumbers(const QSqlDatabase& db, const QString& pattern);

// A new buffer, or the new rows of one container, filled beside the live buffer, which lookups
// keep reading until replaceBuffer or replaceContainer puts the new rows in its place in one
// transaction. Errors of the setup and the swap are thrown.
class ContactBufferFill {
public:
    // Drops what an earlier, unfinished fill left and starts an empty shadow table.
    explicit ContactBufferFill(const QSqlDatabase& db);

    // Writes the non-empty numbers of the contacts in one transaction; returns the rows
    // written. A row that cannot be written is passed over.
    int addContacts(const QList<BufferedContact>& contacts);

    // ContactBuffer := the shadow table.
    void replaceBuffer();
    // The rows of container := the shadow table's.
    void replaceContainer(const QString& container);
    // The same for a container read only up to where it was cut off: its rows stay, with field
    // -1, but those the shadow table holds again, whose rows are added.
    void replaceContactsRead(const QString& container);

private:
    // Moves the shadow table's rows into ContactBuffer and drops it.
    void takeShadowRows();

    QSqlDatabase m_db;
};

} // namespace kestrin
