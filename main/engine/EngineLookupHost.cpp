/*
 * Gives the number lookup what it asks of the engine by passing each request on to the
 * IncomingCallHost: the data-connection index, the reverse-lookup checkbox, the log, the contacts
 * connection, Outlook and the reverse-lookup plug-ins.
 */
#include "EngineLookupHost.h"

#include "IncomingCallPipeline.h"
#include "MainOptions.h"
#include "OutlookServices.h"
#include "ReverseLookup.h"

namespace kestrin {

EngineLookupHost::EngineLookupHost(IncomingCallHost& host)
    : m_host(host)
{
}

int EngineLookupHost::contactSource() const
{
    return m_host.options().cmbDataConnection.currentIndex();
}

bool EngineLookupHost::reverseLookupEnabled() const
{
    return m_host.options().cbReverseLookup.value();
}

void EngineLookupHost::LogStr(const QString& line)
{
    m_host.LogStr(line);
}

DatabaseConnection& EngineLookupHost::ContactsConnection()
{
    return m_host.gContactsConnection();
}

bool EngineLookupHost::lookupInOutlook(const QString& pureNumber, LookupResult& result)
{
    return m_host.outlookServices().lookupInOutlook(pureNumber, result);
}

bool EngineLookupHost::QueryReversePlugin(QString& number, QString& name, QString& imageFile, QString& extra)
{
    return m_host.reverseLookup().QueryReversePlugin(number, name, imageFile, extra);
}

void EngineLookupHost::QueryReversePluginLater(sdk::ReverseLookupTexts texts, ReverseLookupAnswered done)
{
    // The callback holds only a weak_ptr to m_alive. When this host is destroyed the shared flag
    // is freed, lock() returns null and done is never called.
    m_host.reverseLookup().QueryReversePluginLater(
        std::move(texts), [alive = std::weak_ptr<bool>(m_alive), done = std::move(done)](
                              bool answered, const sdk::ReverseLookupTexts& left, bool failed) {
            if (alive.lock())
                done(answered, left, failed);
        });
}

} // namespace kestrin
