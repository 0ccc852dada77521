#include "MainForm.h"

#include "CallDatabase.h"
#include "OutlookNumberBuffer.h"

#include "main/lookup/OutlookContactSource.h"
#include "main/lookup/OutlookLookup.h"

namespace kestrin {

void MainForm::wireOutlookSource()
{
    // The lookup and the rebuild share the system database's connection, which stays open.
    const OutlookLookupAccess access{m_systemDb, systemDatabaseConnection(),
                                     [this](const QString& line) { LogStr(line); }};
    m_outlookBuffer = std::make_unique<OutlookNumberBuffer>(access, [this] { return m_outlookAvailable; });
    m_parts.ReachOutlook = [] { return reachOutlook(); };
    m_incoming->seams().lookupInOutlook = [this, access](const QString& pureNumber, LookupResult& result) {
        return lookupInOutlook(pureNumber, result, access);
    };
}

} // namespace kestrin
