/*
 * Reads and writes the text form of the language database. A LanguageTextForm loads the file once,
 * at the first readSection. It parses the "[Localization Vesk]" header into upper-cased keys and
 * indexes every section line by byte position in a single pass. readSection then picks a language
 * number, finds that language's section by its header offset from the "[NATIVE]" line or else
 * through the index, and takes exactly NumberOfStrings lines "L<i>=". writeLanguageTextForm goes
 * the other way: it sorts the rows, builds the sections first so their offsets are known, then
 * puts the header in front and writes everything through QSaveFile.
 */
#include "LanguageTextForm.h"

#include "TextHelpers.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>
#include <functional>

namespace kestrin {

namespace {

const QByteArray utf8Bom("\xEF\xBB\xBF");
const QString headerSection = QStringLiteral("Localization Vesk");
const QString nativeAnchor = QStringLiteral("[NATIVE]");

// One line of the file: where it starts (in bytes of the file) and its bytes without the line
// end (LF, or CR LF).
struct Line {
    qsizetype start = 0;
    QByteArrayView bytes;
    qsizetype next = 0; // start of the following line
};

// A single CR just before the LF is dropped, so CR LF files and LF files read alike. With no LF
// left, the line runs to the end and next equals content.size(), which ends the callers' loops.
// Example: for "ab\r\ncd", start 0 gives "ab" with next 4, and start 4 gives "cd" with next 6.
Line lineAt(const QByteArray& content, qsizetype start)
{
    qsizetype end = content.indexOf('\n', start);
    const qsizetype next = end < 0 ? content.size() : end + 1;
    if (end < 0)
        end = content.size();
    qsizetype length = end - start;
    if (length > 0 && content.at(end - 1) == '\r')
        --length;
    return {start, QByteArrayView(content).sliced(start, length), next};
}

// A leading byte order mark is skipped, so the first line compares as text.
qsizetype firstLineStart(const QByteArray& content)
{
    return content.startsWith(utf8Bom) ? utf8Bom.size() : 0;
}

// The section line is upper-cased to match the keys of m_sectionStarts; "German" gives "[GERMAN]".
QString sectionLine(const QString& name)
{
    return u'[' + name.toUpper() + u']';
}

// Only values from 1 up to 2147483646 survive. Zero, negatives, NaN and anything larger give 0, so
// a missing or bad count reads as none; "2.6" gives 3.
int roundedNumber(const QString& text)
{
    const double value = std::nearbyint(leadingNumber(text));
    return value > 0 && value < 2147483647.0 ? int(value) : 0;
}

// A phrase as an error shows it: line breaks as "\r" and "\n", so the message stays one line.
QString shownPhrase(QString phrase)
{
    return u'"' + phrase.replace(u'\r', QLatin1String("\\r")).replace(u'\n', QLatin1String("\\n")) + u'"';
}

// One pair of enclosing double quotes is stripped; a lone '"' is kept as it is.
QString unquoted(const QString& value)
{
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2);
    return value;
}

} // namespace

LanguageTextForm::LanguageTextForm(const QString& path)
    : m_path(QFileInfo(path).absoluteFilePath())
{
}

// A file that cannot be read has no header, so it is not a valid database.
void LanguageTextForm::read()
{
    if (m_read)
        return;
    // The flag is set before the file is opened, so a file that fails to open is not tried again.
    // m_content then stays empty and no header is found.
    m_read = true;
    QFile file(m_path);
    if (QFileInfo(m_path).isFile() && file.open(QIODevice::ReadOnly))
        m_content = file.readAll();
    readHeader();
    indexSections();
}

void LanguageTextForm::readHeader()
{
    bool inHeader = false;
    int lineNumber = 0;
    // Lines are counted from the first line after any byte order mark, so the line numbers in
    // errors match an editor's. Every line is scanned, so a header section may appear anywhere in
    // the file.
    for (qsizetype at = firstLineStart(m_content); at < m_content.size();) {
        const Line line = lineAt(m_content, at);
        at = line.next;
        ++lineNumber;
        const QString text = QString::fromUtf8(line.bytes).trimmed();
        if (text.startsWith(u'[')) {
            const qsizetype close = text.indexOf(u']');
            // With no ']', everything after the '[' is taken as the name.
            const QString name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
            inHeader = name.compare(headerSection, Qt::CaseInsensitive) == 0;
            continue;
        }
        const qsizetype equals = text.indexOf(u'=');
        // Lines outside the header, and lines with nothing before the '=', are skipped. Only the
        // first '=' splits the line, so a value may itself contain '='.
        if (!inHeader || equals <= 0)
            continue;
        const QString key = text.left(equals).trimmed().toUpper();
        if (!m_header.contains(key)) // the first one counts
            m_header.insert(key, {unquoted(text.mid(equals + 1).trimmed()), lineNumber, text});
    }

    // The counts are taken after the whole header is read, and an oversized count leaves
    // m_headerError set. Languages are gathered only when there are phrases; otherwise m_languages
    // stays empty, and readSection treats that as not valid.
    m_numberOfStrings = headerCount(QStringLiteral("NumberOfStrings"));
    const int numberOfLanguages = headerCount(QStringLiteral("NumberOfLanguages"));
    if (m_numberOfStrings > 0) {
        // Languages are numbered from 1 to match the "Language<k>" keys; number 0 stays reserved
        // for the native section. A missing key adds an empty name.
        for (int k = 1; k <= numberOfLanguages; ++k) {
            m_languages.append(headerValue(QStringLiteral("Language%1").arg(k)));
            const QString upper = m_languages.last().toUpper();
            if (!m_languageIndex.contains(upper)) // the first one counts
                m_languageIndex.insert(upper, k);
        }
    }
}

