#include "VCard.h"

#include <QFile>
#include <QStringDecoder>

#include <optional>

namespace kestrin::vcard {

namespace {

const QString Encoding = QStringLiteral("ENCODING");
const QString Charset = QStringLiteral("CHARSET");
const QString Type = QStringLiteral("TYPE");

// Physical lines one at a time, whatever the line ends; nothing is copied until a line is taken.
class PhysicalLines {
public:
    explicit PhysicalLines(const QByteArray& data)
        : m_data(data)
    {
    }

    bool atEnd() const { return m_position >= m_data.size(); }
    int taken() const { return m_taken; }

    QByteArrayView peek() const { return QByteArrayView(m_data).sliced(m_position, lineEnd() - m_position); }

    QByteArrayView take()
    {
        const qsizetype end = lineEnd();
        const QByteArrayView line = QByteArrayView(m_data).sliced(m_position, end - m_position);
        m_position = end + (end + 1 < m_data.size() && m_data[end] == '\r' && m_data[end + 1] == '\n' ? 2 : 1);
        ++m_taken;
        return line;
    }

private:
    qsizetype lineEnd() const
    {
        qsizetype end = m_position;
        while (end < m_data.size() && m_data[end] != '\r' && m_data[end] != '\n')
            ++end;
        return end;
    }

