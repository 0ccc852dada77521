#pragma once

#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <chrono>
#include <utility>

// What both reverse-lookup plug-ins share: their machine settings, the page fetch, and the
// routines that cut texts out of a directory's page.

namespace kestrin::reverse {

// How long one directory may take to answer; a call may ask two directories.
inline constexpr std::chrono::milliseconds DirectoryTimeout{8000};
// How much of an unexpected page goes to protocol.log: its start, short enough that the log
// line, cut at 4,096 characters, keeps all of it.
inline constexpr qsizetype LoggedPageChars = 4000;
// How much of a name or address region of a page is cleaned: the host keeps 255 characters,
// and a page may hold megabytes of markup there.
inline constexpr qsizetype PageRegionChars = 4096;

// The machine value name of section (below the program key; "" is the key itself), else
// defaultValue; a bool whenever the default is one.
QVariant GetProductSetting(const QString& section, const QString& name, const QVariant& defaultValue);

// Sets the component's debug and log flags from the machine values Debug and Log.
void readLogFlags();

// The address of a directory query: the machine value BaseUrl of section (else
// defaultBaseUrl), its path followed by path, and the query made of the pairs in order, each
// value percent-encoded. A pair whose value is empty is written "key=".
QString directoryQueryUrl(const QString& section, const QString& defaultBaseUrl, const QString& path,
                          const QList<std::pair<QString, QString>>& query, const QString& tail = {});

// The address a page was asked at with the status, or why no whole answer came.
QString fetchLine(const QString& url, qint16 status, const QString& failure);
// Logs fetchLine.
void logFetch(const QString& url, qint16 status, const QString& failure);

// The part of page from start to end (exclusive) that is read: at most PageRegionChars, without
// a tag that this bound cuts in two. A region cut short adds a line to cuts that says so, what
// it held and how long it was.
QString pageRegion(const QString& page, qsizetype start, qsizetype end, const QString& what, QStringList& cuts);
// Logs the lines pageRegion added.
void logPageCuts(const QStringList& cuts);

// Logs the start of a page in which the expected listing was not found.
void logUnexpectedPage(const QString& page);

// Removes every tag text ("<" up to the next ">") in one pass, up to a ">" that no "<" opens;
// changes text in place and returns it.
QString& StripHtmlTags(QString& text);

// Decimal references "&#1;" to "&#1234567;" become their character (128 to 159 as in
// Windows-1252); 0, surrogates and values above U+10FFFF stay as written. Then "&gt;", "&lt;",
// "&quot;", "&amp;" (any case) and the German umlauts and sharp s are decoded, each on the
// result of the one before.
QString DecodeHtmlEntities(const QString& text);

// Match matchIndex of pattern in text, with RegExMatch's options; no match when there is none.
// An invalid pattern throws Error.
QRegularExpressionMatch regExMatchAt(const QString& text, const QString& pattern, qint16 matchIndex);
// Group groupIndex + 1 of match matchIndex of pattern in text (case-insensitive, "^" and "$"
// at line breaks); the whole match when the pattern has no such group; "" when there is no
// such match. An invalid pattern throws Error.
QString RegExMatch(const QString& text, const QString& pattern, qint16 matchIndex, qint16 groupIndex);

// The German directory's white-space cleaning: leading CR/LF go, CR, LF, tab and "&nbsp;"
// become blanks.
QString CleanTextDasOertliche(QString text);
// The North-American directory's: leading and trailing CR/LF/tab go, "&nbsp;" and CR LF become
// one blank each, remaining CR and LF blanks.
QString CleanTextVerizonWeb(QString text);

// text without leading and trailing blanks (only U+0020).
QString trimBlanks(const QString& text);

} // namespace kestrin::reverse
