#pragma once

#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

#include <optional>

namespace kestrin {

// The names under which settings place the contacts: the table, its key column and its
// picture column ("" when pictures are not kept).
struct ContactKeyColumns {
    QString table;
    QString keyColumn;
    QString pictureColumn;
};

// The row (every column) of the contact whose key column holds key. The key is bound as a
// value of the key column's own type; a key that is empty or does not convert to that type
// finds no row, and so does any key while no key column is named. Names are checked against the schema: an unknown name, like a failing query,
// throws Error.
std::optional<QSqlRecord> readContactByKey(const QSqlDatabase& db, const ContactKeyColumns& names,
                                           const QVariant& key);

// The key as the reads above bind it: a value of the key column's own type, null when it is
// empty or does not convert.
QVariant contactKeyValue(const QSqlField& keyColumn, const QVariant& key);

// The stored picture of the contact with that key, found as above; null when no picture
// column is named, no row has the key or its picture is NULL. Errors as above.
QVariant readContactPicture(const QSqlDatabase& db, const ContactKeyColumns& names, const QVariant& key);

// Reads one stored picture after another, as readContactPicture does, with the names checked
// and the statement prepared once: for a list that asks for each picture as it is painted.
// The connection is left with no statement running between reads.
class ContactPictureReader {
public:
    // Checks the names; throws Error as readContactPicture does.
    ContactPictureReader(const QSqlDatabase& db, const ContactKeyColumns& names);
    QVariant read(const QVariant& key);

private:
    QSqlField m_keyColumn;
    std::optional<QSqlQuery> m_query; // none while no key or picture column is named
};

} // namespace kestrin
