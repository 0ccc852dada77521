#include "ListingPage.h"

#include "plugins/reverse/common/basReversePlugins.h"

namespace kestrin::verizonweb {

namespace {

using namespace kestrin::reverse;

const QString NamePattern = QStringLiteral(R"(src=sp" target="_blank" rel="nofollow" >([^<]+)</a><br>)");
const QString AddressEnd = QStringLiteral("</span>");

} // namespace

Listing readListingPage(const QString& page)
{
    const QRegularExpressionMatch first = regExMatchAt(page, NamePattern, 0);
    Listing listing;
    if (!first.hasMatch())
        return listing;
    listing.name = CleanTextVerizonWeb(
        pageRegion(page, first.capturedStart(1), first.capturedEnd(1), QStringLiteral("name"), listing.cuts));
    if (listing.name.isEmpty())
        return listing;
    // The address runs from the link to the first "</span>" after it: searched once, not by a
    // pattern that would scan the rest of the page from every listing.
    const qsizetype start = first.capturedEnd(0);
    const qsizetype end = page.indexOf(AddressEnd, start, Qt::CaseInsensitive);
    if (end >= 0) {
        QString address = pageRegion(page, start, end, QStringLiteral("address"), listing.cuts);
        listing.address = CleanTextVerizonWeb(StripHtmlTags(address));
    }
    return listing;
}

} // namespace kestrin::verizonweb
