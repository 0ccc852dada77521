#pragma once

#include <QObject>
#include <QString>

namespace kestrin {

class MainOptions;

// Switches the program to another column of the installation's language database and shows
// every text in it: the option lists the engine filled and, through languageChanged, every
// open window.
class LanguageSwitch : public QObject {
    Q_OBJECT
public:
    explicit LanguageSwitch(MainOptions& options)
        : m_options(options)
    {
    }

    // Opens the column. On success LanguageColumn becomes it, every text is shown in it and the
    // user is told (a failure on the way is reported); true. On failure the opening's box has been shown, texts stay native and
    // LanguageColumn keeps its value; false.
    bool ChangeLanguage(const QString& column);

signals:
    // The new language is in use and the engine's lists show it: the windows' part of a switch,
    // before the user is told.
    void languageChanged();

private:
    MainOptions& m_options;
};

} // namespace kestrin
