#pragma once

#include "common/KeyedCollection.h"

#include <QList>
#include <QString>

namespace kestrin {

// One entry of the MSN list: one of the program's own numbers (or a ";"-list, or "*").
struct CMSN {
    QString Name;
    QString MSN;
    QString Clients;
};

// The MSN list: the program's own numbers by name (names ignore case), and which clients of
// the caller-ID server hear of them. Stored one key per entry below "Options\MSNs".
class ColMSNs {
public:
    // A new entry with empty numbers and clients; a name already listed raises the
    // duplicate-key Error.
    CMSN& Add(const QString& name);
    CMSN& AddItem(const CMSN& entry);
    // From 1, or by name; a missing one raises an Error.
    CMSN& Item(qsizetype position) { return m_entries.Item(position); }
    CMSN& Item(const QString& name) { return m_entries.Item(name); }
    qsizetype Count() const { return m_entries.Count(); }
    // A missing one is ignored.
    void Remove(qsizetype position);
    void Remove(const QString& name);
    void Clear() { m_entries.Clear(); }
    // The entries in order; a copy.
    QList<CMSN> entries() const { return m_entries.items(); }

    // Replaces the list with the stored one; an empty stored list loads as the one unsaved
    // default entry (see isDefaultEntryName) that gives every client every number.
    void Load();
    // Replaces the stored list with this one; entries without a name are not stored.
    void Save() const;

    // The first entry whose numbers are exactly number, else an unlisted entry for it that
    // only clientAddress hears of.
    CMSN FindMSN(const QString& number, const QString& clientAddress) const;
    // Whether some entry covers number and lets the client with this claimed host name and
    // peer address through. List elements are compared trimmed and without regard to case; an
    // element that is an address matches the peer address only, an empty one nothing; "*" is a
    // wildcard only as a whole text.
    bool ClientGetsNotification(const QString& number, const QString& hostName, const QString& address) const;

private:
    KeyedCollection<CMSN> m_entries;
};

// Whether name is the default entry's: "(default)" as the language in use shows it, or as any
// language of the language data shows it, so that the entry stays the default after a language
// switch and in lists saved in another language. Names ignore case.
bool isDefaultEntryName(const QString& name);

} // namespace kestrin
