/*
 * Turns the contact manager's start arguments into a StartPlan. GetArgument scans the argument
 * list for the first switch that names a word and cuts its value out, and StripQuotes drops one
 * pair of enclosing double quotes. decideStartPlan first asks for "command"; for open or new it
 * reads only the values that mode needs and returns. Any other run becomes the contact list, with
 * import groups found in the joined, lower-cased argument text.
 */
#include "CommandLine.h"

namespace kestrin::contacts {

CommandLine::CommandLine(QStringList arguments)
    : m_arguments(std::move(arguments))
{
}

std::optional<QString> CommandLine::GetArgument(const QString& name, bool unquote) const
{
    for (const QString& argument : m_arguments) {
        if (!argument.startsWith(u'/') && !argument.startsWith(u'-'))
            continue;
        // mid(1) skips the "/" or "-", so "/NAME=Ann" names "name".
        if (!QStringView(argument).mid(1).startsWith(name, Qt::CaseInsensitive))
            continue;
        QString value;
        // With unquote, "/name="Ann Lee"" gives mid(6) = ""Ann Lee"", then "Ann Lee"; without it,
        // "/guid=x" gives "=x", and the "=" is dropped below.
        if (unquote)
            value = StripQuotes(argument.mid(1 + name.size() + 1));
        else
            value = argument.mid(1 + name.size());
        if (value.startsWith(u'='))
            value.remove(0, 1);
        return value.trimmed();
    }
    return std::nullopt;
}

QString StripQuotes(const QString& text)
{
    if (text.size() >= 2 && text.startsWith(u'"') && text.endsWith(u'"'))
        return text.mid(1, text.size() - 2);
    return text;
}

StartPlan decideStartPlan(const CommandLine& commandLine)
{
    StartPlan plan;
    const QString command = commandLine.GetArgument(QStringLiteral("command"), false).value_or(QString());
    // The command compares case-sensitively, unlike the switch name: "/command=Open" falls through
    // to the list.
    if (command == u"open") {
        plan.mode = StartPlan::EditContact;
        plan.key = commandLine.GetArgument(QStringLiteral("guid"), false).value_or(QString());
        return plan;
    }
    if (command == u"new") {
        plan.mode = StartPlan::NewContact;
        plan.number = commandLine.GetArgument(QStringLiteral("number"), true).value_or(QString());
        plan.name = commandLine.GetArgument(QStringLiteral("name"), true).value_or(QString());
        plan.extra = commandLine.GetArgument(QStringLiteral("extra"), true).value_or(QString());
        return plan;
    }
    // The import words may appear anywhere in the text, and each match adds its own group:
    // "/autoimport=skype /autoimport=all" gives {Skype}, then all three sources.
    const QString text = commandLine.text().toLower();
    const std::pair<const char*, ImportSource> single[] = {{"/autoimport=outlook", ImportSource::Outlook},
                                                           {"/autoimport=skype", ImportSource::Skype},
                                                           {"/autoimport=wab", ImportSource::AddressBook}};
    for (const auto& [word, source] : single) {
        if (text.contains(QLatin1String(word)))
            plan.importGroups.append({source});
    }
    if (text.contains(QLatin1String("/autoimport=all")))
        plan.importGroups.append({ImportSource::Outlook, ImportSource::Skype, ImportSource::AddressBook});
    return plan;
}

} // namespace kestrin::contacts
