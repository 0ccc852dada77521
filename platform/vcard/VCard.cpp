#include "VCard.h"

#include "CardNames.h"
#include "TextDecoding.h"

#include <QBuffer>
#include <QFile>
#include <QStringDecoder>

#include <sys/stat.h>

#include <algorithm>
#include <limits>
#include <optional>

namespace kestrin::vcard {

namespace {

const QString Encoding = QStringLiteral("ENCODING");
const QString Charset = QStringLiteral("CHARSET");
const QString Type = QStringLiteral("TYPE");

constexpr qsizetype NoLimit = std::numeric_limits<qsizetype>::max();
constexpr qint64 ChunkSize = 64 * 1024;
constexpr QByteArrayView ByteOrderMark = "\xEF\xBB\xBF";

// The data as UTF-8, a chunk at a time: a leading UTF-8 byte-order mark is dropped, data that
// starts with a UTF-16 one is converted. Reading stops one byte past limit bytes of the source,
// which tells a source over the limit without asking whether it is at its end (a pipe is at
// its end between two writes).
class Utf8Chunks {
public:
    Utf8Chunks(QIODevice& source, qint64 limit)
        : m_source(source)
        , m_left(limit + 1)
    {
    }

    bool overLimit() const { return m_left <= 0; }
    // Whether the text was converted from UTF-16: its values are text already, whatever
    // CHARSET a line names.
    bool convertedFromUtf16() const { return m_utf16.has_value(); }
    void reportTo(ReadProgress progress) { m_progress = std::move(progress); }

    // The next chunk; empty at the end.
    QByteArray next()
    {
        for (QByteArray raw = readRaw(); !raw.isEmpty(); raw = readRaw()) {
            if (m_atStart)
                raw = afterByteOrderMark(raw);
            QByteArray text = m_utf16 ? QString(m_utf16->decode(raw)).toUtf8() : raw;
            if (!text.isEmpty())
                return text;
        }
        return {};
    }

private:
    QByteArray readRaw()
    {
        if (m_left <= 0)
            return {};
        QByteArray raw = m_source.read(std::min(ChunkSize, m_left));
        // A byte-order mark is told by its first bytes, which a short first read may not hold.
        while (m_atStart && raw.size() < 3 && !raw.isEmpty() && !m_source.atEnd()) {
            const QByteArray more = m_source.read(3 - raw.size());
            if (more.isEmpty())
                break;
            raw += more;
        }
        m_left -= raw.size();
        if (m_progress)
            m_progress(m_read += raw.size(), m_source.isSequential() ? 0 : m_source.size());
        return raw;
    }

    QByteArray afterByteOrderMark(const QByteArray& raw)
    {
        m_atStart = false;
        if (raw.startsWith("\xEF\xBB\xBF"))
            return raw.mid(3);
        if (raw.startsWith("\xFF\xFE"))
            m_utf16.emplace(QStringConverter::Utf16LE);
        else if (raw.startsWith("\xFE\xFF"))
            m_utf16.emplace(QStringConverter::Utf16BE);
        else
            return raw;
        return raw.mid(2);
    }

    QIODevice& m_source;
    qint64 m_left;
    bool m_atStart = true;
    std::optional<QStringDecoder> m_utf16;
    ReadProgress m_progress;
    qint64 m_read = 0;
};

// One physical line: at most a limit of its bytes kept, the rest read past.
struct PhysicalLine {
    QByteArray kept;
    bool cut = false;
    char last = 0;  // its last byte, kept or not
};

// Physical lines one at a time, whatever the line ends; only the line being read is held.
class PhysicalLines {
public:
    explicit PhysicalLines(Utf8Chunks& source)
        : m_source(source)
    {
    }

    bool atEnd() { return m_position >= m_buffer.size() && !fill(); }
    int taken() const { return m_taken; }

    // The first byte of the next line (a line end for an empty line); 0 at the end.
    char nextFirst() { return atEnd() ? 0 : std::as_const(m_buffer)[m_position]; }

