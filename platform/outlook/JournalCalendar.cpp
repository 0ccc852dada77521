/*
 * Converts between a JournalItem and an iCalendar component tree. itemFromCalendar reads the first
 * VJOURNAL's summary, description, two times and links into a new item. calendarFromJournal writes
 * those fields back into the calendar read from the file. Only the modelled property names are
 * removed and rewritten, so everything else survives the round trip.
 */
#include "JournalCalendar.h"

#include <QTimeZone>
#include <QUuid>

namespace kestrin::outlook {

namespace {

using vcard::Component;
using vcard::Property;

const QString Journal = QStringLiteral("VJOURNAL");
const QString Summary = QStringLiteral("SUMMARY");
const QString Description = QStringLiteral("DESCRIPTION");
const QString Start = QStringLiteral("DTSTART");
const QString End = QStringLiteral("X-KESTRIN-END");
const QString Link = QStringLiteral("X-KESTRIN-LINK");

// Gives an invalid QDateTime when the property is missing or its text fits none of the three
// accepted forms, so the item's time stays unset.
QDateTime timeOf(const Component& entry, const QString& name)
{
    const Property* property = entry.first(name);
    if (!property)
        return {};
    const QString text = property->text().trimmed();
    const QString format = QStringLiteral("yyyyMMdd'T'HHmmss");
    if (text.endsWith(u'Z', Qt::CaseInsensitive)) {
        // The trailing Z is chopped before parsing because the format has no zone field. The
        // parsed wall time is then rebound to UTC, not converted.
        const QDateTime utc = QDateTime::fromString(text.chopped(1), format);
        return utc.isValid() ? QDateTime(utc.date(), utc.time(), QTimeZone::utc()) : QDateTime();
    }
    // Floating times and times of a named zone are taken as local; a date as its midnight.
    const QDateTime local = QDateTime::fromString(text, format);
    if (local.isValid())
        return local;
    const QDate date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
    return date.isValid() ? date.startOfDay() : QDateTime();
}

Property timeProperty(const QString& name, const QDateTime& when)
{
    // Converts to UTC first, so a local 10:00 in a zone one hour ahead is written as 09:00 with a
    // Z.
    return Property::fromText(name, when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
}

Component* firstJournal(Component& calendar)
{
    for (Component& child : calendar.children)
        if (child.kind == Journal)
            return &child;
    return nullptr;
}

void ensureProperty(Component& component, const QString& name, const QString& text)
{
    if (!component.first(name))
        component.properties.append(Property::fromText(name, text));
}

} // namespace

std::shared_ptr<JournalItem> itemFromCalendar(const Component& calendar, const QString& entryId,
                                              std::shared_ptr<ItemStore> store)
{
    for (const Component& entry : calendar.children) {
        if (entry.kind != Journal)
            continue;
        // store is moved into the first journal found; the function returns right after, so the
        // moved-from pointer is never read.
        auto item = std::make_shared<JournalItem>(entryId, std::move(store));
        if (const Property* summary = entry.first(Summary))
            item->setSubject(summary->text());
        if (const Property* description = entry.first(Description))
            item->setBody(description->text());
        item->setStart(timeOf(entry, Start));
        item->setEnd(timeOf(entry, End));
        for (const Property& link : entry.all(Link))
            item->links().addEntryId(link.text().trimmed());
        return item;
    }
    return {};
}

Component calendarFromJournal(const JournalItem& item, Component original)
{
    Component calendar = std::move(original);
    calendar.kind = QStringLiteral("VCALENDAR");
    ensureProperty(calendar, QStringLiteral("VERSION"), QStringLiteral("2.0"));
    ensureProperty(calendar, QStringLiteral("PRODID"), QStringLiteral("-//Dulcamo//Kestrin//EN"));
    if (!firstJournal(calendar))
        calendar.children.push_back({Journal, {}, {}});
    // Searched again rather than kept from before the push_back, since appending may reallocate
    // children and the new entry must be found as well.
    Component& entry = *firstJournal(calendar);
    // UID and DTSTAMP are added only when absent, so an entry read from a file keeps its identity
    // and stamp.
    ensureProperty(entry, QStringLiteral("UID"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    if (!entry.first(QStringLiteral("DTSTAMP")))
        entry.properties.append(timeProperty(QStringLiteral("DTSTAMP"), QDateTime::currentDateTimeUtc()));
    // Every copy of each modelled property is cleared before writing, so a value emptied on the
    // item disappears instead of lingering from the file.
    for (const QString& name : {Summary, Description, Start, End, Link})
        entry.removeAll(name);
    if (!item.Subject().isEmpty())
        entry.properties.append(Property::fromText(Summary, item.Subject()));
    if (!item.Body().isEmpty())
        entry.properties.append(Property::fromText(Description, item.Body()));
    if (item.Start().isValid())
        entry.properties.append(timeProperty(Start, item.Start()));
    if (item.End().isValid())
        entry.properties.append(timeProperty(End, item.End()));
    for (const QString& entryId : item.links().entryIds())
        entry.properties.append(Property::fromText(Link, entryId));
    return calendar;
}

} // namespace kestrin::outlook
