#pragma once

#include "main/lookup/LookupNumber.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

namespace kestrin {

// The one way the program looks a number up: its caller goes on while a directory is asked, and
// is resumed from the event loop with the result once the page has come (at once when nothing
// waits). It is never re-entered: a lookup dropped meanwhile, by a newer one of the same owner
// or by the program's end, resumes nobody. The caller re-checks what it holds when resumed.
class WaitingLookups {
public:
    // found: null when the lookup could not be asked (reported); found->failed when the contact
    // source could not be read or a directory gave no answer or failed, so nothing is known of
    // the number.
    using Resume = std::function<void(const LookupResult* found)>;

    explicit WaitingLookups(LookupHost& host);
    // Drops every lookup still waiting.
    ~WaitingLookups();
    WaitingLookups(const WaitingLookups&) = delete;
    WaitingLookups& operator=(const WaitingLookups&) = delete;

    // Looks number up for owner (null: an owner of its own) and resumes it. A lookup still
    // waiting for owner is dropped first. An empty number is not looked up: an empty result.
    void lookUp(const QString& number, Resume resume, const void* owner = nullptr);
    // Drops the lookup waiting for owner, if any.
    void drop(const void* owner);
    // Whether a lookup of owner still waits for its answer.
    bool waitsFor(const void* owner) const;

private:
    struct Waiting;

    void resume(const std::weak_ptr<Waiting>& ticket, const LookupResult* found);

    LookupHost& m_host;
    std::vector<std::shared_ptr<Waiting>> m_waiting;
};

} // namespace kestrin
