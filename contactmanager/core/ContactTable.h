#pragma once

#include "main/lookup/ContactTableMapping.h"
#include "common/sql/CheckedTable.h"
#include "platform/database/ContactRecord.h"

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <array>
#include <bitset>
#include <optional>

namespace kestrin::contacts {

// The text fields of a contact, in the order the windows show them.
enum ContactField {
    FirstNameField,
    LastNameField,
    ExtraInfoField,
    Number1Field,
    Number5Field = Number1Field + 4,
    ContactFieldCount
};

// The mapped column of a field ("" when the field is not mapped).
QString columnOf(const ContactTableMapping& mapping, int field);
// The field's caption: the user's stored one, else the translated default.
QString fieldCaption(int field);

// Which text fields a write sets; the others keep their stored (or default) value.
using ContactFields = std::bitset<ContactFieldCount>;
inline const ContactFields AllContactFields = ContactFields().set();

struct ContactRow {
    QVariant key; // null while the row has no key that can be read back
    std::array<QString, ContactFieldCount> texts;
};

// The contacts table as the contact manager's windows reach it. The table and column names
// are read from the mapping at the first use of an instance and checked against the schema;
// a name the schema lacks throws Error before any statement runs (and is checked again at the
// next use). An instance keeps the names it checked: make a new one to see a changed mapping. Keys and values are always bound; a key is
// bound as a value of the key column's type, so a text that does not convert finds no row.
// Database errors throw Error with the database's message.
class ContactTable {
public:
    explicit ContactTable(QSqlDatabase db);

    // Key and mapped text columns of every row, no picture.
    QList<ContactRow> readAll() const;
    std::optional<ContactRow> readOne(const QVariant& key) const;
    // The stored picture bytes; empty when none, no picture column or no such row.
    QByteArray readPicture(const QVariant& key) const;
    // A reader of many pictures under the mapping as it is now.
    ContactPictureReader pictureReader() const;

    // picture: nullopt leaves the picture column alone, a null array stores NULL. An empty text
    // goes to a text column as "", never NULL, and to a column of another type as NULL; fields
    // outside `fields` are left out.
    // Writes a new row and gives its key: a new GUID, unless no key column is mapped or the
    // database chooses the key (an auto-valued or numeric key column); then the database's key
    // as it reports it, null when it cannot. A given key is written as it stands instead (the
    // key column must then be mapped).
    QVariant insert(const ContactRow& row, const std::optional<QByteArray>& picture,
                    const std::optional<QVariant>& givenKey = std::nullopt, const ContactFields& fields = AllContactFields);
    // Throws when no row has the key.
    void update(const QVariant& key, const ContactRow& row, const std::optional<QByteArray>& picture,
                const ContactFields& fields = AllContactFields);
    // Deletes the rows of the keys in one transaction; gives the keys whose row went. A row
    // that fails is reported through the error report and kept; the others still go.
    QList<QVariant> remove(const QList<QVariant>& keys);

    // A connection readied for a long write (many rows) while this lives: on SQLite the page
    // cache then holds the whole change until its short commit, so readers (the main program's
    // lookups) are not locked out meanwhile. The earlier cache size, and with it the memory, is
    // given back when it goes: end the transaction first. The file itself is not changed.
    class LongWrite {
    public:
        explicit LongWrite(QSqlDatabase db);
        ~LongWrite();
        LongWrite(const LongWrite&) = delete;
        LongWrite& operator=(const LongWrite&) = delete;

    private:
        QSqlDatabase m_db;
        QVariant m_earlierCacheSize; // null: nothing to give back
    };

private:
    // The mapping with its table and key column as the schema has them.
    struct Layout {
        ContactTableMapping mapping;
        CheckedTable table;
        QSqlField keyField; // invalid while no key column is mapped
    };
    const Layout& layout() const;

    QSqlDatabase m_db;
    mutable std::optional<Layout> m_layout;
    // The statement of the last insert or update, kept prepared until the next one or until the
    // table goes: a caller undoes a failed write (to a savepoint) before its statement is freed,
    // which PostgreSQL refuses inside a failed transaction.
    QSqlQuery m_write;
};

} // namespace kestrin::contacts
