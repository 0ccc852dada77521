/*
 * Cuts a listing out of the result page with plain case-insensitive searches. The name lies
 * between the ">" that closes the tag holding the name marker and the next "</span>", and the
 * address is sought from that ">" on. Both regions pass through pageRegion, which may cut them
 * short and records that in cuts.
 */
#include "ResultPage.h"

#include "plugins/reverse/common/basReversePlugins.h"

#include "common/Error.h"

namespace kestrin::dasoertliche {

namespace {

using namespace kestrin::reverse;

const QString NameMarker = QStringLiteral("class=\"preview");
const QString NameMarkerTagEnd = QStringLiteral(">");
const QString NameEnd = QStringLiteral("</span>");
const QString AddressMarker = QStringLiteral("<div class=\"strasse\">");
const QString AddressEnd = QStringLiteral("</div>");

// The street address after the address marker found from `from` on, or nothing when marker or
// end is missing.
std::optional<QString> addressOf(const QString& page, qsizetype from, QStringList& cuts)
{
    const qsizetype marker = page.indexOf(AddressMarker, from, Qt::CaseInsensitive);
    if (marker < 0)
        return std::nullopt;
    const qsizetype end = page.indexOf(AddressEnd, marker, Qt::CaseInsensitive);
    if (end < 0)
        return std::nullopt;
    QString address = CleanTextDasOertliche(
        DecodeHtmlEntities(pageRegion(page, marker + AddressMarker.size(), end, QStringLiteral("address"), cuts)));
    return trimBlanks(StripHtmlTags(address));
}

} // namespace

std::optional<ResultEntry> readResultPage(const QString& page)
{
    const qsizetype marker = page.indexOf(NameMarker, 0, Qt::CaseInsensitive);
    if (marker < 0)
        return std::nullopt;
    const qsizetype tagEnd = page.indexOf(NameMarkerTagEnd, marker, Qt::CaseInsensitive);
    // A missing ">" makes nameEnd -1 as well, so the throw also guards tagEnd + 1 below; for
    // "<span class=\"preview\">Erika</span>" marker is 6, tagEnd 21, and the name runs from 22 to
    // 27.
    const qsizetype nameEnd = tagEnd < 0 ? -1 : page.indexOf(NameEnd, tagEnd, Qt::CaseInsensitive);
    if (nameEnd < 0)
        throw Error(5, QStringLiteral("The name in the result page has no end"));
    ResultEntry entry;
    QString name = CleanTextDasOertliche(pageRegion(page, tagEnd + 1, nameEnd, QStringLiteral("name"), entry.cuts));
    entry.name = trimBlanks(StripHtmlTags(name));
    entry.address = addressOf(page, tagEnd, entry.cuts);
    return entry;
}

} // namespace kestrin::dasoertliche