// One pass over the file, so that finding each of many sections costs no pass of its own.
void LanguageTextForm::indexSections()
{
    for (qsizetype at = firstLineStart(m_content); at < m_content.size();) {
        const Line line = lineAt(m_content, at);
        at = line.next;
        // A cheap byte test comes before decoding. Only lines that start with '[' with no leading
        // blanks become section keys, while the native anchor is matched trimmed.
        if (!line.bytes.contains('['))
            continue;
        const QString upper = QString::fromUtf8(line.bytes).toUpper();
        if (m_nativeStart < 0 && upper.trimmed() == nativeAnchor)
            m_nativeStart = line.start;
        const QByteArray section = upper.toUtf8();
        if (upper.startsWith(u'[') && !m_sectionStarts.contains(section)) // the first one counts
            m_sectionStarts.insert(section, line.next);
    }
}

QString LanguageTextForm::headerValue(const QString& key) const
{
    return m_header.value(key.toUpper()).value;
}

// Every phrase and every language takes a line of its own at least.
int LanguageTextForm::headerCount(const QString& key)
{
    const HeaderEntry entry = m_header.value(key.toUpper());
    const int count = roundedNumber(entry.value);
    // Example: "a\nb" gives 1 + 1 = 2 lines and "a\nb\n" gives 2. Empty content counts as 1 line.
    // Only the first oversized count is reported.
    const qsizetype lines = m_content.count('\n') + (m_content.endsWith('\n') ? 0 : 1);
    if (count <= lines)
        return count;
    if (m_headerError.isEmpty())
        m_headerError = QStringLiteral("%1: line %2 (%3) counts more than the file's %4 lines can hold")
                            .arg(QLatin1String(NotValid), QString::number(entry.line), entry.text, QString::number(lines));
    return 0;
}

// The start of the line after the section line of name, or -1. The offset from the native
// anchor is tried first; any other outcome falls back to the first such line of the file.
qsizetype LanguageTextForm::findSection(const QString& name, qint64 offset) const
{
    const QByteArray wanted = sectionLine(name).toUtf8();
    const qint64 guess = qint64(m_nativeStart) + offset;
    // The guessed line must equal the wanted section line exactly once upper-cased, with no
    // trimming. Example: with "[NATIVE]" at byte 120 and offset 300, the line starting at byte 420
    // is tested.
    if (m_nativeStart >= 0 && guess >= 0 && guess < m_content.size()) {
        const Line candidate = lineAt(m_content, qsizetype(guess));
        if (QString::fromUtf8(candidate.bytes).toUpper().toUtf8() == wanted)
            return candidate.next;
    }
    return m_sectionStarts.value(wanted, -1);
}

bool LanguageTextForm::readSection(QString& language, const QString& nativeColumnName, QStringList& phrases)
{
    m_error.clear();
    read();
    if (m_numberOfStrings <= 0 || m_languages.isEmpty()) {
        m_error = m_headerError.isEmpty() ? QString::fromLatin1(NotValid) : m_headerError;
        return false;
    }

    int index = -1;
    // The native check comes before the language index, so a language named like the native column
    // reads the native section. An empty language receives the first language's name through the
    // reference.
    if (language.isEmpty()) {
        index = 1;
        language = m_languages.first();
    } else if (language.toUpper() == nativeColumnName.toUpper()) {
        index = 0;
    } else {
        index = m_languageIndex.value(language.toUpper(), -1);
    }
    if (index < 0) {
        m_error = QString::fromLatin1(LanguageNotFound);
        return false;
    }

    // An offset that no file can have only means a scan.
    const double offsetValue = leadingNumber(headerValue(QStringLiteral("Language%1_Offset").arg(index)));
    // An offset larger in size than the file is replaced by -1 before the cast, so the conversion
    // from double stays in range. findSection then rests on its check of the guessed line.
    const qint64 offset = std::fabs(offsetValue) < double(m_content.size() + 1) ? qint64(offsetValue) : -1;
    qsizetype at = findSection(language, offset);
    if (at < 0) {
        m_error = QString::fromLatin1(LanguageNotFound);
        return false;
    }

    QStringList read;
    read.reserve(m_numberOfStrings);
    // The phrase lines must follow the section line directly, in the order L1, L2, and so on. Any
    // blank line or missing line fails as NotValid. The '=' in the key keeps "L10=" from matching
    // "L1=".
    for (int i = 1; i <= m_numberOfStrings; ++i) {
        const QByteArray key = 'L' + QByteArray::number(i) + '=';
        if (at >= m_content.size()) {
            m_error = QString::fromLatin1(NotValid);
            return false;
        }
        const Line line = lineAt(m_content, at);
        at = line.next;
        if (!line.bytes.startsWith(key)) {
            m_error = QString::fromLatin1(NotValid);
            return false;
        }
        const QByteArrayView phrase = line.bytes.sliced(key.size());
        if (m_strictPhrases) {
            m_error = strictPhraseError(line.start, phrase, index == 0);
            if (!m_error.isEmpty())
                return false;
        }
        // This is the non-strict path: invalid bytes become U+FFFD, and a CR inside the phrase is
        // kept.
        read.append(QString::fromUtf8(phrase));
    }
    phrases = read;
    return true;
}

