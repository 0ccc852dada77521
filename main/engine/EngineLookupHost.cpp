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

} // namespace kestrin
