/*
 * Implements the Application object's members against the MainForm. Call events become Qt signals,
 * and queries and commands reach the form through form(), which throws when no form has been set.
 * m_connected gates the call events and GetCallByID; both SetMainForm and Connect set it.
 * GetCallByID loads a stored call and attaches a contact picture. pictureOfCall passes that
 * picture through m_pictures, so the temporary files handed out are replaced per call and dropped
 * when live calls end. Most commands run their form work inside trapErrors and turn its outcome
 * into a return value.
 */
#include "KestApplication.h"

#include "main/engine/CCall.h"
#include "main/engine/MainForm.h"
#include "main/engine/PluginCallCopy.h"
#include "main/lookup/ContactTableMapping.h"
#include "main/lookup/OutlookContactSource.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/TextHelpers.h"
#include "platform/database/ContactRecord.h"


namespace kestrin {

KestApplication::KestApplication(QObject* parent)
    : QObject(parent)
{
}

void KestApplication::SetMainForm(MainForm& form)
{
    // Setting the form also marks the API connected, so events are emitted before any client calls
    // Connect.
    m_form = &form;
    m_connected = true;
}

MainForm* KestApplication::mainForm() const
{
    return m_form;
}

MainForm& KestApplication::form() const
{
    // Members without their own catch, such as Connect and Log, let this Error propagate to their
    // caller.
    if (!m_form)
        throw Error(-1, QStringLiteral("Unable to connect to API: MainForm is null"));
    return *m_form;
}

void KestApplication::fireCallEvent(void (KestApplication::*event)(qint32), qint32 CallID)
{
    // Before connection an error is raised instead of the signal. FireLog is only silent in that
    // state, and FireExit always emits.
    if (!m_connected) {
        RaiseError(translated(QStringLiteral("API not connected")));
        return;
    }
    // The pointer selects which of the four call signals is emitted with CallID.
    emit(this->*event)(CallID);
}

void KestApplication::FireIncomingCall(qint32 CallID)
{
    fireCallEvent(&KestApplication::evtIncomingCall, CallID);
}

void KestApplication::FireOutgoingCall(qint32 CallID)
{
    fireCallEvent(&KestApplication::evtOutgoingCall, CallID);
}

void KestApplication::FireCallDisconnected(qint32 CallID)
{
    // Picture files of calls that are no longer connected are removed before the disconnect is
    // announced; this is skipped when there is no form.
    if (m_form)
        m_pictures.dropEnded(liveRows(*m_form));
    fireCallEvent(&KestApplication::evtCallDisconnected, CallID);
}

void KestApplication::FireCallAnswered(qint32 CallID)
{
    fireCallEvent(&KestApplication::evtCallAnswered, CallID);
}

void KestApplication::FireLog(const QString& line)
{
    if (m_connected)
        emit evtLog(line);
}

void KestApplication::FireExit()
{
    emit evtExit();
}

bool KestApplication::Connect(const QString& AppName)
{
    MainForm& mainForm = form();
    // The API is marked connected only after form() has succeeded, so a missing form leaves it
    // unchanged.
    m_connected = true;
    mainForm.LogStr(translated(QStringLiteral("API connection established")) + QStringLiteral(" (") + AppName
                    + u')');
    return true;
}

std::optional<sdk::PluginCall> KestApplication::GetCallByID(qint32 CallID)
{
    if (!m_connected) {
        RaiseError(translated(QStringLiteral("API not connected")));
        return std::nullopt;
    }
    // When LoadCall finds no call, a default record is returned. Only an unconnected API gives
    // nullopt.
    sdk::PluginCall record;
    // Any failure leaves the record as far as it was filled.
    try {
        CCall stored(form().callRecords());
        if (stored.LoadCall(CallID)) {
            record = toPluginCall(stored);
            // The picture is sought by the caller's GUID, with the name, number and saved-name
            // length passed on for the Outlook source.
            record.PictureFilename = pictureOfCall(CallID, stored.CallerGUID,
                                                   {stored.CallerName, stored.CallerID(), stored.savedNameLength(true)});
        }
    } catch (const std::exception&) {
    }
    return record;
}

bool KestApplication::StartCall(const QString& NumberToDial)
{
    // The request is logged before the length check, so refused numbers appear in the log too.
    emit evtLog(cutLogLine(QStringLiteral("API StartCall: NumberToDial: ") + NumberToDial));
    // A number longer than MaxNumberToDialChars characters is refused with a logged line and never
    // reaches the form.
    if (NumberToDial.size() > MaxNumberToDialChars) {
        logLine(translated(QStringLiteral("API StartCall refused: the number has %s characters, more than %s"),
                           {QString::number(NumberToDial.size()), QString::number(MaxNumberToDialChars)}));
        return false;
    }
    bool started = false;
    // started stays false when trapErrors reports a failure, including a missing form.
    trapErrors(QString(), [&] { started = form().monitoring().StartCall(NumberToDial); });
    return started;
}

QString KestApplication::Version() const
{
    return AppVersionText();
}

void KestApplication::Log(const QString& Text)
{
    form().LogStr(Text);
}

void KestApplication::logLine(const QString& line)
{
    // Without a form, lines go to the protocol file, so messages logged before SetMainForm are
    // still recorded.
    if (m_form)
        m_form->LogStr(line);
    else
        LogToProtocolFile(line);
}

void KestApplication::vntUniversal(const QString& sKey)
{
    MsgBox(translated(QStringLiteral("%s: Not implemented"), {QStringLiteral("(") + sKey + u')'}), vbOKOnly);
}

qint32 KestApplication::ShowIncomingCall(const QString& DeviceName, const QString& CallerID,
                                         const QString& CallerName, const QString& CalledID,
                                         const QString& CalledName)
{
    const bool handled = trapErrors(QString(), [&] {
        form().pluginCallEvents().handleIncomingCall(DeviceName, 0, CallerID, CallerName, QString(), QString(),
                                                     CalledID, CalledName);
    });
    // Gives 0 when trapErrors reports the handler ran without error, and -1 otherwise.
    return handled ? 0 : -1;
}

qint32 KestApplication::ShowOutgoingCall(const QString& DeviceName, const QString& CallerID,
                                         const QString& CallerName, const QString& CalledID,
                                         const QString& CalledName)
{
    const bool handled = trapErrors(QString(), [&] {
        form().pluginCallEvents().handleOutgoingCall(DeviceName, 0, CallerID, CallerName, QString(), CalledID,
                                                     CalledName, QString(), QString());
    });
    return handled ? 0 : -1;
}

bool KestApplication::SetCallAnswered(qint32 CallID)
{
    trapErrors(QString(), [&] { form().pluginCallEvents().evtCallAnswered(QString(), CallID); });
    return false;
}

bool KestApplication::SetCallDisconnected(qint32 CallID)
{
    trapErrors(QString(), [&] { form().pluginCallEvents().evtCallDisconnected(QString(), CallID); });
    return false;
}

QSet<qint32> KestApplication::liveRows(MainForm& form)
{
    QSet<qint32> rows;
    // A call counts as live while IsConnected holds. Its DBCallID is the row key the picture files
    // use.
    for (const std::shared_ptr<CCall>& call : form.colCalls().calls()) {
        if (call->IsConnected())
            rows.insert(call->DBCallID);
    }
    return rows;
}

QString KestApplication::pictureOfCall(qint32 DBCallID, const QString& contactKey, const CallParty& caller)
{
    const QSet<qint32> live = liveRows(form());
    // Files of live calls that have ended go first. The new file is then recorded as live when its
    // row is connected now, or it joins the stored files capped at MaxStoredCallFiles.
    m_pictures.dropEnded(live);
    return m_pictures.keep(DBCallID, GetContactPictureFile(contactKey, caller), live.contains(DBCallID));
}

QString KestApplication::GetContactPictureFile(const QString& key, const CallParty& caller) const
{
    try {
        // The data source chosen in the options decides where the picture comes from. Any other
        // index, or any exception, gives "".
        switch (form().options().cmbDataConnection.currentIndex()) {
        case MainOptions::DataSourceDatabase:
            return databaseContactPicture(key);
        case MainOptions::DataSourceOutlook:
            return outlookPictureOfParty(key, caller);
        default:
            return {};
        }
    } catch (const std::exception&) {
        return {};
    }
}

QString KestApplication::databaseContactPicture(const QString& key) const
{
    const ContactTableMapping mapping = ContactTableMapping::read();
    // With no picture column mapped there is no picture, and the database is not touched.
    if (mapping.Picture.isEmpty())
        return {};
    DatabaseConnection& connection = form().gContactsConnection();
    // A closed connection is opened once with the mapped connect string. A failure is swallowed
    // and then caught by the state check that follows.
    if (connection.State() != DatabaseConnection::adStateOpen) {
        try {
            connection.Open(mapping.ConnectString);
        } catch (const std::exception&) {
        }
    }
    if (connection.State() != DatabaseConnection::adStateOpen)
        return {};

    const QVariant picture = readContactPicture(connection.database(),
                                                {mapping.DBTable, mapping.PrimKey, mapping.Picture}, key);
    if (picture.isNull())
        return {};
    // The field is saved to a fresh ".tmp" file. If it lies in the run's temporary folder, keep
    // renames it, for example row 5 to "call-5-picture.tmp".
    const QString path = MakeTempFileName(QStringLiteral(".tmp"));
    if (path.isEmpty() || !SaveFieldToFile(picture, path))
        return {};
    return path;
}

} // namespace kestrin
