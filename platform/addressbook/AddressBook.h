#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kestrin::addressbook {

// The string properties the import reads, by their MAPI property tags.
enum PropertyTag : quint32 {
    DisplayName = 0x3001001E,
    GivenName = 0x3A06001E,
    Surname = 0x3A11001E,
    HomeAddressCity = 0x3A59001E,
    PrimaryTelephoneNumber = 0x3A1A001E,
    HomeTelephoneNumber = 0x3A09001E,
    BusinessTelephoneNumber = 0x3A08001E,
    MobileTelephoneNumber = 0x3A1C001E,
    PrimaryFaxNumber = 0x3A23001E,
};

// One entry as the book hands it out; opaque to callers.
struct EntryRecord {
    int index = 0;
};

// An entry the book found but could not read: where it is and why.
struct UnreadableEntry {
    QString origin;
    QString reason;
};

// How far open() has read its source: the bytes read so far and the source's size (0 when
// it has none). Called on the thread that opens.
using ReadProgress = std::function<void(qint64 read, qint64 size)>;

// The address book. open() is the one truth value for whether it can be used; everything else
// works on an open book and gives nothing on a closed one.
class AddressBook {
public:
    virtual ~AddressBook();

    // Where the next open() reports how far it has read; a book read at once reports nothing.
    void setReadProgress(ReadProgress progress) { m_readProgress = std::move(progress); }

    // False when the book cannot be opened; openError() then says why.
    virtual bool open() = 0;
    virtual QString openError() const = 0;
    virtual int entryCount() const = 0;
    // The entries in order; there may be fewer than entryCount().
    virtual QList<EntryRecord> entries() = 0;
    // The property's text, whole; nothing when the book does not deliver it.
    virtual std::optional<QString> text(EntryRecord entry, quint32 tag) const = 0;
    // The entries that could not be read, to be reported beside the others: the first of them,
    // as many as the book lists one by one.
    virtual QList<UnreadableEntry> unreadableEntries() const = 0;
    // How many entries could not be read, the listed ones included.
    virtual int unreadableCount() const = 0;
    // Releases the entries; safe on a book whose open failed, and more than once.
    virtual void close() = 0;

protected:
    const ReadProgress& readProgress() const { return m_readProgress; }

private:
    ReadProgress m_readProgress;
};

// Makes the book of one backend.
using AddressBookFactory = std::function<std::unique_ptr<AddressBook>()>;
// Picks the backend; an empty factory picks the vCard file named in the user's settings.
void setAddressBookFactory(AddressBookFactory factory);
// A new book of the chosen backend, not yet open.
std::unique_ptr<AddressBook> createAddressBook();

// Whether the book opens (it is closed again at once): decides whether its import is offered.
bool addressBookOpens();

} // namespace kestrin::addressbook
