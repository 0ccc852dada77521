#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace kestrin {

// What the start-up calls out to; each program and test supplies its own.
struct StartupServices {
    // Opens the default language of LangOptions.
    std::function<bool()> setupDefaultLanguage;
    // Opens the user's language column from the language database at databasePath.
    std::function<bool(const QString& databasePath, const QString& column)> setupLanguage;
    // Creates and loads the main window; false when no window was loaded.
    std::function<bool()> loadMainWindow;
};

// The main program's entry procedure: logging switches, the single-instance lock, a fresh
// protocol.log (unless another copy runs), the start-up lines, the languages, the refusal of a
// second copy, then the main window.
class ProgramStartup {
public:
    ProgramStartup(StartupServices services, QString programPath, QStringList arguments);

    // True when the main window was loaded and the program should run its event loop.
    bool Main();

    // The arguments as one text, joined by blanks.
    QString argumentText() const { return m_arguments.join(u' '); }

private:
    void writeStartupLines();

    StartupServices m_services;
    QString m_programPath;
    QStringList m_arguments;
};

} // namespace kestrin