    PhysicalLine take(qsizetype limit)
    {
        PhysicalLine line;
        for (;;) {
            const char* data = std::as_const(m_buffer).constData();
            const qsizetype end = std::find_if(data + m_position, data + m_buffer.size(), [](char c) { return c == '\r' || c == '\n'; }) - data;
            keep(line, QByteArrayView(m_buffer).sliced(m_position, end - m_position), limit);
            m_position = end;
            if (end < m_buffer.size()) {
                ++m_position;
                if (data[end] == '\r' && !atEnd() && std::as_const(m_buffer)[m_position] == '\n')
                    ++m_position;
                break;
            }
            if (!fill())
                break;
        }
        // Files joined one after the other bring their byte-order marks along.
        qsizetype marks = 0;
        while (QByteArrayView(line.kept).sliced(marks).startsWith(ByteOrderMark))
            marks += ByteOrderMark.size();
        line.kept.remove(0, marks);
        ++m_taken;
        return line;
    }

private:
    static void keep(PhysicalLine& line, QByteArrayView bytes, qsizetype limit)
    {
        if (bytes.isEmpty())
            return;
        line.last = bytes.back();
        const qsizetype room = limit - line.kept.size();
        line.cut = line.cut || bytes.size() > room;
        line.kept += bytes.first(std::min(room, bytes.size()));
    }

    // Drops what was read and appends the next chunk; false at the end.
    bool fill()
    {
        m_buffer.remove(0, m_position);
        m_position = 0;
        const QByteArray chunk = m_source.next();
        m_buffer += chunk;
        return !chunk.isEmpty();
    }

    Utf8Chunks& m_source;
    QByteArray m_buffer;
    qsizetype m_position = 0;
    int m_taken = 0;
};

// Whether a line's parameters say QUOTED-PRINTABLE, decided once its first ":" has been read.
class QuotedPrintableHead {
public:
    bool operator()(const QByteArray& line)
    {
        if (!m_answer) {
            const qsizetype colon = line.indexOf(':', m_searched);
            if (colon < 0) {
                m_searched = line.size();
                return false;
            }
            m_answer = colon > 0 && line.left(colon).toUpper().contains("QUOTED-PRINTABLE");
        }
        return *m_answer;
    }

private:
    qsizetype m_searched = 0;
    std::optional<bool> m_answer;
};

// A content line after unfolding, with the numbers of its first and last physical line (from
// 1). Of a line longer than the limit only the limit is kept, and cut is set.
struct LogicalLine {
    QByteArray text;
    bool cut = false;
    int number = 0;
    int lastNumber = 0;
};

// The next content line: folded lines joined; a quoted-printable value also continues after
// a soft line break "=". False at the end of the data.
bool nextLogicalLine(PhysicalLines& lines, LogicalLine& line, qsizetype limit)
{
    if (lines.atEnd())
        return false;
    line.number = lines.taken() + 1;
    PhysicalLine physical = lines.take(limit);
    line.text = std::move(physical.kept);
    line.cut = physical.cut;
    QuotedPrintableHead quotedPrintable;
    while (!lines.atEnd()) {
        const char next = lines.nextFirst();
        qsizetype skip = 0;
        if (next == ' ' || next == '\t') {
            skip = 1;
        } else if (physical.last == '=' && quotedPrintable(line.text)) {
            if (!line.cut)
                line.text.chop(1);
        } else {
            break;
        }
        physical = lines.take(limit);
        const qsizetype room = limit - line.text.size();
        const QByteArrayView continuation = QByteArrayView(physical.kept).sliced(std::min(skip, physical.kept.size()));
        line.cut = line.cut || physical.cut || continuation.size() > room;
        line.text += continuation.first(std::min(room, continuation.size()));
    }
    line.lastNumber = lines.taken();
    return true;
}

// Position of the first c outside double quotes, or -1.
qsizetype indexOutsideQuotes(const QByteArray& text, char c, qsizetype from = 0)
{
    bool quoted = false;
    for (qsizetype i = from; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == c && !quoted)
            return i;
    }
    return -1;
}

QList<QByteArray> splitOutsideQuotes(const QByteArray& text, char separator)
{
    QList<QByteArray> parts;
    qsizetype start = 0;
    for (qsizetype at = indexOutsideQuotes(text, separator); at >= 0; at = indexOutsideQuotes(text, separator, start)) {
        parts.append(text.mid(start, at - start));
        start = at + 1;
    }
    parts.append(text.mid(start));
    return parts;
}

QString unquote(const QByteArray& value)
{
    QByteArray v = value.trimmed();
    if (v.size() >= 2 && v.startsWith('"') && v.endsWith('"'))
        v = v.mid(1, v.size() - 2);
    return QString::fromUtf8(v);
}

// A vCard 2.1 bare parameter names its kind by its value.
QString bareParameterName(const QString& value)
{
    const QString upper = value.toUpper();
    if (upper == u"QUOTED-PRINTABLE" || upper == u"BASE64" || upper == u"8BIT" || upper == u"7BIT")
        return Encoding;
    return Type;
}

Parameter parseParameter(const QByteArray& text)
{
    const qsizetype equals = indexOutsideQuotes(text, '=');
    if (equals < 0) {
        const QString value = unquote(text);
        return {bareParameterName(value), {value}};
    }
    Parameter parameter{QString::fromUtf8(text.left(equals)).trimmed().toUpper(), {}};
    for (const QByteArray& value : splitOutsideQuotes(text.mid(equals + 1), ','))
        parameter.values.append(unquote(value));
    return parameter;
}

QByteArray decodeQuotedPrintable(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size()) {
            bool ok = false;
            const int byte = text.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(char(byte));
                i += 2;
                continue;
            }
        }
        out.append(text[i]);
    }
    return out;
}

