/*
 * Builds the wizard's page sequence for a mode, then answers page and step-label questions about
 * it.
 */
#include "PagePath.h"

#include "common/Component.h"

namespace kestrin::wizard {

bool searchesLines(WizardMode mode)
{
    return mode == ModeSingleMachine || mode == ModeServer;
}

void PagePath::choose(WizardMode mode, bool linesFound)
{
    m_pages = {PageWelcome, PageChooseMode};
    // Single machine with lines found gives Welcome, Choose mode, Local device and the four shared
    // pages: seven positions.
    if (searchesLines(mode) && linesFound)
        m_pages << PageLocalDevice;
    if (mode == ModeServer)
        m_pages << PageServerSettings;
    if (mode == ModeClient)
        m_pages << PageConnectToServer;
    m_pages << PagePlugins << PageContacts << PageReverseLookup << PageDone;
    m_positions = int(m_pages.size());
}

int PagePath::pageAt(int position) const
{
    // Positions out of range, negatives included, yield Welcome instead of failing.
    return position >= 0 && position < m_pages.size() ? m_pages.at(position) : PageWelcome;
}

QString PagePath::stepText() const
{
    return translated(QStringLiteral("Step %s of %s"),
                      {QString::number(m_position + 1), QString::number(m_positions)});
}

} // namespace kestrin::wizard
