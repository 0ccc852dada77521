#include "CLookUp.h"
#include "ListingPage.h"

#include "plugins/reverse/common/basReversePlugins.h"

#include "common/Paths.h"
#include "common/TextHelpers.h"
#include "sdk/module/ModuleClasses.h"

#include <optional>

namespace kestrin::verizonweb {

namespace {

using namespace kestrin::reverse;

const QString RequestPath = QStringLiteral("/listings.jsp");
const QString QueryEnd = QStringLiteral("PS=15&search=Find+It");
const QString PictureFile = QStringLiteral("verizonweb_userimage.bmp");

// A number of the North American numbering plan: its ten national digits and whether it was
// written with the country code.
struct NanpNumber {
    QString digits;
    bool international = false;

    // "(212) 555-1234", or "+1 (212) 555-1234" with the country code.
    QString display() const
    {
        return QStringLiteral("%1(%2) %3-%4")
            .arg(international ? QStringLiteral("+1 ") : QString(), digits.left(3), digits.mid(3, 3), digits.mid(6));
    }
};

// Ten digits, or "+1", "001" or "1" followed by ten; nothing for any other number.
std::optional<NanpNumber> nanpNumber(const QString& number)
{
    const QString pure = PureTelNumber(number);
    for (const QString& prefix : {QStringLiteral("+1"), QStringLiteral("001"), QStringLiteral("1"), QString()}) {
        if (pure.startsWith(prefix) && pure.size() == prefix.size() + 10 && pure.indexOf(u'+', prefix.size()) < 0)
            return NanpNumber{pure.mid(prefix.size()), !prefix.isEmpty()};
    }
    return std::nullopt;
}

// The listing search for number, before QueryEnd.
QList<std::pair<QString, QString>> queryOf(const NanpNumber& number)
{
    return {{QStringLiteral("SRC"), QString()},
            {QStringLiteral("STYPE"), QStringLiteral("AP")},
            {QStringLiteral("PG"), QStringLiteral("L")},
            {QStringLiteral("PP"), QStringLiteral("N")},
            {QStringLiteral("CB"), QString()},
            {QStringLiteral("A"), number.digits.left(3)},
            {QStringLiteral("X"), number.digits.mid(3, 3)},
            {QStringLiteral("P"), number.digits.mid(6, 4)}};
}

// Reads the listing page; whatever it holds, the number comes back in its display form.
DirectoryLookUp::PageReader pageReader(const QString& display)
{
    return [display](qint16 status, const QString& page) -> DirectoryLookUp::Answer {
        const Listing listing = status == 200 ? readListingPage(page) : Listing{};
        const QString unexpected = status == 200 && listing.name.isEmpty() ? page.left(LoggedPageChars) : QString();
        return [display, status, listing, unexpected](sdk::ReverseLookupTexts& texts) {
            texts.sNumber = display;
            if (status != 200)
                return false;
            logPageCuts(listing.cuts);
            texts.sName = listing.name;
            if (texts.sName.isEmpty()) {
                logUnexpectedPage(unexpected);
                return false;
            }
            texts.sExtra = listing.address;
            texts.sImage = InstallDir() + PictureFile;
            return true;
        };
    };
}

} // namespace

CLookUp::CLookUp()
    : DirectoryLookUp({QString::fromLatin1(ProgId), QStringLiteral("verizonWeb"),
                       QStringLiteral("verizon® Website Reverse Lookup Grabber Plugin\nDulcamo Software"), 1,
                       QStringLiteral("https://www.superpages.com")})
{
}

DirectoryLookUp::Question CLookUp::question(sdk::ReverseLookupTexts& texts) const
{
    // Another country's number is not this directory's to ask, and keeps its form.
    const std::optional<NanpNumber> number = nanpNumber(texts.sNumber);
    if (!number)
        return {};
    return {queryUrl(RequestPath, queryOf(*number), QueryEnd), pageReader(number->display())};
}

} // namespace kestrin::verizonweb

namespace kestrin::sdk {

QList<ModuleClass> moduleClasses()
{
    return {moduleClass<verizonweb::CLookUp, IKestrinReversePlugin>(QString::fromLatin1(verizonweb::CLookUp::ProgId))};
}

} // namespace kestrin::sdk
