#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kestrin::contacts {

// The contact manager's arguments, one element per argument as the starting program passed
// them: nothing is split or parsed back.
class CommandLine {
public:
    explicit CommandLine(QStringList arguments);

    // The value of the first argument that names name: it begins with "/" or "-" followed by
    // name in any case (a longer word beginning with name counts). Without unquoting, a leading
    // "=" is dropped; with it, the character after name is skipped and one enclosing pair of
    // double quotes removed. Trimmed. None when no argument names it.
    std::optional<QString> GetArgument(const QString& name, bool unquote) const;

    // The arguments joined by blanks.
    QString text() const { return m_arguments.join(u' '); }
    const QStringList& arguments() const { return m_arguments; }

private:
    QStringList m_arguments;
};

// The text between one enclosing pair of double quotes, else the text itself.
QString StripQuotes(const QString& text);

enum class ImportSource { Outlook, Skype, AddressBook };

// How a run goes, decided from the arguments before any window exists.
struct StartPlan {
    enum Mode { ContactList, EditContact, NewContact };
    Mode mode = ContactList;
    // "/guid=" of an open; "/number=", "/name=", "/extra=" of a new contact.
    QString key;
    QString number;
    QString name;
    QString extra;
    // Unattended imports: each group runs its sources in order, then the list window unloads.
    QList<QList<ImportSource>> importGroups;

    bool autoImport() const { return !importGroups.isEmpty(); }
};

StartPlan decideStartPlan(const CommandLine& commandLine);

} // namespace kestrin::contacts
