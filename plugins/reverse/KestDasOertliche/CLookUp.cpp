#include "CLookUp.h"

#include "plugins/reverse/common/basReversePlugins.h"

#include "common/Error.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/TextHelpers.h"
#include "sdk/module/ModuleClasses.h"

#include <optional>

namespace kestrin::dasoertliche {

namespace {

using namespace kestrin::reverse;

const QString RequestPath = QStringLiteral("/Controller");
const QString NameMarker = QStringLiteral("class=\"preview");
const QString NameMarkerTagEnd = QStringLiteral(">");
const QString NameEnd = QStringLiteral("</span>");
const QString AddressMarker = QStringLiteral("<div class=\"strasse\">");
const QString AddressEnd = QStringLiteral("</div>");
const QString PictureFile = QStringLiteral("brivanta_userimage.bmp");

// The query for the digits of number.
QList<std::pair<QString, QString>> queryOf(const QString& number)
{
    return {{QStringLiteral("context"), QStringLiteral("4")},
            {QStringLiteral("form_name"), QStringLiteral("search_inv")},
            {QStringLiteral("action"), QStringLiteral("43")},
            {QStringLiteral("page"), QStringLiteral("5")},
            {QStringLiteral("ph"), number}};
}

// The street address after the address marker of page, or nothing when marker or end is
// missing.
std::optional<QString> addressOf(const QString& page)
{
    const qsizetype marker = page.indexOf(AddressMarker, 0, Qt::CaseInsensitive);
    if (marker < 0)
        return std::nullopt;
    const qsizetype start = marker + AddressMarker.size();
    const qsizetype end = page.indexOf(AddressEnd, marker, Qt::CaseInsensitive);
    if (end < 0)
        return std::nullopt;
    QString address = CleanTextDasOertliche(DecodeHtmlEntities(page.mid(start, end - start)));
    return trimBlanks(StripHtmlTags(address));
}

} // namespace

CLookUp::CLookUp()
    : DirectoryLookUp({QString::fromLatin1(ProgId), QStringLiteral("dasOertliche"),
                       QStringLiteral("Rückwärtssuche über das Örtliche\nDulcamo Software"), 49,
                       QStringLiteral("https://www.dasoertliche.de")})
{
}

bool CLookUp::lookUp(QString& sNumber, QString& sName, QString& sImage, QString& sExtra)
{
    sNumber = PureTelNumber(sNumber);
    // A page the plug-in cannot read is the directory's fault, not the caller's: it is
    // logged, never shown, so no box halts the call.
    try {
        return readResultPage(sNumber, sName, sImage, sExtra);
    } catch (const std::exception&) {
        const ErrorInfo caught = caughtError();
        LogToProtocolFile(QStringLiteral("RaiseError: ") + buildErrorReport(QString(), &caught, false));
        return false;
    }
}

bool CLookUp::readResultPage(const QString& sNumber, QString& sName, QString& sImage, QString& sExtra) const
{
    QString page;
    if (fetchDirectoryPage(queryUrl(RequestPath, queryOf(sNumber)), page) != 200)
        return false;
    const qsizetype marker = page.indexOf(NameMarker, 0, Qt::CaseInsensitive);
    if (marker < 0) {
        logUnexpectedPage(page);
        return false;
    }
    const qsizetype tagEnd = page.indexOf(NameMarkerTagEnd, marker, Qt::CaseInsensitive);
    const qsizetype nameEnd = tagEnd < 0 ? -1 : page.indexOf(NameEnd, tagEnd, Qt::CaseInsensitive);
    if (nameEnd < 0)
        throw Error(5, QStringLiteral("The name in the result page has no end"));
    QString name = CleanTextDasOertliche(page.mid(tagEnd + 1, nameEnd - tagEnd - 1));
    sName = trimBlanks(StripHtmlTags(name));
    if (const std::optional<QString> address = addressOf(page.mid(tagEnd)))
        sExtra = *address;
    sImage = InstallDir() + PictureFile;
    return !sName.isEmpty();
}

} // namespace kestrin::dasoertliche

namespace kestrin::sdk {

QList<ModuleClass> moduleClasses()
{
    return {moduleClass<dasoertliche::CLookUp, IKestrinReversePlugin>(QString::fromLatin1(dasoertliche::CLookUp::ProgId))};
}

} // namespace kestrin::sdk
