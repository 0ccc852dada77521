#pragma once

#include "AddressBook.h"

#include "platform/vcard/VCard.h"

#include <vector>

namespace kestrin::addressbook {

// The file named by the user value "File" of the key Software\AddressBook ("" when unset).
QString configuredAddressBookFile();

// An address book read from a file of vCards: one entry per card that reads by the grammar;
// refused cards are the unreadable entries, named by the card's name and line (the first 200
// listed, all counted). A missing file, one that is no regular file, or one without a readable
// card does not open; openError() then names the file and why, with the first refused card's
// name, line and reason.
class VCardAddressBook : public AddressBook {
public:
    explicit VCardAddressBook(QString path);

    bool open() override;
    QString openError() const override { return m_openError; }
    int entryCount() const override;
    QList<EntryRecord> entries() override;
    std::optional<QString> text(EntryRecord entry, quint32 tag) const override;
    QList<UnreadableEntry> unreadableEntries() const override { return m_unreadable; }
    int unreadableCount() const override { return m_unreadableCount; }
    void close() override;

private:
    QString m_path;
    QString m_openError;
    std::vector<vcard::Component> m_cards;
    QList<UnreadableEntry> m_unreadable;
    int m_unreadableCount = 0;
};

} // namespace kestrin::addressbook
