#include "EngineLookupHost.h"

#include "IncomingCallPipeline.h"
#include "MainOptions.h"

namespace kestrin {

EngineLookupHost::EngineLookupHost(IncomingCallHost& host, const IncomingCallSeams& seams)
    : m_host(host)
    , m_seams(seams)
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
    return m_seams.lookupInOutlook && m_seams.lookupInOutlook(pureNumber, result);
}

bool EngineLookupHost::QueryReversePlugin(QString& number, QString& name, QString& imageFile, QString& extra)
{
    return m_seams.QueryReversePlugin && m_seams.QueryReversePlugin(number, name, imageFile, extra);
}

} // namespace kestrin
