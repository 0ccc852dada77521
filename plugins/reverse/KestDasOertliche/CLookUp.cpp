/*
 * Builds the German directory's reverse lookup. question puts the caller's number into pure form
 * and hands the query URL for it, together with readPage, to the DirectoryLookUp base. readPage
 * turns the HTTP status and page text into an Answer, a callable that later writes the texts and
 * returns whether a name was found. Failures become answers that return false and are logged, not
 * shown.
 */
#include "CLookUp.h"
#include "ResultPage.h"

#include "plugins/reverse/common/basReversePlugins.h"

#include "common/Error.h"
#include "common/Log.h"
#include "common/Paths.h"
#include "common/TextHelpers.h"
#include "sdk/module/ModuleClasses.h"

namespace kestrin::dasoertliche {

namespace {

using namespace kestrin::reverse;

const QString RequestPath = QStringLiteral("/Controller");
const QString PictureFile = QStringLiteral("brivanta_userimage.bmp");

// The query for the digits of number.
QList<std::pair<QString, QString>> queryOf(const QString& number)
{
    // The number goes last, after fixed fields sent as they stand; queryUrl encodes it, so
    // "+49301234567" leaves as "%2B49301234567", as the tests expect.
    return {{QStringLiteral("context"), QStringLiteral("4")},
            {QStringLiteral("form_name"), QStringLiteral("search_inv")},
            {QStringLiteral("action"), QStringLiteral("43")},
            {QStringLiteral("page"), QStringLiteral("5")},
            {QStringLiteral("ph"), number}};
}

// Reads the result page. A page the plug-in cannot read is the directory's fault, not the
// caller's: it is logged, never shown, so no box halts the call.
DirectoryLookUp::Answer readPage(qint16 status, const QString& page)
{
    // Any status but 200 gives an answer that touches no text, so the caller's outputs keep their
    // values.
    if (status != 200)
        return [](sdk::ReverseLookupTexts&) { return false; };
    try {
        const std::optional<ResultEntry> entry = readResultPage(page);
        if (!entry) {
            // Only the first LoggedPageChars characters are captured for the log, not the whole
            // page.
            return [start = page.left(LoggedPageChars)](sdk::ReverseLookupTexts&) {
                logUnexpectedPage(start);
                return false;
            };
        }
        return [entry = *entry](sdk::ReverseLookupTexts& texts) {
            logPageCuts(entry.cuts);
            texts.sName = entry.name;
            if (entry.address)
                texts.sExtra = *entry.address;
            texts.sImage = InstallDir() + PictureFile;
            return !texts.sName.isEmpty();
        };
    } catch (const std::exception&) {
        // The error is captured now and only logged when the answer runs; the texts stay as they
        // were.
        return [caught = caughtError()](sdk::ReverseLookupTexts&) {
            LogToProtocolFile(QStringLiteral("RaiseError: ") + buildErrorReport(QString(), &caught, false));
            return false;
        };
    }
}

} // namespace

CLookUp::CLookUp()
    : DirectoryLookUp({QString::fromLatin1(ProgId), QStringLiteral("dasOertliche"),
                       QStringLiteral("Rückwärtssuche über das Örtliche\nDulcamo Software"), 49,
                       QStringLiteral("https://www.dasoertliche.de")})
{
}

DirectoryLookUp::Question CLookUp::question(sdk::ReverseLookupTexts& texts) const
{
    // The pure number is written back before asking, so "030/1234567" comes back as "0301234567"
    // even when the lookup fails.
    texts.sNumber = PureTelNumber(texts.sNumber);
    return {queryUrl(RequestPath, queryOf(texts.sNumber)), readPage};
}

} // namespace kestrin::dasoertliche

namespace kestrin::sdk {

QList<ModuleClass> moduleClasses()
{
    return {moduleClass<dasoertliche::CLookUp, IKestrinReversePlugin>(QString::fromLatin1(dasoertliche::CLookUp::ProgId))};
}

} // namespace kestrin::sdk