QString LanguageTextForm::strictPhraseError(qsizetype lineStart, QByteArrayView phrase, bool native) const
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(phrase);
    QString problem;
    // The checks are tried in order, so an empty native phrase is reported before any check on its
    // bytes.
    if (native && text.isEmpty())
        problem = QStringLiteral("the native phrase is empty; only a translation may be");
    else if (utf8.hasError())
        problem = QStringLiteral("the phrase is not valid UTF-8");
    else if (text.contains(u'\r'))
        problem = QStringLiteral("the phrase holds a carriage return; write it as {\\r}");
    if (problem.isEmpty())
        return {};
    // The line number counts the LFs before the line's start, plus one.
    const auto lineNumber = std::count(m_content.cbegin(), m_content.cbegin() + lineStart, '\n') + 1;
    return QStringLiteral("line %1: %2: %3").arg(lineNumber).arg(problem, shownPhrase(text));
}

bool writeLanguageTextForm(const QString& path, const QStringList& languages, QList<LanguageRow> rows, QString* error)
{
    const auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // rows is taken by value, so sorting leaves the caller's list untouched.
    if (rows.isEmpty() || languages.isEmpty())
        return fail(QStringLiteral("A language database needs at least one phrase and one language"));
    for (const LanguageRow& row : rows) {
        QStringList texts = row.translations;
        texts.prepend(row.native);
        for (const QString& text : texts) {
            // The native phrase and every translation are checked, but the error always names the
            // native phrase.
            if (text.contains(u'\r') || text.contains(u'\n'))
                return fail(QStringLiteral("Line break in the phrase %1; write it as {\\r} or {\\n}").arg(shownPhrase(row.native)));
        }
    }
    // The stable sort keeps equal native phrases in their input order. The operator< it uses is
    // the same one LocVesk sorts and searches with.
    std::stable_sort(rows.begin(), rows.end(), [](const LanguageRow& a, const LanguageRow& b) { return a.native < b.native; });

    const auto section = [&](const QString& name, const std::function<QString(const LanguageRow&)>& phrase) {
        QByteArray bytes = '[' + name.toUtf8() + "]\r\n";
        for (qsizetype i = 0; i < rows.size(); ++i)
            bytes += 'L' + QByteArray::number(i + 1) + '=' + phrase(rows.at(i)).toUtf8() + "\r\n";
        return bytes;
    };
    QByteArray body = section(QStringLiteral("NATIVE"), [](const LanguageRow& row) { return row.native; });
    QList<qsizetype> offsets;
    for (qsizetype k = 0; k < languages.size(); ++k) {
        // Offsets are positions within body, where "[NATIVE]" sits at 0, so they are distances
        // from the native line whatever the header's length. Example: for the rows "a" and "b",
        // the native section is 10 + 6 + 6 = 22 bytes long, so the first language's offset is 22.
        offsets.append(body.size());
        body += section(languages.at(k), [k](const LanguageRow& row) { return row.translations.value(k); });
    }

    QByteArray header = "[Localization Vesk]\r\n";
    header += "NumberOfLanguages=" + QByteArray::number(languages.size()) + "\r\n";
    header += "NumberOfStrings=" + QByteArray::number(rows.size()) + "\r\n";
    // The native section's offset is 0, so readSection's guess for index 0 lands on the "[NATIVE]"
    // line itself.
    header += "Language0_Offset=0\r\n";
    for (qsizetype k = 0; k < languages.size(); ++k) {
        header += "Language" + QByteArray::number(k + 1) + '=' + languages.at(k).toUtf8() + "\r\n";
        header += "Language" + QByteArray::number(k + 1) + "_Offset=" + QByteArray::number(offsets.at(k)) + "\r\n";
    }
    // A blank line closes the header before the sections start.
    header += "\r\n";

    QSaveFile file(path);
    // QSaveFile replaces the file at path only when commit succeeds; every failure reports the
    // file's error string.
    if (!file.open(QIODevice::WriteOnly) || file.write(header + body) < 0 || !file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace kestrin
