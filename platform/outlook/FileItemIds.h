#pragma once

#include "platform/vcard/VCard.h"

#include <QString>
#include <QStringList>

namespace kestrin::outlook {

// How the file backend names an item. A card whose UID no earlier card of its file holds is
// named by its file's EntryID, "#{", that UID and "}" ("Contacts/export.vcf#{bo-1}"), so that
// its id stays when other cards move. Any other item is named by its position among its file's
// items: the first by the file's EntryID, the n-th (from 2) by that and "#n"
// ("Contacts/export.vcf#3"). A UID is text from the file: the id holds it percent-encoded, so
// that only letters, digits and "-._~@:{}" stand as they are; one longer than MaxUidKeyLength
// so written gives the card a position id.

inline constexpr int MaxUidKeyLength = 100;

// The card's UID as an id holds it; "" for a card without a usable one (none, blank, too
// long) and for any other component.
QString uidKeyOf(const vcard::Component& component);

// The EntryIDs of a file's items in file order, from each item's UID key ("" for none).
QStringList itemEntryIds(const QString& file, const QStringList& uidKeys);

// What an EntryID names: an item file, and in it a UID key or a position.
struct ItemPlace {
    QString file;
    int index = 0;   // from 0; -1 when the id names a UID
    QString uidKey;  // empty when the id names a position

    static ItemPlace of(const QString& entryId);
};

} // namespace kestrin::outlook
