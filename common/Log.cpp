#include "Log.h"

#include "Component.h"
#include "FileSystem.h"
#include "Paths.h"

#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace kestrin {

namespace {

std::function<QDateTime()>& clock()
{
    static std::function<QDateTime()> current;
    return current;
}

// Rewrites a locale's date or time format: a year of fewer than four digits gets four, and
// time-zone fields go together with the blanks before them. Quoted literals stay untouched.
QString logFormat(const QString& format)
{
    QString result;
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == u'\'') {
            const qsizetype end = format.indexOf(u'\'', i + 1);
            const qsizetype stop = end < 0 ? format.size() : end + 1;
            result += QStringView(format).mid(i, stop - i);
            i = stop;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format.at(i + run) == c)
            ++run;
        if (c == u'y')
            result += QStringLiteral("yyyy");
        else if (c == u't')
            result = result.trimmed();
        else
            result += QStringView(format).mid(i, run);
        i += run;
    }
    return result.trimmed();
}

// Makes room for the line: a file that would pass the bound becomes the one older copy.
void rotateBefore(const QString& file, const QString& line)
{
    const QFileInfo info(file);
    // The line's UTF-8 bytes are at most three per character, plus CR LF.
    if (!info.exists() || info.size() + 3 * line.size() + 2 <= MaxProtocolLogBytes)
        return;
    const QString older = file + QStringLiteral(".1");
    // rename() replaces the old copy in one step; a failure only means the file grows on.
    if (std::rename(QFile::encodeName(file).constData(), QFile::encodeName(older).constData()) == 0)
        QFile::setPermissions(older, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace

QString GetLogfilename()
{
    return stateFolder() + component().name + QStringLiteral("/protocol.log");
}

bool appendProtocolLine(const QString& line)
{
    const QString file = GetLogfilename();
    if (!makePrivateFolder(QFileInfo(file).path()))
        return false;
    const QString cut = cutLogLine(line);
    rotateBefore(file, cut);
    return WriteTextFile(file, cut, false);
}

QString cutLogLine(const QString& line)
{
    if (line.size() <= MaxLogLineChars)
        return line;
    static const QString mark = QStringLiteral("...");
    qsizetype keep = MaxLogLineChars - mark.size();
    if (line.at(keep - 1).isHighSurrogate())
        --keep;
    return line.left(keep) + mark;
}

QString mainLogLine(const QString& text, const QDateTime& when)
{
    return cutLogLine(flattenLineBreaks(logTimestamp(when) + QStringLiteral(": ") + text));
}

void LogToProtocolFile(const QString& text)
{
    if (!component().debugMode && !component().logMode)
        return;
    appendProtocolLine(logTimestamp(currentDateTime()) + QStringLiteral(": ") + text);
}

QString logTimestamp(const QDateTime& when, const QLocale& locale)
{
    return locale.toString(when.date(), logFormat(locale.dateFormat(QLocale::ShortFormat))) + u' '
        + locale.toString(when.time(), logFormat(locale.timeFormat(QLocale::LongFormat)));
}

QString flattenLineBreaks(const QString& text)
{
    static const QString bar = QStringLiteral(" | ");
    QString result = text;
    result.replace(QLatin1String("\r\n"), bar);
    result.replace(u'\r', bar);
    result.replace(u'\n', bar);
    return result;
}

QDateTime currentDateTime()
{
    return clock() ? clock()() : QDateTime::currentDateTime();
}

void setClock(std::function<QDateTime()> clock)
{
    kestrin::clock() = std::move(clock);
}

} // namespace kestrin
