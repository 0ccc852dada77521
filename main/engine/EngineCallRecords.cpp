/*
 * Answers the call records' questions by passing them on to the main form: its call database, the
 * add-to-history option, device names and history notices. Notification windows come from whatever
 * factory the window layer has set.
 */
#include "EngineCallRecords.h"

#include "MainForm.h"

namespace kestrin {

DatabaseConnection& EngineCallRecords::callDatabase()
{
    return m_form.gCallsConnection();
}

bool EngineCallRecords::addToCallHistory()
{
    return m_form.options().cbAddToCallHist.value();
}

// A connection plug-in's device is named after the plug-in.
QString EngineCallRecords::deviceName(qint32 deviceId)
{
    // Ids below FirstPluginDeviceId are telephony lines and are named through tapi. From there on,
    // the id minus FirstPluginDeviceId is the plug-in's position in colConnectionPlugins, and an
    // empty holder gives an empty name.
    if (deviceId < FirstPluginDeviceId)
        return GetDeviceNameText(m_form.tapi(), deviceId);
    const ColConnectionPlugins::Holder holder = m_form.colConnectionPlugins().Item(deviceId - FirstPluginDeviceId);
    return holder ? holder->Name : QString();
}

qint32 EngineCallRecords::deviceIdFromName(const QString& deviceName)
{
    return m_form.tapi().getDeviceIdFromName(deviceName);
}

void EngineCallRecords::historyChanged(qint32 DBCallID)
{
    m_form.callHistory().notifyChanged(DBCallID);
}

CallNotificationWindow* EngineCallRecords::createNotificationWindow()
{
    return m_windows->createNotificationWindow();
}

} // namespace kestrin