struct ParsedLine {
    bool ok = false;
    Property property;
};

// A line converted from UTF-16 is text already: only the bytes its quoted-printable escapes
// give are in the CHARSET it names.
ParsedLine parseLine(const QByteArray& line, bool convertedFromUtf16)
{
    const qsizetype colon = indexOutsideQuotes(line, ':');
    if (colon <= 0)
        return {};
    const QList<QByteArray> head = splitOutsideQuotes(line.left(colon), ';');
    Property property;
    QString name = QString::fromUtf8(head.first()).trimmed();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot >= 0) {
        property.group = name.left(dot);
        name = name.mid(dot + 1);
    }
    if (name.isEmpty())
        return {};
    property.name = name.toUpper();
    for (qsizetype i = 1; i < head.size(); ++i)
        if (!head[i].trimmed().isEmpty())
            property.parameters.append(parseParameter(head[i]));

    QByteArray value = line.mid(colon + 1);
    const bool quotedPrintable =
        property.parameterValues(Encoding).contains(QStringLiteral("QUOTED-PRINTABLE"), Qt::CaseInsensitive);
    if (quotedPrintable)
        value = decodeQuotedPrintable(value);
    const QStringList charsets = property.parameterValues(Charset);
    const bool charsetApplies = !charsets.isEmpty() && (quotedPrintable || !convertedFromUtf16);
    property.value = decodeText(value, charsetApplies ? charsets.first().toLatin1() : QByteArray());
    return {true, property};
}

bool isEscapeOf(const QString& text, qsizetype at)
{
    qsizetype backslashes = 0;
    for (qsizetype i = at - 1; i >= 0 && text[i] == u'\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

QString unescape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'\\' || i + 1 == text.size()) {
            out.append(text[i]);
            continue;
        }
        const QChar next = text[++i];
        if (next == u'n' || next == u'N')
            out.append(u'\n');
        else if (next == u'\\' || next == u';' || next == u',' || next == u':')
            out.append(next);
        else
            out.append(u'\\').append(next);  // no escape: a path such as C:\Temp stays whole
    }
    return out;
}

// A parameter value as written: quoted when it holds a separator; quotes and line breaks
// cannot be written and are dropped.
QByteArray parameterValueText(QString value)
{
    value.remove(u'"').remove(u'\r').remove(u'\n');
    const bool quote = value.contains(u':') || value.contains(u';') || value.contains(u',');
    const QByteArray bytes = value.toUtf8();
    return quote ? '"' + bytes + '"' : bytes;
}

