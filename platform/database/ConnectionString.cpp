#include "ConnectionString.h"

#include "common/Error.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <sql.h>
#include <sqlext.h>

namespace kestrin {

namespace {

const QString masked = QStringLiteral("****");

// One "key=value" part of a connection text, with where its value lies in the text.
struct Part {
    QString name;  // trimmed, as written
    QString key;   // trimmed, lower case
    QString value; // unquoted; a value in braces keeps them
    bool braced = false;
    // Span of the value in the text. For a quoted value it runs from the opening quote to just
    // past the closing one; otherwise it runs from the first non-space after "=" up to the ";".
    // Start and end are equal when the part has no "=".
    qsizetype valueStart = 0;
    qsizetype valueEnd = 0;
};

QChar closingQuote(QChar opening)
{
    if (opening == u'"' || opening == u'\'')
        return opening;
    if (opening == u'{')
        return u'}';
    // A null QChar means the value is not quoted.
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
        // The name ends at the first "=" or ";", so a part like "flag;" has a name and no value.
        const qsizetype equals = [&] {
            qsizetype j = i;
            while (j < n && text[j] != u'=' && text[j] != u';')
                ++j;
            return j;
        }();
        Part part;
        part.name = text.mid(partStart, equals - partStart).trimmed();
        part.key = part.name.toLower();
        i = equals;
        if (i < n && text[i] == u'=') {
            ++i;
            while (i < n && text[i].isSpace())
                ++i;
            const QChar quote = i < n ? closingQuote(text[i]) : QChar();
            if (!quote.isNull()) {
                const bool braces = text[i] == u'{';
                part.braced = braces;
                part.valueStart = i;
                ++i;
                QString value;
                while (i < n) {
                    if (text[i] == quote) {
                        // Example: 'it''s' reads as it's. Braces have no doubling: the first "}"
                        // ends the value.
                        if (!braces && i + 1 < n && text[i + 1] == quote) {
                            value += quote;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    // A quote that is never closed takes the rest of the text as its value.
                    value += text[i++];
                }
                part.value = braces ? u'{' + value + u'}' : value;
                part.valueEnd = i;
                // Anything between the closing quote and the next ";" is dropped.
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
        // Empty names, as in ";;" or "=x", give no part.
        if (!part.key.isEmpty())
            parts.append(part);
        // Past the end of the text this only ends the loop.
        ++i; // the ";"
    }
    return parts;
}

bool isPasswordKey(const QString& key)
{
    // Matches "pwd", "password" and names ending in it, such as "user password".
    return key == u"pwd" || key.endsWith(u"password");
}

QString value(const QList<Part>& parts, std::initializer_list<const char*> keys)
{
    // When several parts match, the last one in the text wins.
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
    // A new name each time, so addDatabase adds a connection rather than replacing one registered
    // under the same name.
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
    // Each check refuses before addDatabase, in this order: no file, a Windows path, no such file.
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
    // Fully encoded so that spaces and "%" in the path survive; QSQLITE_OPEN_URI makes the driver
    // read the name as a URI.
    db.setDatabaseName(url.toString(QUrl::FullyEncoded));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    return db;
}

// The driver manager takes a driver it has not registered for the file of a library and loads
// it, so a connection names its driver by a registered name or by a DSN only.
const QString odbcDriverRule = QStringLiteral(
    "a connection names its ODBC driver only by a name that the ODBC driver manager has registered "
    "(odbcinst -q -d) or by a DSN, never by a file");

// The driver names the driver manager lists from its configuration (odbcinst.ini).
QStringList registeredOdbcDrivers()
{
    QStringList names;
    SQLHENV environment = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        return names;
    SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLCHAR name[512];
    SQLCHAR attributes[2048];
    SQLSMALLINT nameLength = 0;
    SQLSMALLINT attributesLength = 0;
    // SQL_FETCH_FIRST starts the list, and SQL_FETCH_NEXT follows until a call fails, which ends
    // it. If the environment cannot be made, the list is empty and every driver is refused.
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        if (!SQL_SUCCEEDED(SQLDrivers(environment, direction, name, sizeof name, &nameLength, attributes,
                                      sizeof attributes, &attributesLength)))
            break;
        if (nameLength >= 0 && nameLength < SQLSMALLINT(sizeof name)) // a cut name is no name
            names.append(QString::fromLocal8Bit(reinterpret_cast<const char*>(name), nameLength));
    }
    SQLFreeHandle(SQL_HANDLE_ENV, environment);
    return names;
}

// The registered spelling of a driver name; anything else is refused.
QString registeredOdbcDriver(const QString& wanted)
{
    // A name with "/" is refused without a lookup. Any other name must match a registered name,
    // ignoring case, and comes back in the registered spelling.
    if (!wanted.contains(u'/')) {
        for (const QString& name : registeredOdbcDrivers()) {
            if (name.compare(wanted, Qt::CaseInsensitive) == 0)
                return name;
        }
    }
    refuse(QStringLiteral("The ODBC driver \"%1\" is refused: %2").arg(wanted, odbcDriverRule));
}

// "name=value" as the driver manager splits it: at every ";" outside braces. Writing each part
// anew keeps it from reading keys that this parser saw inside a quoted value.
QString odbcPart(const QString& name, const QString& value)
{
    if (!value.contains(u';') && !value.startsWith(u'{'))
        return name + u'=' + value;
    // A "}" would end the braces early, so such a value cannot be written. Example: a;b under PWD
    // gives PWD={a;b}.
    if (value.contains(u'}'))
        refuse(QStringLiteral("The value of %1 cannot be passed to the ODBC driver manager").arg(name));
    return name + QStringLiteral("={") + value + u'}';
}

QSqlDatabase odbc(const QString& connectionText, const QList<Part>& parts)
{
    QStringList rest;
    QString dsn;
    bool namesDriver = false;
    for (const Part& part : parts) {
        // Braces are taken off here, and odbcPart puts them back only where they are needed.
        const QString value = part.braced ? part.value.mid(1, part.value.size() - 2) : part.value;
        if (part.key == u"provider")
            continue;
        if (part.key == u"filedsn")
            refuse(QStringLiteral("FILEDSN is refused: %1").arg(odbcDriverRule));
        if (part.key == u"dsn") {
            // The last DSN part wins.
            dsn = value;
        } else if (part.key == u"driver") {
            // The registered spelling replaces the driver name as written, and an unknown name
            // throws.
            rest.append(odbcPart(part.name, registeredOdbcDriver(value)));
            namesDriver = true;
        } else {
            rest.append(odbcPart(part.name, value));
        }
    }
    if (dsn.isEmpty() && !namesDriver)
        refuse(QStringLiteral("The ODBC connection names neither DSN nor Driver: %1").arg(maskConnectionPassword(connectionText)));
    // The DSN is put first so that the remove below takes off exactly "DSN=".
    if (!dsn.isEmpty())
        rest.prepend(odbcPart(QStringLiteral("DSN"), dsn));
    // Example: "DSN=sales;UID=bob" becomes "sales;UID=bob", while a text that also has a Driver
    // part keeps its DSN= prefix.
    QString name = rest.join(u';');
    // The Qt driver opens a text holding ".dsn" as a file DSN, which names a driver file itself.
    if (name.contains(QLatin1String(".dsn"), Qt::CaseInsensitive))
        refuse(QStringLiteral("The text \".dsn\" would open a file DSN, which is refused: %1").arg(odbcDriverRule));
    // It puts "DSN=" in front of a text without "DRIVER=" or "SERVER=" itself.
    if (!name.contains(QLatin1String("DRIVER="), Qt::CaseInsensitive) && !name.contains(QLatin1String("SERVER="), Qt::CaseInsensitive))
        name.remove(0, 4);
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
        // Ports that are not numbers or lie outside 1 to 65535 are refused; an empty port stays
        // -1.
        if (!ok || portNumber <= 0 || portNumber > 65535)
            refuse(QStringLiteral("Invalid port: %1").arg(port));
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(PostgresDriver, freshConnectionName());
    db.setHostName(host);
    db.setPort(portNumber);
    db.setDatabaseName(database);
    db.setUserName(user);
    db.setPassword(password);
    // Options from a URL query reach the driver as "key=value" joined by ";"; key-value texts pass
    // none.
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
    // Query items override the parts of the address, e.g. ?host=h2 replaces the host. Other items,
    // such as sslmode=require, become driver options.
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
    if (isPostgresAddress(text)) {
        // The password lies between the first ":" after the scheme and "@". An address with no ":"
        // in its user info is left as it is.
        static const QRegularExpression userInfo(QStringLiteral("^(\\s*[A-Za-z][A-Za-z0-9+.-]*://[^/@:?#]*:)([^@/?#]*)@"));
        static const QRegularExpression query(QStringLiteral("([?&]password=)([^&#]*)"),
                                              QRegularExpression::CaseInsensitiveOption);
        text.replace(userInfo, QStringLiteral("\\1****@"));
        text.replace(query, QStringLiteral("\\1****"));
        return text;
    }
    const QList<Part> parts = parseParts(text);
    // Works backwards, so a replaced span of another length leaves the offsets of earlier parts
    // valid.
    for (auto it = parts.crbegin(); it != parts.crend(); ++it) {
        // A quoted value is masked together with its quotes; an empty value is left alone.
        if (isPasswordKey(it->key) && it->valueEnd > it->valueStart)
            text.replace(it->valueStart, it->valueEnd - it->valueStart, masked);
    }
    return text;
}

QString maskSecrets(const QString& text, const QString& secret)
{
    QString result = maskConnectionPassword(text);
    // Covers a secret that the text holds outside a password key; an empty secret is skipped.
    if (!secret.isEmpty())
        result.replace(secret, masked);
    return result;
}

QList<QPair<QString, QString>> connectionParts(const QString& connectionText)
{
    QList<QPair<QString, QString>> result;
    // An address yields no parts.
    if (isPostgresAddress(connectionText))
        return result;
    for (const Part& part : parseParts(connectionText))
        result.append({part.key, part.value});
    return result;
}

bool isPostgresAddress(const QString& connectionText)
{
    const QString trimmed = connectionText.trimmed();
    return trimmed.startsWith(u"postgresql://", Qt::CaseInsensitive)
        || trimmed.startsWith(u"postgres://", Qt::CaseInsensitive);
}

QString jetDataSource(const QString& connectionText)
{
    if (isPostgresAddress(connectionText))
        return {};
    const QList<Part> parts = parseParts(connectionText);
    // Only a text with the file provider names a data source; any other text gives an empty
    // string.
    if (!value(parts, {"provider"}).startsWith(u"Microsoft.Jet.OLEDB", Qt::CaseInsensitive))
        return {};
    return value(parts, {"data source"});
}

QSqlDatabase connectionFromString(const QString& connectionText)
{
    if (isPostgresAddress(connectionText))
        return postgresFromUri(connectionText);
    const QList<Part> parts = parseParts(connectionText);
    const QString provider = value(parts, {"provider"});
    // Order matters: the file provider is checked first, then ODBC. ODBC also takes a text without
    // a provider that has a DSN or Driver key, even an empty one, and odbc() then refuses if both
    // are empty.
    if (provider.startsWith(u"Microsoft.Jet.OLEDB", Qt::CaseInsensitive))
        return sqliteFile(connectionText, value(parts, {"data source"}));
    if (provider.startsWith(u"MSDASQL", Qt::CaseInsensitive)
        || (provider.isEmpty() && (hasKey(parts, "dsn") || hasKey(parts, "driver"))))
        return odbc(connectionText, parts);
    if (provider.startsWith(u"PostgreSQL", Qt::CaseInsensitive))
        return postgres(value(parts, {"data source", "host", "server"}), value(parts, {"port"}),
                        value(parts, {"location", "initial catalog", "database"}),
                        value(parts, {"user id", "uid", "user"}), value(parts, {"password", "pwd"}), {});
    // Reached with no provider and no DSN or Driver key.
    if (provider.isEmpty())
        refuse(QStringLiteral("The connection names no provider: %1").arg(maskConnectionPassword(connectionText)));
    refuse(QStringLiteral("Provider cannot be found. It may not be properly installed: %1").arg(provider));
}

} // namespace kestrin
