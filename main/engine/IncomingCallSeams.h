#pragma once

#include "main/engine/plugins/NotificationPlugins.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace kestrin {

class CCall;
struct LookupResult;

namespace outlook {
class ContactItem;
} // namespace outlook

// A contact item made for a caller, with its EntryID; no item when none was made.
struct CreatedOutlookContact {
    std::shared_ptr<outlook::ContactItem> item;
    QString EntryID;
};

// Work of parts of the program that the call pipelines reach by name and that live apart from
// them (plug-in hosting, the reverse lookup, Outlook). An empty member does nothing and gives
// an empty or false answer. An error thrown by one goes where an error of its step goes.
struct IncomingCallSeams {
    // ColNotificationPlugins (a copy sharing its holders): holder k belongs to entry k-1 of
    // lstNotificationPlugins.
    std::function<ColNotificationPlugins()> notificationPlugins;

    // The reverse-lookup dispatch: true when a plug-in answered, the texts filled and the
    // number possibly rewritten.
    std::function<bool(QString& number, QString& name, QString& imageFile, QString& extra)> QueryReversePlugin;

    // The Outlook contact source of the lookup: fills result and gives true on a hit.
    std::function<bool(const QString& pureNumber, LookupResult& result)> lookupInOutlook;

    // Writes the call's Outlook journal entry the first time, brings it up to date later.
    std::function<void(CCall& call)> AddJournalEntry;

    // Adds a contact item to the configured contacts folder, then displays it (display) or
    // saves it.
    std::function<CreatedOutlookContact(const QString& lastName, const QString& homeTelephoneNumber, bool display)>
        createOutlookContact;
};

} // namespace kestrin