QByteArray contentLine(const Property& property, const QByteArray& valueCharset)
{
    QByteArray line;
    if (!property.group.isEmpty())
        line += property.group.toUtf8() + '.';
    line += property.name.toUtf8();
    for (const Parameter& parameter : property.parameters) {
        if (parameter.name == Charset)
            continue;
        QStringList values = parameter.values;
        if (parameter.name == Encoding) {
            if (values.contains(QStringLiteral("QUOTED-PRINTABLE"), Qt::CaseInsensitive))
                continue;
            if (values.contains(QStringLiteral("BASE64"), Qt::CaseInsensitive))
                values = {QStringLiteral("b")};
        }
        QByteArrayList texts;
        for (const QString& value : values)
            texts.append(parameterValueText(value));
        line += ';' + parameter.name.toUtf8() + '=' + texts.join(',');
    }
    if (!valueCharset.isEmpty() && !isAscii(property.value))
        line += ";CHARSET=" + valueCharset;
    QString value = property.value;
    value.replace(QStringLiteral("\r\n"), QStringLiteral("\\n")).replace(u'\r', QStringLiteral("\\n")).replace(u'\n', QStringLiteral("\\n"));
    return line + ':' + value.toUtf8();
}

// Folded at 75 octets; a continuation starts with a blank; no UTF-8 sequence is split.
QByteArray folded(const QByteArray& line)
{
    constexpr qsizetype limit = 75;
    QByteArray out;
    qsizetype start = 0;
    qsizetype room = limit;
    while (line.size() - start > room) {
        qsizetype cut = start + room;
        while (cut > start + 1 && (uchar(line[cut]) & 0xC0) == 0x80)
            --cut;
        out += line.mid(start, cut - start) + "\r\n ";
        start = cut;
        room = limit - 1;
    }
    return out + line.mid(start) + "\r\n";
}

void writeComponent(QByteArray& out, const Component& component, const QByteArray& valueCharset)
{
    out += folded("BEGIN:" + component.kind.toUtf8());
    for (const Property& property : component.properties)
        out += folded(contentLine(property, valueCharset));
    for (const Component& child : component.children)
        writeComponent(out, child, valueCharset);
    out += folded("END:" + component.kind.toUtf8());
}

} // namespace

QStringList Property::parameterValues(const QString& parameterName) const
{
    QStringList values;
    for (const Parameter& parameter : parameters)
        if (parameter.name.compare(parameterName, Qt::CaseInsensitive) == 0)
            values += parameter.values;
    return values;
}

QStringList Property::types() const
{
    QStringList types;
    for (const QString& value : parameterValues(Type))
        for (const QString& part : value.split(u',', Qt::SkipEmptyParts))
            types.append(part.trimmed().toUpper());
    return types;
}

bool Property::hasType(const QString& type) const
{
    return types().contains(type.toUpper());
}

bool Property::isPreferred() const
{
    return hasType(QStringLiteral("PREF")) || parameterValues(QStringLiteral("PREF")).contains(QStringLiteral("1"));
}

QString Property::text() const
{
    return unescape(value);
}

QStringList Property::components() const
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i)
        if (value[i] == u';' && !isEscapeOf(value, i)) {
            parts.append(unescape(value.mid(start, i - start)));
            start = i + 1;
        }
    parts.append(unescape(value.mid(start)));
    return parts;
}

QByteArray Property::inlineData() const
{
    const QStringList encodings = parameterValues(Encoding);
    if (encodings.contains(QStringLiteral("B"), Qt::CaseInsensitive)
        || encodings.contains(QStringLiteral("BASE64"), Qt::CaseInsensitive))
        return QByteArray::fromBase64(value.toLatin1().simplified().replace(' ', ""));
    if (value.startsWith(QStringLiteral("data:"), Qt::CaseInsensitive)) {
        const qsizetype comma = value.indexOf(u',');
        if (comma > 0 && value.left(comma).endsWith(QStringLiteral(";base64"), Qt::CaseInsensitive))
            return QByteArray::fromBase64(value.mid(comma + 1).toLatin1());
    }
    return {};
}

Property Property::fromText(const QString& name, const QString& text)
{
    return {{}, name.toUpper(), {}, escapeText(text)};
}

Property Property::fromComponents(const QString& name, const QStringList& components)
{
    QStringList escaped;
    for (const QString& component : components)
        escaped.append(escapeText(component));
    return {{}, name.toUpper(), {}, escaped.join(u';')};
}

