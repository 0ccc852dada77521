#pragma once

#include <QList>
#include <QString>

namespace kestrin::wizard {

// How this installation gets its calls: the index of the mode option.
enum WizardMode : qint16 {
    ModeSingleMachine = 0,
    ModeServer = 1,
    ModeClient = 2,
    ModePluginOnly = 3,
};

// The wizard's pages, by index.
enum WizardPage : int {
    PageWelcome = 0,
    PageChooseMode = 1,
    PageLocalDevice = 2,
    PageServerSettings = 3,
    PageConnectToServer = 4,
    PagePlugins = 5,
    PageContacts = 6,
    PageReverseLookup = 7,
    PageDone = 8,
};

// Whether Next on the mode page searches the telephone lines in this mode.
bool searchesLines(WizardMode mode);

// The pages of one run and the position of the page shown. Until the mode is chosen the path
// is Welcome, Choose mode and counts 7 positions.
class PagePath {
public:
    // Fixes the path for the mode; linesFound matters only where the mode searches lines.
    void choose(WizardMode mode, bool linesFound);

    // The page at the current position; the Welcome page outside the path.
    int CurrentPage() const { return pageAt(m_position); }
    // The page at a position; the Welcome page outside the path.
    int pageAt(int position) const;
    int position() const { return m_position; }
    void setPosition(int position) { m_position = position; }
    // The number of positions the step label counts.
    int positions() const { return m_positions; }
    // Whether the page at the current position is the last one (the Done page).
    bool atLastPosition() const { return m_position + 1 == m_positions; }
    // "Step k of n" for the current position, translated.
    QString stepText() const;
    QList<int> pages() const { return m_pages; }

private:
    QList<int> m_pages{PageWelcome, PageChooseMode};
    int m_positions = 7;
    int m_position = 0;
};

} // namespace kestrin::wizard