    const QByteArray& m_data;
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

// A content line after unfolding, with the number of its first physical line (from 1).
struct LogicalLine {
    QByteArray text;
    int number = 0;
};

// The next content line: folded lines joined; a quoted-printable value also continues after
// a soft line break "=". False at the end of the data.
bool nextLogicalLine(PhysicalLines& lines, LogicalLine& line)
{
    if (lines.atEnd())
        return false;
    line.number = lines.taken() + 1;
    line.text = lines.take().toByteArray();
    QuotedPrintableHead quotedPrintable;
    while (!lines.atEnd()) {
        const QByteArrayView next = lines.peek();
        if (!next.isEmpty() && (next[0] == ' ' || next[0] == '\t')) {
            line.text += next.sliced(1);
        } else if (line.text.endsWith('=') && quotedPrintable(line.text)) {
            line.text.chop(1);
            line.text += next;
        } else {
            break;
        }
        lines.take();
    }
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

QString decodeCharset(const QByteArray& bytes, const QString& charset)
{
    if (charset.isEmpty())
        return QString::fromUtf8(bytes);
    if (charset.compare(u"ISO-8859-1", Qt::CaseInsensitive) == 0 || charset.compare(u"LATIN1", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(charset.toLatin1().constData());
    return decoder.isValid() ? decoder.decode(bytes) : QString::fromUtf8(bytes);
}

struct ParsedLine {
    bool ok = false;
    Property property;
};

ParsedLine parseLine(const QByteArray& line)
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
    if (property.parameterValues(Encoding).contains(QStringLiteral("QUOTED-PRINTABLE"), Qt::CaseInsensitive))
        value = decodeQuotedPrintable(value);
    const QStringList charsets = property.parameterValues(Charset);
    property.value = decodeCharset(value, charsets.isEmpty() ? QString() : charsets.first());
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

QByteArray contentLine(const Property& property)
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

void writeComponent(QByteArray& out, const Component& component)
{
    out += folded("BEGIN:" + component.kind.toUtf8());
    for (const Property& property : component.properties)
        out += folded(contentLine(property));
    for (const Component& child : component.children)
        writeComponent(out, child);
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

ReadResult read(const QByteArray& data)
{
    struct Open {
        Component component;
        bool broken = false;
    };
    ReadResult result;
    std::vector<Open> stack;
    bool strayText = false;
    PhysicalLines lines(data);
    for (LogicalLine logical; nextLogicalLine(lines, logical);) {
        const QByteArray& line = logical.text;
        if (line.trimmed().isEmpty())
            continue;
        const ParsedLine parsed = parseLine(line);
        if (!parsed.ok) {
            if (stack.empty())
                strayText = true;
            else
                stack.back().broken = true;
            continue;
        }
        const Property& property = parsed.property;
        if (property.name == u"BEGIN") {
            stack.push_back({Component{property.value.trimmed().toUpper(), {}, {}}, false});
        } else if (property.name == u"END") {
            if (stack.empty()) {
                strayText = true;
                continue;
            }
            Open closed = std::move(stack.back());
            stack.pop_back();
            closed.broken = closed.broken || closed.component.kind != property.value.trimmed().toUpper();
            if (!stack.empty()) {
                stack.back().broken = stack.back().broken || closed.broken;
                stack.back().component.children.push_back(std::move(closed.component));
            } else if (closed.broken) {
                ++result.rejected;
            } else {
                result.components.push_back(std::move(closed.component));
            }
        } else if (stack.empty()) {
            strayText = true;
        } else {
            stack.back().component.properties.append(property);
        }
    }
    if (!stack.empty() || strayText)
        ++result.rejected;
    return result;
}

namespace {

// A property name of the grammar: letters, digits and "-".
bool isPropertyName(const QString& name)
{
    for (const QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'-')
            return false;
    return true;
}

bool isCardBoundary(const QByteArray& line, QByteArrayView boundary)
{
    return QByteArrayView(line).trimmed().compare(boundary, Qt::CaseInsensitive) == 0;
}

// The card kept while its lines are read; a fault drops it.
struct OpenCard {
    int beginLine = 0;
    Component card{QStringLiteral("VCARD"), {}, {}};
    int versionLine = 0;
};

// Why a card cannot be kept at its END, or nothing.
std::optional<RejectedCard> versionFault(const OpenCard& open)
{
    const Property* version = open.card.first(QStringLiteral("VERSION"));
    if (!version)
        return RejectedCard{open.beginLine, QStringLiteral("The card has no VERSION")};
    const QString number = version->value.trimmed();
    if (number != u"2.1" && number != u"3.0" && number != u"4.0")
        return RejectedCard{open.versionLine, QStringLiteral("The card has the unknown VERSION \"%1\"").arg(number.left(20))};
    return std::nullopt;
}

} // namespace

CardFile readCards(const QByteArray& data)
{
    CardFile file;
    if (data.size() > MaxCardFileSize) {
        file.error = QStringLiteral("The file is larger than 16 MiB");
        return file;
    }
    std::optional<OpenCard> open;
    const auto reject = [&](int line, const QString& reason) {
        file.rejected.append({line, reason});
        open.reset();
    };
    PhysicalLines lines(data);
    for (LogicalLine line; nextLogicalLine(lines, line);) {
        // A card starts at every BEGIN:VCARD, also after a fault, which is how reading resumes.
        if (isCardBoundary(line.text, "BEGIN:VCARD")) {
            if (open)
                reject(open->beginLine, QStringLiteral("The card has no END:VCARD"));
            open = OpenCard{line.number};
            continue;
        }
        if (!open || line.text.trimmed().isEmpty())
            continue;
        if (line.text.size() > MaxContentLineLength) {
            reject(line.number, QStringLiteral("The line is longer than 64 KiB"));
            continue;
        }
        const ParsedLine parsed = parseLine(line.text);
        if (!parsed.ok || !isPropertyName(parsed.property.name)) {
            reject(line.number, QStringLiteral("The line is no property (name, then \":\" and the value)"));
            continue;
        }
        const Property& property = parsed.property;
        if (property.name == u"BEGIN") {
            reject(line.number, QStringLiteral("A card cannot hold another component"));
        } else if (property.name == u"END") {
            if (!isCardBoundary(line.text, "END:VCARD")) {
                reject(line.number, QStringLiteral("The card ends with \"%1\"").arg(property.value.trimmed().left(20)));
            } else if (const std::optional<RejectedCard> fault = versionFault(*open)) {
                reject(fault->line, fault->reason);
            } else {
                file.cards.push_back(std::move(open->card));
                open.reset();
            }
        } else {
            if (property.name == u"VERSION")
                open->versionLine = line.number;
            open->card.properties.append(property);
        }
    }
    if (open)
        file.rejected.append({open->beginLine, QStringLiteral("The card has no END:VCARD")});
    return file;
}

CardFile readCardFile(const QString& path)
{
    CardFile file;
    QFile source(path);
    if (!source.open(QIODevice::ReadOnly)) {
        file.error = QStringLiteral("Cannot read \"%1\": %2").arg(path, source.errorString());
        return file;
    }
    // One byte more than allowed tells a file that is too large without reading all of it.
    return readCards(source.read(MaxCardFileSize + 1));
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

QByteArray write(const Component& component)
{
    QByteArray out;
    writeComponent(out, component);
    return out;
}

void setVersion30(Component& card)
{
    card.removeAll(QStringLiteral("VERSION"));
    card.properties.prepend(Property{{}, QStringLiteral("VERSION"), {}, QStringLiteral("3.0")});
}

} // namespace kestrin::vcard
