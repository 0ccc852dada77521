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
    return {{QStringLiteral("context"), QStringLiteral("4")},
            {QStringLiteral("form_name"), QStringLiteral("search_inv")},
            {QStringLiteral("action"), QStringLiteral("43")},
            {QStringLiteral("page"), QStringLiteral("5")},
            {QStringLiteral("ph"), number}};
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
        return askDirectory(sNumber, sName, sImage, sExtra);
    } catch (const std::exception&) {
        const ErrorInfo caught = caughtError();
        LogToProtocolFile(QStringLiteral("RaiseError: ") + buildErrorReport(QString(), &caught, false));
        return false;
    }
}

bool CLookUp::askDirectory(const QString& sNumber, QString& sName, QString& sImage, QString& sExtra) const
{
    QString page;
    if (fetchDirectoryPage(queryUrl(RequestPath, queryOf(sNumber)), page) != 200)
        return false;
    const std::optional<ResultEntry> entry = readResultPage(page);
    if (!entry) {
        logUnexpectedPage(page);
        return false;
    }
    sName = entry->name;
    if (entry->address)
        sExtra = *entry->address;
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
