/*
 * Reads the user's stored settings to preset the wizard's pages, and writes the gathered choices
 * back for the main program. The mode is derived from two switches: Enabled in the server section
 * and Enabled of the server-connection plug-in. SaveSettings writes the options, server and client
 * keys, then each device and each plug-in entry. The log helpers write to the protocol file.
 */
#include "WizardSettings.h"

#include "GeneratePassword.h"

#include "common/Component.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "main/engine/devices/CDevice.h"

namespace kestrin::wizard {

namespace {

const QString Options = QStringLiteral("Options");
const QString ServerSection = QStringLiteral("Options\\Server");
const QString Enabled = QStringLiteral("Enabled");

QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

QString serverConnectionSection()
{
    return QStringLiteral("ConnectionPlugins\\") + QLatin1String(ServerConnectionProgId);
}

WizardMode presetMode()
{
    // Server wins over client: when both switches are on, the preset is server.
    if (userNumber(ServerSection, Enabled, 0) == 1)
        return ModeServer;
    // Compared as text, so only exactly "1" counts as client mode.
    if (userText(serverConnectionSection(), Enabled) == QLatin1String("1"))
        return ModeClient;
    return ModeSingleMachine;
}

void writeServerConnectionSwitch(WizardMode mode)
{
    // Writes "0" in every mode except client, so leaving client mode switches the plug-in off.
    SaveUserSetting(serverConnectionSection(), Enabled, flagText(mode == ModeClient));
}

int presetContactSource()
{
    const int stored = userNumber(Options, QStringLiteral("DataSource"), 1);
    // A stored 5 or -1 gives 0; a missing value gives the default 1.
    return stored >= 0 && stored <= 2 ? stored : 0;
}

QString serverPasswordToShow()
{
    const QString stored = GetUserSetting(ServerSection, QStringLiteral("Pass"), QString(), true).toString();
    // While no password is stored, each call makes a new random one, so two calls can differ.
    return stored.isEmpty() ? GeneratePassword(8) : stored;
}

ClientConnection storedClientConnection()
{
    // Both values are read with the same trailing true flag that SaveSettings passes when it
    // writes the password.
    return {userText(serverConnectionSection(), QStringLiteral("Server")),
            GetUserSetting(serverConnectionSection(), QStringLiteral("Password"), QString(), true).toString()};
}

bool SaveSettings(const WizardChoices& choices)
{
    const ReverseChoice& reverse = choices.reverse;
    if (!reverse.progId.isEmpty())
        SaveUserSetting(Options, QStringLiteral("CountryCode"), QString::number(reverse.countryCode));
    SaveUserSetting(Options, QStringLiteral("DataSource"),
                    QString::number(choices.contactSource == 0 || choices.contactSource == 1 ? choices.contactSource : 2));
    SaveUserSetting(Options, QStringLiteral("ReverseLookup"), flagText(reverse.lookup));
    SaveUserSetting(Options, QStringLiteral("ReversePlugin"), reverse.progId);
    SaveUserSetting(Options, QStringLiteral("ReverseCountry"), reverse.country);
    if (choices.serverPageShown)
        SaveUserSetting(ServerSection, QStringLiteral("Pass"), choices.serverPassword, true);
    // Written in every mode, so choosing client or single machine switches the server off.
    SaveUserSetting(ServerSection, Enabled, flagText(choices.mode == ModeServer));
    // Outside client mode the client keys keep their stored values; writeServerConnectionSwitch,
    // not this function, writes that switch to "0".
    if (choices.mode == ModeClient) {
        SaveUserSetting(serverConnectionSection(), QStringLiteral("Server"), choices.clientServer);
        SaveUserSetting(serverConnectionSection(), QStringLiteral("Password"), choices.clientPassword, true);
        SaveUserSetting(serverConnectionSection(), Enabled, QStringLiteral("1"));
    }
    for (const std::shared_ptr<CDevice>& device : choices.devices) {
        // An exception from one device is swallowed, so the remaining devices and plug-ins are
        // still saved and the result stays true.
        try {
            device->Save();
        } catch (...) {
        }
    }
    for (const ConnectionPluginChoice& plugin : choices.connectionPlugins) {
        try {
            SaveUserSetting(QStringLiteral("ConnectionPlugins\\") + plugin.progId, Enabled, flagText(plugin.enabled));
        } catch (...) {
        }
    }
    return true;
}

void LogStr(const QString& sLogText)
{
    // Writes only while logMode is on; line breaks are flattened so each entry stays one line
    // behind its timestamp.
    if (component().logMode)
        appendProtocolLine(logTimestamp(currentDateTime()) + QStringLiteral(": ") + flattenLineBreaks(sLogText));
}

void DoLogStr(const QString& sLogText)
{
    LogToProtocolFile(sLogText);
}

} // namespace kestrin::wizard
