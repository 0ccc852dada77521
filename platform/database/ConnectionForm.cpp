/*
 * Turns a connection text into editable fields and writes the fields back as text. It uses
 * connectionParts and isPostgresAddress to read the text the way connectionFromString does.
 * parseConnectionForm picks SqliteFile, PostgreSql or Odbc only when every part of the text has a
 * field to land in; otherwise it keeps the text as RawText, which connectionText returns
 * unchanged. connectionText quotes each value with quotedValue so that parsing it again gives the
 * same value.
 */
#include "ConnectionForm.h"

#include "ConnectionString.h"

#include <QHash>
#include <QStringList>
#include <QUrl>

#include <algorithm>

namespace kestrin {

namespace {

const QString jetProvider = QStringLiteral("Microsoft.Jet.OLEDB.4.0");
const QString postgresProvider = QStringLiteral("PostgreSQL");
const QString odbcProvider = QStringLiteral("MSDASQL");

using Parts = QList<QPair<QString, QString>>;

// True when every key is in allowed; an empty part list passes.
bool onlyKeys(const Parts& parts, std::initializer_list<const char*> allowed)
{
    return std::all_of(parts.begin(), parts.end(), [&](const auto& part) {
        return std::any_of(allowed.begin(), allowed.end(), [&](const char* name) { return part.first == QLatin1String(name); });
    });
}

// A value as the connection parser reads it back unchanged.
QString quotedValue(const QString& value)
{
    // The parser trims unquoted values and ends them at ";", and it reads a leading quote or brace
    // as a quoted value, so any of these needs double quotes. Inside them a quote is doubled, e.g.
    // a"b becomes "a""b".
    const bool plain = !value.contains(u';') && !value.contains(u'"') && !value.startsWith(u'\'')
        && !value.startsWith(u'{') && value == value.trimmed();
    if (plain)
        return value;
    return u'"' + QString(value).replace(u'"', QStringLiteral("\"\"")) + u'"';
}

QString part(const QString& name, const QString& value)
{
    return name + u'=' + quotedValue(value);
}

ConnectionForm raw(const QString& text)
{
    ConnectionForm form;
    form.raw = text;
    return form;
}

ConnectionForm fromAddress(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    // The form has no field for query options or a fragment, so such an address stays raw.
    if (!url.isValid() || url.hasQuery() || url.hasFragment())
        return raw(text);
    ConnectionForm form;
    form.kind = ConnectionForm::PostgreSql;
    form.host = url.host();
    // QUrl gives -1 when the address has no port, and the field stays empty then.
    form.port = url.port() > 0 ? QString::number(url.port()) : QString();
    form.database = url.path(QUrl::FullyDecoded).mid(1);
    form.user = url.userName(QUrl::FullyDecoded);
    form.password = url.password(QUrl::FullyDecoded);
    return form;
}

// A value read in braces: the parser keeps them around text without "}". A quoted value may look
// alike up to its first "}" and go on after it; written in braces, it would be cut there.
bool isBraced(const QString& value)
{
    // Example: "{a}b}" has its first "}" at 2, not at 4, so it is not braced.
    return value.size() >= 2 && value.startsWith(u'{') && value.indexOf(u'}') == value.size() - 1;
}

ConnectionForm fromOdbc(const Parts& parts, const QString& dsn)
{
    ConnectionForm form;
    form.kind = ConnectionForm::Odbc;
    QStringList rest;
    for (const auto& [key, value] : parts) {
        // connectionText writes the provider anew.
        if (key == u"provider")
            continue;
        // The ODBC form of a value with ";" is braced; the fields hold it bare.
        const bool braced = isBraced(value);
        // Keys come lower case from connectionParts; a braced value goes into rest as read, and
        // any other value is quoted.
        if (key == u"uid")
            form.user = braced ? value.mid(1, value.size() - 2) : value;
        else if (key == u"pwd")
            form.password = braced ? value.mid(1, value.size() - 2) : value;
        else
            rest.append(braced ? key + u'=' + value : part(key, value));
    }
    // A DSN name holds no "=": one that does would be written back as a driver text.
    form.odbc = rest.size() == 1 && !dsn.isEmpty() && !dsn.contains(u'=') ? dsn : rest.join(u';');
    return form;
}

} // namespace

ConnectionForm parseConnectionForm(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        ConnectionForm form;
        form.kind = ConnectionForm::SqliteFile;
        return form;
    }
    if (isPostgresAddress(text))
        return fromAddress(text);
    const Parts parts = connectionParts(text);
    // No form holds a key twice.
    QHash<QString, QString> values;
    for (const auto& [key, value] : parts)
        values.insert(key, value);
    // Keys are lower case, so "Port=1;port=2" gives one key for two parts and the text stays raw.
    if (values.size() != parts.size())
        return raw(text);
    const QString provider = values.value(QStringLiteral("provider"));
    ConnectionForm form;
    // A file-provider text with any other key falls through to the checks below and ends raw,
    // since its provider matches neither of them.
    if (provider.startsWith(u"Microsoft.Jet.OLEDB", Qt::CaseInsensitive) && onlyKeys(parts, {"provider", "data source"})) {
        form.kind = ConnectionForm::SqliteFile;
        form.file = values.value(QStringLiteral("data source"));
        return form;
    }
    if (provider.startsWith(u"PostgreSQL", Qt::CaseInsensitive)) {
        // Each field under any of the names connectionFromString accepts for it, once.
        const QList<std::pair<QString*, QStringList>> fields = {
            {&form.host, {"data source", "host", "server"}},
            {&form.port, {"port"}},
            {&form.database, {"location", "initial catalog", "database"}},
            {&form.user, {"user id", "uid", "user"}},
            {&form.password, {"password", "pwd"}},
        };
        // Each part matched by a field name adds to known. A part that no field names leaves known
        // below parts.size(), and the text stays raw.
        qsizetype known = 1; // the provider
        for (const auto& [field, names] : fields) {
            qsizetype named = 0;
            for (const auto& [key, value] : parts) {
                if (names.contains(key)) {
                    *field = value;
                    ++named;
                }
            }
            // Two names for one field, such as host and server, would leave connectionFromString
            // taking only the last.
            if (named > 1)
                return raw(text);
            known += named;
        }
        if (known != parts.size())
            return raw(text);
        form.kind = ConnectionForm::PostgreSql;
        return form;
    }
    const QString dsn = values.value(QStringLiteral("dsn"));
    // Without a provider, a non-empty DSN or Driver marks the text as ODBC.
    const bool odbc = provider.startsWith(u"MSDASQL", Qt::CaseInsensitive)
        || (provider.isEmpty() && !(dsn.isEmpty() && values.value(QStringLiteral("driver")).isEmpty()));
    if (odbc)
        return fromOdbc(parts, dsn);
    return raw(text);
}

QString connectionText(const ConnectionForm& form)
{
    QStringList parts;
    const auto add = [&](const char* name, const QString& value) {
        if (!value.isEmpty())
            parts.append(part(QString::fromLatin1(name), value));
    };
    switch (form.kind) {
    case ConnectionForm::SqliteFile:
        // Data Source is written even when the file is empty.
        return QStringLiteral("Provider=%1;").arg(jetProvider) + part(QStringLiteral("Data Source"), form.file);
    case ConnectionForm::PostgreSql:
        parts.append(QStringLiteral("Provider=") + postgresProvider);
        add("Data Source", form.host);
        add("Port", form.port);
        add("Location", form.database);
        add("User ID", form.user);
        add("Password", form.password);
        return parts.join(u';');
    case ConnectionForm::Odbc:
        parts.append(QStringLiteral("Provider=") + odbcProvider);
        // A text with "=" is taken as driver parts already written out and is appended as it is; a
        // bare name becomes DSN=.
        if (form.odbc.contains(u'='))
            parts.append(form.odbc);
        else
            add("DSN", form.odbc);
        add("UID", form.user);
        add("PWD", form.password);
        return parts.join(u';');
    case ConnectionForm::RawText:
        break;
    }
    return form.raw;
}

} // namespace kestrin
