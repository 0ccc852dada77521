#pragma once

#include "sdk/PluginInterfaces.h"

#include <QString>

#include <functional>
#include <memory>

namespace kestrin {

class DatabaseConnection;
class OwnedFile;

namespace outlook {
class ContactItem;
} // namespace outlook

// The positions of the contact-source list.
enum ContactSource : int {
    NoContactSource = 0,
    DatabaseContactSource = 1,
    OutlookContactSource = 2,
};

// What a lookup gives back. number starts as the number asked for and becomes the number as
// the contact source stores it (or as the reverse lookup rewrote it).
struct LookupResult {
    QString number;
    QString guid;      // the contact key
    QString name;
    QString imageFile; // a picture file in this run's temporary folder, or ""
    // Holds imageFile when the lookup wrote it: the file goes with its last holder.
    std::shared_ptr<OwnedFile> imageFileOwner;
    QString extra;
    bool found = false;
    // The contact source could not be read, or a directory asked gave no answer or failed, and
    // none named the number: nothing is known of it either way.
    bool failed = false;
    // The mail client's contact item when the Outlook source named the number.
    std::shared_ptr<outlook::ContactItem> contact;
};

// What the reverse lookup answered: whether a plug-in named the number (or the country fallback
// matched), the four texts as it left them, and whether it failed (see LookupResult::failed).
using ReverseLookupAnswered =
    std::function<void(bool answered, const sdk::ReverseLookupTexts& texts, bool failed)>;

// What the lookup needs of the program that calls it.
class LookupHost {
public:
    virtual ~LookupHost() = default;

    // The position of the contact-source list (see ContactSource).
    virtual int contactSource() const = 0;
    // The reverse-lookup check box.
    virtual bool reverseLookupEnabled() const = 0;
    virtual void LogStr(const QString& line) = 0;
    // The program's one connection to the contacts table; opened by the lookup when closed,
    // closed again at its end.
    virtual DatabaseConnection& ContactsConnection() = 0;

    // The Outlook contact source: fills result and gives true on a hit; marks it failed when the
    // store could not be read. None by default.
    virtual bool lookupInOutlook(const QString& /*pureNumber*/, LookupResult& /*result*/) { return false; }
    // The reverse-lookup plug-ins: true when one answered, the texts filled and the number
    // possibly rewritten. None yet.
    virtual bool QueryReversePlugin(QString& /*number*/, QString& /*name*/, QString& /*imageFile*/,
                                    QString& /*extra*/)
    {
        return false;
    }
    // QueryReversePlugin for a caller that goes on meanwhile: done gets the answer, before this
    // returns or later from the event loop. By default, QueryReversePlugin's answer at once.
    virtual void QueryReversePluginLater(sdk::ReverseLookupTexts texts, ReverseLookupAnswered done)
    {
        const bool answered = QueryReversePlugin(texts.sNumber, texts.sName, texts.sImage, texts.sExtra);
        done(answered, texts, false);
    }
};

// Names a telephone number from the chosen contact source, else, when switched on, by reverse
// lookup. Opening the contacts database fails with a report and no hit. A mapping the schema
// refuses, or a failing query, throws Error to the caller and leaves the connection open.
LookupResult LookupNumber(const QString& number, LookupHost& host);

// What is known of a number at once: LookupNumber without the reverse lookup, so no directory
// is asked. Errors as LookupNumber's.
LookupResult LookupNumberKnown(const QString& number, LookupHost& host);

// LookupNumber for a caller that goes on while a reverse-lookup plug-in asks its directory:
// done gets the result, before this returns when no plug-in keeps it waiting, else later from
// the event loop (never when the host drops the query). Errors of the contact source are
// LookupNumber's, thrown before done is called.
void LookupNumberLater(const QString& number, LookupHost& host, std::function<void(const LookupResult&)> done);

// With the database contact source, starts building its number index in the background, so
// that no ring waits for it.
void prepareNumberLookup(int contactSource);

} // namespace kestrin
