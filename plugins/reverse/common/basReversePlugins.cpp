/*
 * Holds the helpers both reverse-lookup plug-ins share: reading machine settings and log flags,
 * building a directory's query URL, writing fetch lines to the protocol log, and cutting name and
 * address text out of a page. The page helpers bound a region to PageRegionChars and note each
 * cut. They also strip tags, decode entities, pick a regular-expression match and clean white
 * space, each working on plain QStrings.
 */
#include "basReversePlugins.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/Settings.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>

namespace kestrin::reverse {

QVariant GetProductSetting(const QString& section, const QString& name, const QVariant& defaultValue)
{
    return GetMachineSetting(section, name, defaultValue);
}

void readLogFlags()
{
    component().debugMode = isSwitchOn(GetProductSetting(QString(), QStringLiteral("Debug"), 0));
    component().logMode = isSwitchOn(GetProductSetting(QString(), QStringLiteral("Log"), 0));
}

QString directoryQueryUrl(const QString& section, const QString& defaultBaseUrl, const QString& path,
                          const QList<std::pair<QString, QString>>& query, const QString& tail)
{
    // An unset BaseUrl falls back to the default; the value is trimmed so that blanks around a
    // typed address do no harm.
    QUrl url(GetProductSetting(section, QStringLiteral("BaseUrl"), defaultBaseUrl).toString().trimmed());
    QString basePath = url.path(QUrl::FullyEncoded);
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path, QUrl::StrictMode);
    QStringList pairs;
    for (const auto& [key, value] : query)
        pairs << key + u'=' + QString::fromLatin1(QUrl::toPercentEncoding(value));
    if (!tail.isEmpty())
        pairs << tail;
    // StrictMode takes the joined query as already encoded, so the percent-encoded values stay
    // unchanged.
    url.setQuery(pairs.join(u'&'), QUrl::StrictMode);
    // Drops any fragment that came with BaseUrl.
    url.setFragment(QString());
    return url.toString(QUrl::FullyEncoded);
}

QString fetchLine(const QString& url, qint16 status, const QString& failure)
{
    // The failure text takes the place of the status; for example, ("u", 404, "") gives "GET u:
    // 404".
    return QStringLiteral("GET %1: %2").arg(url, failure.isEmpty() ? QString::number(status) : failure);
}

void logFetch(const QString& url, qint16 status, const QString& failure)
{
    LogToProtocolFile(fetchLine(url, status, failure));
}

QString pageRegion(const QString& page, qsizetype start, qsizetype end, const QString& what, QStringList& cuts)
{
    // A region that fits is returned whole and adds no cut line.
    if (end - start <= PageRegionChars)
        return page.mid(start, end - start);
    QString region = page.mid(start, PageRegionChars);
    const qsizetype open = region.lastIndexOf(u'<');
    // A "<" after the last ">" opens a tag that the bound cuts in two, so the region ends before
    // it; for example, "...x<spa" becomes "...x". With no "<" at all, both indexes are -1 and
    // nothing is cut.
    if (open > region.lastIndexOf(u'>'))
        region.truncate(open);
    // What lies beyond is not read: a name there is lost, so the log says why.
    cuts << QStringLiteral("The %1 in the page is %2 characters long; only its first %3 were read")
                .arg(what)
                .arg(end - start)
                .arg(region.size());
    return region;
}

void logPageCuts(const QStringList& cuts)
{
    for (const QString& cut : cuts)
        LogToProtocolFile(cut);
}

void logUnexpectedPage(const QString& page)
{
    // Only the first LoggedPageChars characters are logged, so the whole excerpt fits in one log
    // line.
    LogToProtocolFile(translated(QStringLiteral("No listing in the page: %s"), {page.left(LoggedPageChars)}));
}

QString& StripHtmlTags(QString& text)
{
    // One pass, so a page full of tags costs no more than its length. Text from the first ">"
    // that no "<" opens stays as written, tags after it included.
    QString stripped;
    qsizetype copied = 0;
    // For example, "a<b>c" gives "ac". In "x>y<z>", the first ">" comes before the first "<", so
    // the loop stops at once and the text stays as it is. A "<" with no ">" after it also stops
    // the loop and is kept.
    for (qsizetype open = text.indexOf(u'<'); open >= 0; open = text.indexOf(u'<', copied)) {
        const qsizetype close = text.indexOf(u'>', copied);
        if (close <= open)
            break;
        stripped += QStringView(text).sliced(copied, open - copied);
        copied = close + 1;
    }
    // When copied is 0 nothing was removed, so text is left untouched.
    if (copied > 0)
        text = stripped.append(QStringView(text).sliced(copied));
    return text;
}

