#include "MainForm.h"

#include "CallDatabase.h"
#include "OutlookNumberBuffer.h"

namespace kestrin {

void MainForm::wireOutlookSource()
{
    // The lookup and the rebuild share the system database's connection, which stays open. A
    // stale row the lookup meets has the buffer read its container again.
    const OutlookLookupAccess access{m_systemDb, systemDatabaseConnection(),
                                     [this](const QString& line) { LogStr(line); },
                                     [this](const QString& container) {
                                         if (m_outlookBuffer)
                                             m_outlookBuffer->rebuild().refreshContainer(container);
                                     }};
    m_outlookBuffer = std::make_unique<OutlookNumberBuffer>(access, [this] { return m_outlookAvailable; });
    m_programOutlook = std::make_unique<EngineOutlookServices>(access, m_callJournal);
    m_outlook = m_programOutlook.get();
}

} // namespace kestrin
