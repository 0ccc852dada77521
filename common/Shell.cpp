/*
 * Sends documents, web addresses, folders and programs out of the process through the installed
 * ShellOpener, and turns a refusal into a critical message box. ShellOpen asks openTarget for a
 * reason text, where an empty text means success. openTarget checks the working folder first. It
 * then chooses between a web address, an executable file started with its arguments, and any other
 * local path handed to the desktop. OpenWebPage narrows this to http and https addresses, and
 * ShellAndWait runs a program itself while serving events.
 */
#include "Shell.h"

#include "InstalledService.h"

#include "Component.h"
#include "Error.h"
#include "FileSystem.h"
#include "Log.h"
#include "MessageBox.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>

namespace kestrin {

using InstalledOpener = InstalledService<ShellOpener, ProgramOnlyShellOpener>;

namespace {

// Shown as they stand, in every language of the user interface.
const QString fileNotFound = QStringLiteral("Datei nicht gefunden");
const QString pathNotFound = QStringLiteral("Pfad nicht gefunden");
const QString accessDenied = QStringLiteral("Pfad/Datei-Zugriff nicht erlaubt");
const QString noOpener = QStringLiteral("Keine gültige Verknüpfung");
const QString otherFailure = QStringLiteral("Ein Fehler ist beim Öffnen oder Drucken der Datei aufgetreten.");

// The reason for what the desktop made of an address or a document; "" when it was opened.
QString reasonOf(OpenOutcome outcome)
{
    // Any value besides Opened and NoOpener, OpenerFailed included, gives the general failure
    // text.
    switch (outcome) {
    case OpenOutcome::Opened:
        return {};
    case OpenOutcome::NoOpener:
        return noOpener;
    case OpenOutcome::OpenerFailed:
        break;
    }
    return otherFailure;
}

bool isAddress(const QString& target)
{
    return !target.startsWith(u'/') && QUrl(target).scheme().size() > 1;
}

// Opens the target through the installed opener; the reason of a refusal, "" on success.
QString openTarget(const QString& target, const QStringList& parameters, const QString& folder)
{
    // Held for the whole call, like the box backend: a handler may install another opener.
    const std::shared_ptr<ShellOpener> opener = InstalledOpener::current();
    // The folder is checked first, so a bad working folder is reported even for a web address.
    if (!folder.isEmpty() && !DirExists(folder))
        return pathNotFound;
    if (isAddress(target))
        return reasonOf(opener->openUrl(QUrl(target)));
    const QFileInfo info(target);
    // A missing file in an existing folder reports the file as missing; otherwise the path is
    // reported.
    if (target.isEmpty() || !info.exists())
        return DirExists(info.absolutePath()) ? fileNotFound : pathNotFound;
    if (!info.isReadable())
        return accessDenied;
    // Only executable regular files are started; folders and other documents go to the desktop as
    // file addresses.
    if (info.isFile() && info.isExecutable())
        return opener->startProgram(info.absoluteFilePath(), parameters, folder) ? QString() : otherFailure;
    return reasonOf(opener->openUrl(QUrl::fromLocalFile(info.absoluteFilePath())));
}

} // namespace

OpenOutcome ProgramOnlyShellOpener::openUrl(const QUrl&)
{
    return OpenOutcome::NoOpener;
}

bool ProgramOnlyShellOpener::startProgram(const QString& program, const QStringList& arguments, const QString& folder)
{
    return QProcess::startDetached(program, arguments, folder);
}

OpenOutcome RecordingShellOpener::openUrl(const QUrl& url)
{
    // Empty fields tell the two kinds of request apart: an openUrl entry holds only its address.
    requests.append({url, {}, {}, {}});
    return outcome;
}

bool RecordingShellOpener::startProgram(const QString& program, const QStringList& arguments, const QString& folder)
{
    requests.append({{}, program, arguments, folder});
    return outcome == OpenOutcome::Opened;
}

ShellOpener& shellOpener()
{
    return *InstalledOpener::current();
}

void setShellOpener(std::shared_ptr<ShellOpener> opener)
{
    InstalledOpener::install(std::move(opener));
}

bool ShellOpen(const QString& target, int /*showCommand*/, const QStringList& parameters, const QString& folder,
               const QString& /*verb*/, QObject* /*owner*/)
{
    const QString reason = openTarget(target, parameters, folder);
    if (reason.isEmpty())
        return true;
    MsgBox(QStringLiteral("Fehler beim Öffnen von \r\n%1:\r\n\r\n%2").arg(target, reason), vbCritical);
    return false;
}

bool OpenWebPage(const QString& url)
{
    // StrictMode rejects malformed input. The scheme is compared in lower case, so "HTTPS:"
    // passes, and an empty host rejects addresses such as "http:page".
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || address.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        LogToProtocolFile(translated(QStringLiteral("OpenWebPage: not a web address, not opened: %s"), {url}));
        return false;
    }
    // The fully encoded text has a scheme, so openTarget takes it as an address.
    return ShellOpen(address.toString(QUrl::FullyEncoded));
}

void OpenSupportPage(const QString& /*topic*/)
{
    OpenWebPage(QStringLiteral("https://%1/support").arg(QLatin1String(MakerSiteHost)));
}

void ShellAndWait(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // Input comes from the null device, so a program that reads input gets end of file instead of
    // waiting.
    process.setStandardInputFile(QProcess::nullDevice());
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    process.start();
    // -1 waits without a time limit until the program has started or failed to start.
    if (!process.waitForStarted(-1))
        throw Error(53, QStringLiteral("File not found: %1 (%2)").arg(program, process.errorString()));
    // Timers, sockets and windows keep being served until the program has ended.
    if (process.state() != QProcess::NotRunning)
        loop.exec();
}

} // namespace kestrin