namespace {

// The character a decimal reference names, or "" when it is to stay as written.
QString referencedCharacter(const QString& digits)
{
    bool ok = false;
    const uint code = digits.toUInt(&ok);
    // Zero, surrogates, values above U+10FFFF and anything that does not parse give "", which
    // keeps the reference as written.
    if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    // Values 128 to 159 go through Windows-1252. If that codec is not available, or gives nothing,
    // the code point itself is used.
    if (code >= 128 && code <= 159) {
        const char byte = char(code);
        QStringDecoder windows1252("windows-1252");
        const QString decoded = windows1252.isValid() ? windows1252(QByteArrayView(&byte, 1)) : QString();
        return decoded.isEmpty() ? QString(QChar(code)) : decoded;
    }
    const char32_t character = code;
    return QString::fromUcs4(&character, 1);
}

// One pass that builds the result: an inserted character is never read again, and an
// unreadable reference is passed over up to its ";".
QString decodeDecimalReferences(const QString& text)
{
    QString decoded;
    qsizetype copied = 0;
    for (qsizetype start = text.indexOf(QLatin1String("&#")); start >= 0;) {
        const qsizetype digits = start + 2;
        const qsizetype end = text.indexOf(u';', digits);
        // A reference with no ";" after it ends the scan, and everything from it onward is kept as
        // written.
        if (end < 0)
            break;
        const QStringView number = QStringView(text).sliced(digits, end - digits);
        QString character;
        // At most seven digits keeps the value within uint, and an empty number such as "&#;" is
        // kept as written.
        if (number.size() >= 1 && number.size() <= 7
            && std::all_of(number.cbegin(), number.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
            character = referencedCharacter(number.toString());
        if (!character.isEmpty()) {
            decoded += QStringView(text).sliced(copied, start - copied);
            decoded += character;
            copied = end + 1;
        }
        // The next search starts after the ";", so text that a reference produced is never scanned
        // again.
        start = text.indexOf(QLatin1String("&#"), end + 1);
    }
    return copied == 0 ? text : decoded.append(QStringView(text).sliced(copied));
}

} // namespace

QString DecodeHtmlEntities(const QString& text)
{
    QString result = decodeDecimalReferences(text);
    // "&amp;" is decoded last, so "&amp;lt;" becomes "&lt;" and not "<".
    const std::pair<const char*, const char*> anyCase[] = {{"&gt;", ">"}, {"&lt;", "<"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& [entity, character] : anyCase)
        result.replace(QLatin1String(entity), QLatin1String(character), Qt::CaseInsensitive);
    // The umlaut and sharp-s names match only in their exact case.
    const std::pair<const char*, QString> exactCase[] = {
        {"&uuml;", QStringLiteral("ü")}, {"&Uuml;", QStringLiteral("Ü")}, {"&auml;", QStringLiteral("ä")},
        {"&Auml;", QStringLiteral("Ä")}, {"&ouml;", QStringLiteral("ö")}, {"&Ouml;", QStringLiteral("Ö")},
        {"&szlig;", QStringLiteral("ß")}};
    for (const auto& [entity, character] : exactCase)
        result.replace(QLatin1String(entity), character);
    return result;
}

QRegularExpressionMatch regExMatchAt(const QString& text, const QString& pattern, qint16 matchIndex)
{
    // The pattern is compiled on every call, case-insensitive and with "^" and "$" matching at
    // line breaks.
    const QRegularExpression expression(
        pattern, QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    if (!expression.isValid())
        throw Error(5017, QStringLiteral("Syntax error in regular expression: ") + expression.errorString());
    QRegularExpressionMatchIterator matches = expression.globalMatch(text);
    // Matches count from 0, so a matchIndex of 0 or below gives the first match.
    for (qint16 index = 0; matches.hasNext(); ++index) {
        QRegularExpressionMatch match = matches.next();
        if (index >= matchIndex)
            return match;
    }
    return {};
}

QString RegExMatch(const QString& text, const QString& pattern, qint16 matchIndex, qint16 groupIndex)
{
    const QRegularExpressionMatch match = regExMatchAt(text, pattern, matchIndex);
    if (!match.hasMatch())
        return {};
    // For example, with "(a)(b)" (two groups), a groupIndex of 1 gives group 2. A groupIndex of 2,
    // or a negative one, gives the whole match.
    return groupIndex >= 0 && match.regularExpression().captureCount() > groupIndex ? match.captured(groupIndex + 1)
                                                                                     : match.captured(0);
}

QString CleanTextDasOertliche(QString text)
{
    // Only leading CR and LF are removed; trailing ones become blanks below.
    while (text.startsWith(u'\r') || text.startsWith(u'\n'))
        text.remove(0, 1);
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    text.replace(u'\t', u' ');
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    return text;
}

QString CleanTextVerizonWeb(QString text)
{
    const auto isBreak = [](QChar c) { return c == u'\r' || c == u'\n' || c == u'\t'; };
    // Breaks at both ends are trimmed first, so "\n John Doe \t" keeps its inner blanks and gives
    // " John Doe ".
    while (!text.isEmpty() && isBreak(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && isBreak(text.back()))
        text.chop(1);
    text.replace(QLatin1String("&nbsp;"), QLatin1String(" "));
    // A CR LF pair becomes one blank before single CRs and LFs are replaced, so "line1\r\nline2"
    // gives "line1 line2" with only one blank.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

QString trimBlanks(const QString& text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    // Only U+0020 is trimmed, so tabs at the ends stay. A text made only of blanks gives "".
    while (first < last && text.at(first) == u' ')
        ++first;
    while (last > first && text.at(last - 1) == u' ')
        --last;
    return text.mid(first, last - first);
}

} // namespace kestrin::reverse
