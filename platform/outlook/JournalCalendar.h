#pragma once

#include "platform/outlook/OutlookItems.h"

#include "platform/vcard/VCard.h"

#include <memory>

namespace kestrin::outlook {

// A journal item as an iCalendar VJOURNAL: SUMMARY, DESCRIPTION (the body), DTSTART,
// X-KESTRIN-END (VJOURNAL has no end) and one X-KESTRIN-LINK per linked EntryID; times in UTC.

// The item of the calendar's first VJOURNAL; null when it holds none.
std::shared_ptr<JournalItem> itemFromCalendar(const vcard::Component& calendar, const QString& entryId,
                                              std::shared_ptr<ItemStore> store);

// The calendar for entry: original (the calendar read from the file, or an empty one) with the
// modelled properties of its first VJOURNAL replaced and everything else kept.
vcard::Component calendarFromJournal(const JournalItem& entry, vcard::Component original);

} // namespace kestrin::outlook
