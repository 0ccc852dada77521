/*
 * Keeps one entry per waiting lookup and gives each directory request only a weak ticket to it.
 * Removing the entry, by drop, by a newer lookUp of the same owner or by the list's destruction,
 * turns the later answer into a no-op.
 */
#include "WaitingLookups.h"

#include "common/Error.h"
#include "common/MessageBox.h"

#include <algorithm>

namespace kestrin {

struct WaitingLookups::Waiting {
    const void* owner = nullptr;
    Resume resume;
};

WaitingLookups::WaitingLookups(LookupHost& host)
    : m_host(host)
{
}

WaitingLookups::~WaitingLookups() = default;

void WaitingLookups::lookUp(const QString& number, Resume resume, const void* owner)
{
    // A null owner drops nothing, so lookups without an owner never replace each other.
    drop(owner);
    auto waiting = std::make_shared<Waiting>();
    waiting->owner = owner;
    waiting->resume = std::move(resume);
    m_waiting.push_back(waiting);
    const std::weak_ptr<Waiting> ticket = waiting;
    if (number.isEmpty()) {
        const LookupResult nobody;
        this->resume(ticket, &nobody);
        return;
    }
    // Only this list holds a ticket: an answer after the list is gone finds none.
    const bool asked = trapErrors(QString(), [&] {
        LookupNumberLater(number, m_host, [this, ticket](const LookupResult& found) { this->resume(ticket, &found); });
    });
    if (!asked)
        this->resume(ticket, nullptr);
}

void WaitingLookups::drop(const void* owner)
{
    if (owner)
        std::erase_if(m_waiting, [owner](const std::shared_ptr<Waiting>& waiting) { return waiting->owner == owner; });
}

bool WaitingLookups::waitsFor(const void* owner) const
{
    return owner && std::any_of(m_waiting.cbegin(), m_waiting.cend(),
                                [owner](const std::shared_ptr<Waiting>& waiting) { return waiting->owner == owner; });
}

void WaitingLookups::resume(const std::weak_ptr<Waiting>& ticket, const LookupResult* found)
{
    const std::shared_ptr<Waiting> waiting = ticket.lock();
    if (!waiting)
        return;
    // The entry leaves the list before the callback runs, so the callback sees waitsFor false and
    // may start a new lookup for the same owner.
    std::erase(m_waiting, waiting);
    if (programEnding())
        return;
    waiting->resume(found);
}

} // namespace kestrin
