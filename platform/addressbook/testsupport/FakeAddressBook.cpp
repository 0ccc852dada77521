/*
 * Backs AddressBook in tests with an in-memory State that the FakeAddressBook and every Book made
 * by the installed factory share through a shared_ptr. A test fills entries and switches behaviour
 * on the fake while the code under test works through books, and the test reads the call counts
 * back afterwards. A Book reports data only while it is open. close() does its work at most once
 * per open(), and it runs again from the destructor. openBooks tracks how many books are open at
 * any moment.
 */
#include "FakeAddressBook.h"

#include <QSemaphore>

#include <optional>

namespace kestrin::addressbook::testing {

struct FakeAddressBook::State {
    QList<QHash<quint32, QString>> entries;
    QList<UnreadableEntry> unreadable;
    int unlisted = 0;
    bool opens = true;
    // -1 delivers every entry; any other value caps what entries() returns.
    int delivered = -1;
    int openCalls = 0;
    int closeCalls = 0;
    int openBooks = 0;
    std::optional<std::pair<qint64, qint64>> heldAt; // read, size
    // Starts with no permits, so a held open() blocks until releaseOpen() adds one.
    QSemaphore released;
};

namespace {

class Book : public AddressBook {
public:
    explicit Book(std::shared_ptr<FakeAddressBook::State> state)
        : m_state(std::move(state))
    {
    }
    // A book that was never opened still counts one close when destroyed, because m_closed starts
    // false.
    ~Book() override { close(); }

    bool open() override
    {
        // exchange clears the hold, so only the next open() waits, whichever book makes that call.
        if (const auto heldAt = std::exchange(m_state->heldAt, std::nullopt)) {
            if (readProgress())
                readProgress()(heldAt->first, heldAt->second);
            m_state->released.acquire();
        }
        ++m_state->openCalls;
        // Reopening after close() lets the next close() count again.
        m_closed = false;
        if (!m_state->opens)
            return false;
        // An already open book is not counted twice, so one close() brings openBooks back down.
        if (!m_open)
            ++m_state->openBooks;
        m_open = true;
        return true;
    }
    QString openError() const override { return m_state->opens ? QString() : QStringLiteral("The fake does not open"); }
    int entryCount() const override { return m_open ? int(m_state->entries.size()) : 0; }
    QList<EntryRecord> entries() override
    {
        // Example: with 5 entries and setDeliveredEntries(3) this gives records 0 to 2, while
        // entryCount() still says 5.
        const int count = m_state->delivered < 0 ? entryCount() : qMin(entryCount(), m_state->delivered);
        QList<EntryRecord> records;
        for (int i = 0; i < count; ++i)
            records.append(EntryRecord{i});
        return records;
    }
    std::optional<QString> text(EntryRecord entry, quint32 tag) const override
    {
        if (!m_open || entry.index < 0 || entry.index >= m_state->entries.size())
            return std::nullopt;
        const QHash<quint32, QString>& properties = m_state->entries.at(entry.index);
        const auto found = properties.find(tag);
        return found == properties.end() ? std::nullopt : std::optional<QString>(*found);
    }
    QList<UnreadableEntry> unreadableEntries() const override { return m_open ? m_state->unreadable : QList<UnreadableEntry>{}; }
    int unreadableCount() const override { return m_open ? int(m_state->unreadable.size()) + m_state->unlisted : 0; }
    void close() override
    {
        if (m_closed)
            return;
        m_closed = true;
        ++m_state->closeCalls;
        if (m_open)
            --m_state->openBooks;
        m_open = false;
    }

private:
    std::shared_ptr<FakeAddressBook::State> m_state;
    bool m_open = false;
    bool m_closed = false;
};

} // namespace

FakeAddressBook::FakeAddressBook()
    : m_state(std::make_shared<State>())
{
}

FakeAddressBook::~FakeAddressBook()
{
    setAddressBookFactory({});
}

void FakeAddressBook::install()
{
    setAddressBookFactory([state = m_state] { return std::make_unique<Book>(state); });
}

void FakeAddressBook::addEntry(const QHash<quint32, QString>& properties)
{
    m_state->entries.append(properties);
}

void FakeAddressBook::addUnreadable(const QString& origin, const QString& reason)
{
    m_state->unreadable.append(UnreadableEntry{origin, reason});
}

void FakeAddressBook::addUnlistedUnreadables(int count)
{
    m_state->unlisted += count;
}

void FakeAddressBook::setOpens(bool opens)
{
    m_state->opens = opens;
}

void FakeAddressBook::setDeliveredEntries(int count)
{
    m_state->delivered = count;
}

void FakeAddressBook::holdOpen(qint64 read, qint64 size)
{
    m_state->heldAt = {read, size};
}

void FakeAddressBook::releaseOpen()
{
    m_state->released.release();
}

int FakeAddressBook::openCalls() const
{
    return m_state->openCalls;
}

int FakeAddressBook::closeCalls() const
{
    return m_state->closeCalls;
}

bool FakeAddressBook::anyOpen() const
{
    return m_state->openBooks > 0;
}

} // namespace kestrin::addressbook::testing
