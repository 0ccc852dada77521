#include "ConnectionString.h"

#include "common/Error.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace kestrin {

namespace {

const QString masked = QStringLiteral("****");

// One "key=value" part of a connection text, with where its value lies in the text.
struct Part {
    QString key;   // trimmed, lower case
    QString value; // unquoted
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
    QString raw; // the part as written, trimmed
};

QChar closingQuote(QChar opening)
{
    if (opening == u'"' || opening == u'\'')
        return opening;
    if (opening == u'{')
        return u'}';
    return {};
}

// Splits at ";" outside quotes ("...", '...', {...}); a doubled quote inside stands for one.
QList<Part> parseParts(const QString& text)
{
    QList<Part> parts;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype partStart = i;
        const qsizetype equals = [&] {
            qsizetype j = i;
            while (j < n && text[j] != u'=' && text[j] != u';')
                ++j;
            return j;
        }();
        Part part;
        part.key = text.mid(partStart, equals - partStart).trimmed().toLower();
        i = equals;
        if (i < n && text[i] == u'=') {
            ++i;
            while (i < n && text[i].isSpace())
                ++i;
            const QChar quote = i < n ? closingQuote(text[i]) : QChar();
            if (!quote.isNull()) {
                const bool braces = text[i] == u'{';
                part.valueStart = i;
                ++i;
                QString value;
                while (i < n) {
                    if (text[i] == quote) {
                        if (!braces && i + 1 < n && text[i + 1] == quote) {
                            value += quote;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += text[i++];
                }
                part.value = braces ? u'{' + value + u'}' : value;
                part.valueEnd = i;
                while (i < n && text[i] != u';')
                    ++i;
            } else {
                part.valueStart = i;
                while (i < n && text[i] != u';')
                    ++i;
                part.valueEnd = i;
                part.value = text.mid(part.valueStart, i - part.valueStart).trimmed();
            }
        } else {
            part.valueStart = part.valueEnd = i;
        }
        part.raw = text.mid(partStart, i - partStart).trimmed();
        if (!part.key.isEmpty())
            parts.append(part);
        ++i; // the ";"
    }
    return parts;
}

bool isPasswordKey(const QString& key)
{
    return key == u"pwd" || key.endsWith(u"password");
}

bool isPostgresUri(const QString& text)
{
    const QString trimmed = text.trimmed();
    return trimmed.startsWith(u"postgresql://", Qt::CaseInsensitive)
        || trimmed.startsWith(u"postgres://", Qt::CaseInsensitive);
}

QString value(const QList<Part>& parts, std::initializer_list<const char*> keys)
{
    QString found;
    for (const Part& part : parts) {
        for (const char* key : keys) {
            if (part.key == QLatin1String(key))
                found = part.value;
        }
    }
    return found;
}

bool hasKey(const QList<Part>& parts, const char* key)
{
    return std::any_of(parts.begin(), parts.end(), [&](const Part& part) { return part.key == QLatin1String(key); });
}

QString freshConnectionName()
{
    static quint64 counter = 0;
    return QStringLiteral("kestrin-db-%1").arg(++counter);
}

[[noreturn]] void refuse(const QString& description)
{
    throw Error(-2147467259, description);
}

bool isWindowsPath(const QString& path)
{
    static const QRegularExpression drive(QStringLiteral("^[A-Za-z]:"));
    return path.contains(u'\\') || drive.match(path).hasMatch();
}

QSqlDatabase sqliteFile(const QString& connectionText, const QString& file)
{
    if (file.isEmpty())
        refuse(QStringLiteral("The connection names no database file: %1").arg(maskConnectionPassword(connectionText)));
    if (isWindowsPath(file))
        refuse(QStringLiteral("The database file %1 is a Windows path").arg(file));
    if (!QFileInfo(file).isFile())
        refuse(QStringLiteral("Could not find file '%1'.").arg(file));
    QSqlDatabase db = QSqlDatabase::addDatabase(SqliteDriver, freshConnectionName());
    // mode=rw: the file is opened as it is, never created.
    QUrl url = QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
    url.setQuery(QStringLiteral("mode=rw"));
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    return db;
}

QSqlDatabase odbc(const QString& connectionText, const QList<Part>& parts)
{
    QStringList rest;
    QString dsn;
    for (const Part& part : parts) {
        if (part.key == u"provider")
            continue;
        if (part.key == u"dsn")
            dsn = part.value;
        else
            rest.append(part.raw);
    }
    QString name;
    if (hasKey(parts, "driver")) {
        name = rest.join(u';');
        if (!dsn.isEmpty())
            name = QStringLiteral("DSN=") + dsn + u';' + name;
    } else if (!dsn.isEmpty()) {
        // The driver puts "DSN=" in front of a text without DRIVER= or SERVER= itself.
        if (hasKey(parts, "server"))
            name = QStringLiteral("DSN=") + dsn + u';' + rest.join(u';');
        else
            name = (QStringList{dsn} + rest).join(u';');
    } else {
        refuse(QStringLiteral("The ODBC connection names neither DSN nor Driver: %1").arg(maskConnectionPassword(connectionText)));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(OdbcDriver, freshConnectionName());
    db.setDatabaseName(name);
    return db;
}

QSqlDatabase postgres(const QString& host, const QString& port, const QString& database, const QString& user,
                      const QString& password, const QStringList& options)
{
    // Checked before the connection is registered, so a refusal leaves none behind.
    int portNumber = -1;
    if (!port.isEmpty()) {
        bool ok = false;
        portNumber = port.toInt(&ok);
        if (!ok || portNumber <= 0 || portNumber > 65535)
            refuse(QStringLiteral("Invalid port: %1").arg(port));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(PostgresDriver, freshConnectionName());
    db.setHostName(host);
    db.setPort(portNumber);
    db.setDatabaseName(database);
    db.setUserName(user);
    db.setPassword(password);
    db.setConnectOptions(options.join(u';'));
    return db;
}

QSqlDatabase postgresFromUri(const QString& text)
{
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid())
        refuse(QStringLiteral("Invalid database address: %1").arg(maskConnectionPassword(text)));
    QString host = url.host();
    QString port = url.port() > 0 ? QString::number(url.port()) : QString();
    QString database = url.path(QUrl::FullyDecoded).mid(1);
    QString user = url.userName(QUrl::FullyDecoded);
    QString password = url.password(QUrl::FullyDecoded);
    QStringList options;
    for (const auto& [key, item] : QUrlQuery(url).queryItems(QUrl::FullyDecoded)) {
        if (key == u"host")
            host = item;
        else if (key == u"port")
            port = item;
        else if (key == u"dbname")
            database = item;
        else if (key == u"user")
            user = item;
        else if (key == u"password")
            password = item;
        else
            options.append(key + u'=' + item);
    }
    return postgres(host, port, database, user, password, options);
}

} // namespace

QString maskConnectionPassword(const QString& connectionText)
{
    QString text = connectionText;
    if (isPostgresUri(text)) {
        static const QRegularExpression userInfo(QStringLiteral("^(\\s*[A-Za-z][A-Za-z0-9+.-]*://[^/@:?#]*:)([^@/?#]*)@"));
        static const QRegularExpression query(QStringLiteral("([?&]password=)([^&#]*)"),
                                              QRegularExpression::CaseInsensitiveOption);
        text.replace(userInfo, QStringLiteral("\\1****@"));
        text.replace(query, QStringLiteral("\\1****"));
        return text;
    }
    const QList<Part> parts = parseParts(text);
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        if (isPasswordKey(it->key) && it->valueEnd > it->valueStart)
            text.replace(it->valueStart, it->valueEnd - it->valueStart, masked);
    }
    return text;
}

QString maskSecrets(const QString& text, const QString& secret)
{
    QString result = maskConnectionPassword(text);
    if (!secret.isEmpty())
        result.replace(secret, masked);
    return result;
}

QString jetDataSource(const QString& connectionText)
{
    if (isPostgresUri(connectionText))
        return {};
    const QList<Part> parts = parseParts(connectionText);
    if (!value(parts, {"provider"}).startsWith(u"Microsoft.Jet.OLEDB", Qt::CaseInsensitive))
        return {};
    return value(parts, {"data source"});
}

QSqlDatabase connectionFromString(const QString& connectionText)
{
    if (isPostgresUri(connectionText))
        return postgresFromUri(connectionText);
    const QList<Part> parts = parseParts(connectionText);
    const QString provider = value(parts, {"provider"});
    if (provider.startsWith(u"Microsoft.Jet.OLEDB", Qt::CaseInsensitive))
        return sqliteFile(connectionText, value(parts, {"data source"}));
    if (provider.startsWith(u"MSDASQL", Qt::CaseInsensitive)
        || (provider.isEmpty() && (hasKey(parts, "dsn") || hasKey(parts, "driver"))))
        return odbc(connectionText, parts);
    if (provider.startsWith(u"PostgreSQL", Qt::CaseInsensitive))
        return postgres(value(parts, {"data source", "host", "server"}), value(parts, {"port"}),
                        value(parts, {"location", "initial catalog", "database"}),
                        value(parts, {"user id", "uid", "user"}), value(parts, {"password", "pwd"}), {});
    if (provider.isEmpty())
        refuse(QStringLiteral("The connection names no provider: %1").arg(maskConnectionPassword(connectionText)));
    refuse(QStringLiteral("Provider cannot be found. It may not be properly installed: %1").arg(provider));
}

} // namespace kestrin
