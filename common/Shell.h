#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

namespace kestrin {

// The host of the maker's web site; its support page is "/support".
inline constexpr auto MakerSiteHost = KESTRIN_MAKER_HOST;

// What became of handing a web address or a document to the desktop.
enum class OpenOutcome {
    Opened,
    NoOpener,     // nothing is installed that could open it
    OpenerFailed, // the desktop's opener could not be started or refused it
};

// How targets leave the process. The desktop's opener lives in the GUI library
// (DesktopShellOpener); tests install RecordingShellOpener, so nothing is opened for real.
class ShellOpener {
public:
    virtual ~ShellOpener() = default;
    // Hands a web address or a local document to the desktop.
    virtual OpenOutcome openUrl(const QUrl& url) = 0;
    // Starts a program detached, with an argument list; false when it could not be started.
    virtual bool startProgram(const QString& program, const QStringList& arguments, const QString& folder) = 0;
};

// Starts programs; has no desktop to hand documents or web addresses to.
class ProgramOnlyShellOpener : public ShellOpener {
public:
    OpenOutcome openUrl(const QUrl& url) override;
    bool startProgram(const QString& program, const QStringList& arguments, const QString& folder) override;
};

// For tests: records every request and answers with `outcome` (a program starts when it is
// Opened).
class RecordingShellOpener : public ShellOpener {
public:
    struct Request {
        QUrl url;          // set for openUrl
        QString program;   // set for startProgram
        QStringList arguments;
        QString folder;
    };

    OpenOutcome openUrl(const QUrl& url) override;
    bool startProgram(const QString& program, const QStringList& arguments, const QString& folder) override;

    QList<Request> requests;
    OpenOutcome outcome = OpenOutcome::Opened;
};

// The opener of this component; ProgramOnlyShellOpener until a program installs another.
ShellOpener& shellOpener();
void setShellOpener(std::shared_ptr<ShellOpener> opener);

// The platform's show commands; kept for callers, the desktop decides how a window shows.
enum ShowCommand : int { SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWDEFAULT = 10 };

// Opens a web address, document, folder or program (an executable file gets `parameters` as
// its arguments and `folder` as its working folder). A refusal shows the critical box
// "Fehler beim Öffnen von <target>: <reason>" and gives false. Show command, verb and owner
// mean nothing on this desktop.
bool ShellOpen(const QString& target, int showCommand = SW_SHOWNORMAL, const QStringList& parameters = {},
               const QString& folder = {}, const QString& verb = QStringLiteral("open"), QObject* owner = nullptr);

// Opens an http or https address and nothing else: every address taken from outside data goes
// through here. False for other addresses, without opening anything.
bool OpenWebPage(const QString& url);

// Opens the support page of the maker's web site; the topic is not used.
void OpenSupportPage(const QString& topic = {});

// Runs the program with the arguments (no shell) and returns when it has ended; events keep
// being handled meanwhile, so callers must expect other handlers to run. A program that
// cannot be started raises Error 53.
void ShellAndWait(const QString& program, const QStringList& arguments = {});

} // namespace kestrin
