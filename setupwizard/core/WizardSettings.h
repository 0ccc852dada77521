#pragma once

#include "PagePath.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kestrin {
class CDevice;
}

namespace kestrin::wizard {

// The server-connection plug-in: set by the mode, never listed with the other plug-ins.
inline constexpr auto ServerConnectionProgId = "KestConnectionTapiServer.Connection";
// Its settings key below the program key.
QString serverConnectionSection();

// The mode preselected at start: server when Options\Server Enabled is 1, else client when the
// server-connection plug-in is enabled, else single machine.
WizardMode presetMode();
// Next on the mode page: the server-connection plug-in is enabled in client mode only.
void writeServerConnectionSwitch(WizardMode mode);

// The contact source to select: the stored DataSource (default database); a value outside
// 0 to 2 selects none, as the main program reads it.
int presetContactSource();
// The server password to show: the stored one, else a new one of 8 characters.
QString serverPasswordToShow();

// The server-connection plug-in's stored server and password (unscrambled).
struct ClientConnection {
    QString server;
    QString password;
};
ClientConnection storedClientConnection();

// One entry of the connection plug-in list.
struct ConnectionPluginChoice {
    QString progId;
    bool enabled = false;
};

// The reverse-lookup choice; progId is empty when no plug-in is selected.
struct ReverseChoice {
    bool lookup = false;
    QString country;
    QString progId;
    qint16 countryCode = 0; // of the selected plug-in's holder
};

// What the pages gathered, for the settings writer.
struct WizardChoices {
    WizardMode mode = ModeSingleMachine;
    // The server password box, and whether its page was shown in this run.
    bool serverPageShown = false;
    QString serverPassword;
    QString clientServer;
    QString clientPassword;
    int contactSource = 0;
    ReverseChoice reverse;
    // The devices of the last line search; empty when no search was made.
    QList<std::shared_ptr<CDevice>> devices;
    QList<ConnectionPluginChoice> connectionPlugins;
};

// Writes the choices into the user's settings for the main program and returns true. The
// server password is written only when its page was shown, so a run in another mode keeps a
// configured password; without a reverse plug-in CountryCode keeps its stored value. An error
// on one device or plug-in entry skips that entry.
bool SaveSettings(const WizardChoices& choices);

// The wizard's log lines in its protocol.log: LogStr only while Log is on, DoLogStr while Debug
// or Log is on.
void LogStr(const QString& sLogText);
void DoLogStr(const QString& sLogText);

} // namespace kestrin::wizard