const Property* Component::first(const QString& name) const
{
    for (const Property& property : properties)
        if (property.name.compare(name, Qt::CaseInsensitive) == 0)
            return &property;
    return nullptr;
}

QList<Property> Component::all(const QString& name) const
{
    QList<Property> found;
    for (const Property& property : properties)
        if (property.name.compare(name, Qt::CaseInsensitive) == 0)
            found.append(property);
    return found;
}

void Component::removeAll(const QString& name)
{
    properties.removeIf([&name](const Property& p) { return p.name.compare(name, Qt::CaseInsensitive) == 0; });
}

namespace {

// A property name of the grammar: letters, digits and "-".
bool isPropertyName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-')
            return false;
    return true;
}

bool isCardBoundary(const QByteArray& line, QByteArrayView boundary)
{
    return QByteArrayView(line).trimmed().compare(boundary, Qt::CaseInsensitive) == 0;
}

// An extension (X-...): no reader of card files uses one, whatever characters its writer chose.
bool isExtension(QByteArrayView name)
{
    return name.size() > 2 && name.first(2).compare("X-", Qt::CaseInsensitive) == 0;
}

// Properties a card may carry in bulk that no reader of card files uses: their lines are
// passed over, of any length, and count for nothing that is kept.
bool isUnreadBulk(QByteArrayView name)
{
    for (QByteArrayView unread : {"PHOTO", "LOGO", "SOUND", "KEY"})
        if (name.compare(unread, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// What a reader of card files takes from a card: its frame, version, names, numbers and
// addresses. A line over the length limit of any other property is passed over.
bool isReadForContacts(QByteArrayView name)
{
    for (QByteArrayView read : {"BEGIN", "END", "VERSION", "N", "FN", "ORG", "TEL", "ADR"})
        if (name.compare(read, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// The name a content line starts with (its group dropped); empty when the text shows none.
QByteArrayView leadingPropertyName(QByteArrayView line)
{
    const qsizetype end = std::min(line.indexOf(';') < 0 ? line.size() : line.indexOf(';'),
                                   line.indexOf(':') < 0 ? line.size() : line.indexOf(':'));
    if (end == line.size())
        return {};
    QByteArrayView name = line.first(end).trimmed();
    return name.sliced(name.lastIndexOf('.') + 1);
}

// Whether a line's parameters name the vCard 2.1 encoding BASE64 ("ENCODING=BASE64" or a bare
// "BASE64"), whose value may go on in lines without an indent up to a blank line.
bool declaresBase64(QByteArrayView line)
{
    const qsizetype colon = line.indexOf(':');
    QByteArrayView rest = colon < 0 ? line : line.first(colon);
    for (qsizetype semicolon = rest.indexOf(';'); semicolon >= 0;) {
        rest = rest.sliced(semicolon + 1);
        semicolon = rest.indexOf(';');
        QByteArrayView parameter = (semicolon < 0 ? rest : rest.first(semicolon)).trimmed();
        if (parameter.size() > 9 && parameter.first(9).compare("ENCODING=", Qt::CaseInsensitive) == 0)
            parameter = parameter.sliced(9).trimmed();
        if (parameter.compare("BASE64", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// A line of base64 characters alone.
bool isBase64Text(QByteArrayView line)
{
    const QByteArrayView text = line.trimmed();
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'
            || c == '=';
    });
}

// Text from a file as a report quotes it: its first 40 characters, "..." when there are more.
QString shortened(const QString& text)
{
    constexpr qsizetype shown = 40;
    return text.size() > shown ? text.left(shown) + QStringLiteral("...") : text;
}

// Text as one line that shows what it holds: a NUL as "\0", other control characters as
// "\x1f", a tab as a blank; blanks around it dropped.
QString visibleText(const QString& text)
{
    QString visible;
    visible.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\t')
            visible += u' ';
        else if (c.unicode() == 0)
            visible += QStringLiteral("\\0");
        else if (c.category() == QChar::Other_Control)
            visible += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            visible += c;
    }
    return visible.trimmed();
}

// Text outside a card as it is reported: its start, one line of plain text.
QString strayTextSample(const QByteArray& line)
{
    return shortened(visibleText(decodeText(line.left(160))));
}

// Why a reader refuses a card or component, one text for both readers.
QString noEndReason(const QString& kind = QStringLiteral("VCARD"))
{
    return kind == u"VCARD" ? QStringLiteral("The card has no END:VCARD")
                            : QStringLiteral("The %1 has no END:%1").arg(kind.left(20));
}

QString wrongEndReason(const QString& kind, const QString& end)
{
    return QStringLiteral("The %1 ends with \"%2\"").arg(kind == u"VCARD" ? QStringLiteral("card") : kind.left(20), end.left(20));
}

const QString NoPropertyReason = QStringLiteral("The line is no property (name, then \":\" and the value)");

QString strayTextReason(const QByteArray& line)
{
    return QStringLiteral("Text outside any card is passed over: \"%1\"").arg(strayTextSample(line));
}

// Every refusal is counted; the first ones are listed, a card's name cut as a sample is.
void addRefusal(QList<RejectedCard>& listed, int& count, const RejectedCard& refusal)
{
    ++count;
    if (listed.size() < MaxListedRefusals)
        listed.append({refusal.line, refusal.reason, shortened(refusal.name)});
}

// The card kept while its lines are read; a fault drops it.
struct OpenCard {
    int beginLine = 0;
    Component card{QStringLiteral("VCARD"), {}, {}};
    int versionLine = 0;
    qsizetype bytes = 0;
};

// Why a card cannot be kept at its END, or nothing.
std::optional<RejectedCard> versionFault(const OpenCard& open)
{
    const Property* version = open.card.first(QStringLiteral("VERSION"));
    if (!version)
        return RejectedCard{open.beginLine, QStringLiteral("The card has no VERSION"), {}};
    const QString number = version->value.trimmed();
    if (number != u"2.1" && number != u"3.0" && number != u"4.0")
        return RejectedCard{open.versionLine, QStringLiteral("The card has the unknown VERSION \"%1\"").arg(number.left(20)), {}};
    return std::nullopt;
}

// Reads the cards of a file by the grammar, one line at a time.
class CardFileReader {
public:
    CardFile read(Utf8Chunks& chunks)
    {
        PhysicalLines lines(chunks);
        for (LogicalLine line; nextLogicalLine(lines, line, MaxContentLineLength);) {
            take(line, chunks.convertedFromUtf16());
            if (keptBytes() > MaxCardFileSize)
                return refusedWhole(QStringLiteral("The cards hold more than 16 MiB of text"));
        }
        if (chunks.overLimit())
            return refusedWhole(QStringLiteral("The file is larger than 256 MiB"));
        if (m_open)
            reject(m_open->beginLine, noEndReason());
        return std::move(m_file);
    }

private:
    void take(const LogicalLine& line, bool convertedFromUtf16)
    {
        // A card starts at every BEGIN:VCARD, also after a fault, which is how reading resumes.
        if (isCardBoundary(line.text, "BEGIN:VCARD")) {
            if (m_open)
                reject(m_open->beginLine, noEndReason());
            m_open = OpenCard{line.number};
            m_inRefusedCard = m_inStrayText = m_inBase64Value = false;
            return;
        }
        if (line.text.trimmed().isEmpty()) {
            m_inBase64Value = false;
            return;
        }
        if (!m_open) {
            passOutside(line);
            return;
        }
        if (m_inBase64Value && isBase64Text(line.text))
            return;
        m_inBase64Value = declaresBase64(line.text);
        const QByteArrayView name = leadingPropertyName(line.text);
        if (isExtension(name))
            return;
        if (line.cut) {
            if (!isPropertyName(QString::fromLatin1(name)) || isReadForContacts(name))
                reject(line.number, QStringLiteral("The line is longer than 64 KiB"));
            return;
        }
        const ParsedLine parsed = parseLine(line.text, convertedFromUtf16);
        if (!parsed.ok || !isPropertyName(parsed.property.name)) {
            reject(line.number, NoPropertyReason);
            return;
        }
        const Property& property = parsed.property;
        if (isUnreadBulk(property.name.toLatin1()))
            return;
        if (property.name == u"BEGIN") {
            reject(line.number, QStringLiteral("A card cannot hold another component"));
        } else if (property.name == u"END") {
            if (!isCardBoundary(line.text, "END:VCARD")) {
                reject(line.number, wrongEndReason(m_open->card.kind, property.value.trimmed()));
            } else if (const std::optional<RejectedCard> fault = versionFault(*m_open)) {
                reject(fault->line, fault->reason);
                m_inRefusedCard = false;  // this line was its end
            } else {
                m_keptBytes += m_open->bytes;
                m_file.cards.push_back(std::move(m_open->card));
                m_open.reset();
            }
        } else {
            if (property.name == u"VERSION")
                m_open->versionLine = line.number;
            m_open->card.properties.append(property);
            m_open->bytes += line.text.size();
        }
    }

    void refuse(int line, const QString& reason, const QString& name)
    {
        addRefusal(m_file.rejected, m_file.refusedCount, {line, reason, name});
    }

    // Refuses the open card; its lines up to its END:VCARD are no text outside a card.
    void reject(int line, const QString& reason)
    {
        const bool listed = m_file.rejected.size() < MaxListedRefusals;
        refuse(line, reason, listed ? namesOf(m_open->card).display : QString());
        m_open.reset();
        m_inRefusedCard = true;
    }

    // Text outside any card: each stretch of it is reported once, at its first line.
    void passOutside(const LogicalLine& line)
    {
        if (m_inRefusedCard) {
            m_inRefusedCard = !isCardBoundary(line.text, "END:VCARD");
            return;
        }
        if (m_inStrayText)
            return;
        m_inStrayText = true;
        refuse(line.number, strayTextReason(line.text), {});
    }

    CardFile refusedWhole(const QString& reason)
    {
        CardFile refused;
        refused.error = reason;
        return refused;
    }

    qsizetype keptBytes() const { return m_keptBytes + (m_open ? m_open->bytes : 0); }

    CardFile m_file;
    std::optional<OpenCard> m_open;
    qsizetype m_keptBytes = 0;
    bool m_inRefusedCard = false;
    bool m_inStrayText = false;
    bool m_inBase64Value = false;
};

// Reads the components of a file (cards, calendars) as they stand, one line at a time: a
// component is kept whole with every line it holds, or refused at its first fault.
class ComponentReader {
public:
    ReadResult read(Utf8Chunks& chunks)
    {
        PhysicalLines lines(chunks);
        for (LogicalLine line; nextLogicalLine(lines, line, NoLimit);)
            take(line, chunks.convertedFromUtf16());
        m_result.cutOff = !m_open.empty() || m_lastLineCutShort;
        if (!m_open.empty())
            refuseOpen();
        return std::move(m_result);
    }

private:
    struct Open {
        Component component;
        int beginLine = 0;
    };

    void take(const LogicalLine& line, bool convertedFromUtf16)
    {
        if (line.text.trimmed().isEmpty())
            return;
        m_lastLineCutShort = false;
        // The rule readCards follows: a BEGIN:VCARD inside an open card ends that card.
        if (m_openCards > 0 && isCardBoundary(line.text, "BEGIN:VCARD"))
            refuseOpen();
        const ParsedLine parsed = parseLine(line.text, convertedFromUtf16);
        if (!parsed.ok) {
            if (m_open.empty())
                passOutside(line);
            else
                fault(line.number, NoPropertyReason);
            return;
        }
        const Property& property = parsed.property;
        if (property.name == u"BEGIN") {
            m_inStrayText = false;
            m_open.push_back({Component{property.value.trimmed().toUpper(), {}, {}}, line.number});
            m_openCards += m_open.back().component.kind == u"VCARD" ? 1 : 0;
        } else if (m_open.empty()) {
            passOutside(line);
        } else if (property.name == u"END") {
            const QString end = property.value.trimmed().toUpper();
            if (m_open.back().component.kind != end) {
                fault(line.number, wrongEndReason(m_open.back().component.kind, property.value.trimmed()));
                // "END:VCA" as the data's last line: its writer has not got further yet.
                m_lastLineCutShort = m_open.back().component.kind.startsWith(end);
            }
            Open closed = std::move(m_open.back());
            m_open.pop_back();
            m_openCards -= closed.component.kind == u"VCARD" ? 1 : 0;
            if (!m_open.empty())
                m_open.back().component.children.push_back(std::move(closed.component));
            else if (m_fault)
                refuse(closed.component);
            else
                keep(std::move(closed), line.lastNumber);
        } else {
            m_open.back().component.properties.append(property);
        }
    }

    // The first fault of the top component, which refuses it.
    void fault(int line, const QString& reason)
    {
        if (!m_fault)
            m_fault = RejectedCard{line, reason, {}};
    }

    void keep(Open top, int lastLine)
    {
        m_result.components.push_back(std::move(top.component));
        m_result.lines.push_back({top.beginLine, lastLine});
    }

    void refuseOpen()
    {
        fault(m_open.front().beginLine, noEndReason(m_open.front().component.kind));
        const Component top = std::move(m_open.front().component);
        m_open.clear();
        m_openCards = 0;
        refuse(top);
    }

    void refuse(const Component& top)
    {
        RejectedCard refusal = *std::exchange(m_fault, std::nullopt);
        if (top.kind == u"VCARD" && m_result.refused.size() < MaxListedRefusals)
            refusal.name = namesOf(top).display;
        addRefusal(m_result.refused, m_result.rejected, refusal);
    }

    // Text outside any component: each stretch of it is reported once, at its first line.
    void passOutside(const LogicalLine& line)
    {
        // "BEG" as the data's last line: the next component is being written.
        const QByteArrayView text = QByteArrayView(line.text).trimmed();
        m_lastLineCutShort = text.size() <= 5 && QByteArrayView("BEGIN").first(text.size()).compare(text, Qt::CaseInsensitive) == 0;
        if (std::exchange(m_inStrayText, true))
            return;
        addRefusal(m_result.refused, m_result.rejected, {line.number, strayTextReason(line.text), {}});
    }

    ReadResult m_result;
    std::vector<Open> m_open;
    int m_openCards = 0;  // the VCARDs among m_open, so a BEGIN:VCARD costs no walk of a deep nesting
    std::optional<RejectedCard> m_fault;
    bool m_inStrayText = false;
    // The last line read is the start of a BEGIN or END line.
    bool m_lastLineCutShort = false;
};

// What a path names when that is no regular file ("a folder", ...); "" for a regular file or
// a path that names nothing, which the open reports.
QString specialFileKind(const QString& path)
{
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0 || S_ISREG(status.st_mode))
        return {};
    if (S_ISDIR(status.st_mode))
        return QStringLiteral("a folder");
    if (S_ISFIFO(status.st_mode))
        return QStringLiteral("a named pipe");
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        return QStringLiteral("a device");
    return QStringLiteral("a socket");
}

} // namespace

QString RejectedCard::where() const
{
    const QString at = QStringLiteral("line %1").arg(line);
    return name.isEmpty() ? at : QStringLiteral("%1 (%2)").arg(name, at);
}

ReadResult read(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    Utf8Chunks chunks(buffer, data.size());
    return ComponentReader().read(chunks);
}

CardFile readCards(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    Utf8Chunks chunks(buffer, MaxCardFileReadSize);
    return CardFileReader().read(chunks);
}

CardFile readCardFile(const QString& path, const ReadProgress& progress)
{
    CardFile file;
    // Opening a pipe waits for a writer, and a device or pipe may never end.
    if (const QString kind = specialFileKind(path); !kind.isEmpty()) {
        file.error = QStringLiteral("The file cannot be read: it is %1, not a regular file").arg(kind);
        return file;
    }
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        file.error = QStringLiteral("The file cannot be read: %1").arg(source.errorString());
        return file;
    }
    Utf8Chunks chunks(source, MaxCardFileReadSize);
    chunks.reportTo(progress);
    return CardFileReader().read(chunks);
}

QString escapeText(const QString& text)
{
    QString out;
    out.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\\' || c == u';' || c == u',') {
            out.append(u'\\').append(c);
        } else if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out.append(QStringLiteral("\\n"));
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray write(const Component& component, const QByteArray& valueCharset)
{
    QByteArray out;
    writeComponent(out, component, valueCharset);
    return out;
}

void setVersion30(Component& card)
{
    card.removeAll(QStringLiteral("VERSION"));
    card.properties.prepend(Property{{}, QStringLiteral("VERSION"), {}, QStringLiteral("3.0")});
}

} // namespace kestrin::vcard
