#pragma once

#include "platform/addressbook/AddressBook.h"

#include <QHash>

#include <memory>

namespace kestrin::addressbook::testing {

// An in-memory address book for tests: entries are maps of property tags to texts (a tag not
// in the map is not delivered). install() makes it the backend that createAddressBook() gives;
// the destructor picks the file backend again. Every book it makes shares its state.
class FakeAddressBook {
public:
    FakeAddressBook();
    ~FakeAddressBook();
    FakeAddressBook(const FakeAddressBook&) = delete;
    FakeAddressBook& operator=(const FakeAddressBook&) = delete;

    void install();

    void addEntry(const QHash<quint32, QString>& properties);
    void addUnreadable(const QString& origin, const QString& reason);
    // Unreadable entries the book counts without listing them.
    void addUnlistedUnreadables(int count);
    // Whether open() succeeds (true at first).
    void setOpens(bool opens);
    // entries() gives at most this many records, whatever entryCount() says (-1: all).
    void setDeliveredEntries(int count);
    // The next open() reports read of size bytes and then waits for releaseOpen(), as a long
    // read of a large book would (the test drives it from another thread).
    void holdOpen(qint64 read, qint64 size);
    void releaseOpen();

    // How many books were opened (successfully or not) and closed.
    int openCalls() const;
    int closeCalls() const;
    // Whether a book is open now.
    bool anyOpen() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace kestrin::addressbook::testing
