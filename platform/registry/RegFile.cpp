#include "platform/registry/RegFile.h"

#include "platform/registry/RegFileLines.h"

#include <QBuffer>
#include <QStringDecoder>
#include <QtEndian>

#include <array>
#include <functional>
#include <optional>

namespace kestrin::registry {

namespace {

const QString header = QStringLiteral("Windows Registry Editor Version 5.00");
const QString crLf = QStringLiteral("\r\n");
constexpr qsizetype wrapColumn = 76; // a hex line ends by column 80, its ",\" included
constexpr qsizetype shownLineChars = 200; // of a line an error names

QString rootName(Root root)
{
    return root == Root::LocalMachine ? QStringLiteral("HKEY_LOCAL_MACHINE") : QStringLiteral("HKEY_CURRENT_USER");
}

// --- export ------------------------------------------------------------------------------------

QString quoted(QString text)
{
    text.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + text + u'"';
}

QString hexList(const QString& prefix, const QByteArray& data)
{
    QString out = prefix;
    qsizetype column = prefix.size();
    for (qsizetype i = 0; i < data.size(); ++i) {
        const bool last = i + 1 == data.size();
        QString item = QString::number(quint8(data.at(i)), 16).rightJustified(2, u'0');
        if (!last)
            item += u',';
        out += item;
        column += item.size();
        if (!last && column > wrapColumn) {
            out += QStringLiteral("\\") + crLf + QStringLiteral("  ");
            column = 2;
        }
    }
    return out;
}

QByteArray utf16Le(const QString& text)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    return encoder(text);
}

QString valueLine(const RawValue& value)
{
    const QString prefix = (value.name.isEmpty() ? QStringLiteral("@") : quoted(value.name)) + u'=';
    if (value.type == RegSz) {
        const QString text = QString::fromUtf8(value.data);
        // A text that would break the line-based file goes out as UTF-16LE bytes.
        if (text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0)))
            return hexList(prefix + QStringLiteral("hex(1):"), utf16Le(text) + QByteArray(2, '\0'));
        return prefix + quoted(text);
    }
    if (value.type == RegDword && value.data.size() == 4) {
        const quint32 number = qFromLittleEndian<quint32>(value.data.constData());
        return prefix + QStringLiteral("dword:") + QString::number(number, 16).rightJustified(8, u'0');
    }
    if (value.type == RegBinary)
        return hexList(prefix + QStringLiteral("hex:"), value.data);
    return hexList(prefix + QStringLiteral("hex(%1):").arg(value.type, 0, 16), value.data);
}

// One key's section: its line and its values, the default value first.
QString keySection(const QString& fullName, const QList<RawValue>& values)
{
    QString out = u'[' + fullName + u']' + crLf;
    for (const RawValue& value : values) {
        if (value.name.isEmpty())
            out += valueLine(value) + crLf;
    }
    for (const RawValue& value : values) {
        if (!value.name.isEmpty())
            out += valueLine(value) + crLf;
    }
    return out + crLf;
}

// The file: its header, then body.
QByteArray regFile(const QString& body)
{
    return QByteArray("\xFF\xFE") + utf16Le(header + crLf + crLf + body);
}

// --- import ------------------------------------------------------------------------------------

struct Operation {
    enum Kind { CreateKey, DeleteTree, SetValue, DeleteValue } kind;
    QString keyPath;
    RawValue value;
};

// Takes each operation as the file is read; false when it could not be carried out.
using OperationSink = std::function<bool(Root, const Operation&)>;

struct Line {
    int number;
    QString text;
};

// Reads a quoted text starting at pos; pos ends after the closing quote.
bool readQuoted(const QString& text, qsizetype& pos, QString* out)
{
    if (pos >= text.size() || text.at(pos) != u'"')
        return false;
    for (++pos; pos < text.size(); ++pos) {
        const QChar c = text.at(pos);
        if (c == u'"') {
            ++pos;
            return true;
        }
        if (c == u'\\') {
            if (++pos == text.size() || (text.at(pos) != u'\\' && text.at(pos) != u'"'))
                return false;
        }
        out->append(text.at(pos));
    }
    return false;
}

bool readHexBytes(QString list, QByteArray* out)
{
    list.remove(u' ').remove(u'\t');
    if (list.isEmpty())
        return true;
    for (const QString& item : list.split(u',')) {
        bool ok = false;
        const uint byte = item.toUInt(&ok, 16);
        if (!ok || item.size() > 2)
            return false;
        out->append(char(byte));
    }
    return true;
}

// Reads the file line by line and hands each operation to the sink as soon as its line is read.
class Parser {
public:
    Parser(RegFileLines& lines, OperationSink sink)
        : m_lines(lines)
        , m_sink(std::move(sink))
    {
    }

    // False with error() naming the first malformed line, or the first operation the sink refused.
    bool parse()
    {
        std::optional<Line> first = nextLine();
        while (first && first->text.trimmed().isEmpty())
            first = nextLine();
        const QString notRegistryFile = QStringLiteral("not a registry file header");
        if (!first)
            return m_lines.failed() ? failOnText() : fail({m_lines.lineNumber() + 1, {}}, notRegistryFile);
        if (first->text.trimmed() != header)
            return fail(*first, notRegistryFile);
        while (const std::optional<Line> line = nextLine()) {
            const QString text = line->text.trimmed();
            if (text.isEmpty() || text.startsWith(u';'))
                continue;
            if (!(text.startsWith(u'[') ? readKeyLine(*line, text) : readValueLine(*line, text)))
                return false;
        }
        return !m_lines.failed() || failOnText();
    }

    const QString& error() const { return m_error; }

private:
    std::optional<Line> nextLine()
    {
        std::optional<QString> text = m_lines.next();
        if (!text)
            return std::nullopt;
        return Line{m_lines.lineNumber(), std::move(*text)};
    }

    bool fail(const Line& line, const QString& reason)
    {
        // The number names the line; its start is enough to recognise it.
        const QString shown = line.text.size() > shownLineChars ? line.text.left(shownLineChars) + QStringLiteral("...")
                                                                : line.text;
        m_error = QStringLiteral("line %1: %2: %3").arg(line.number).arg(reason, shown);
        // A carriage return inside a line would hide what came before it on a terminal.
        m_error.replace(u'\r', QStringLiteral("\\r"));
        return false;
    }

    bool failOnText()
    {
        m_error = QStringLiteral("line %1: not UTF-16LE or UTF-8 text").arg(m_lines.lineNumber());
        return false;
    }

    bool failOnLineBreak(const Line& line, const QString& what, const QString& name)
    {
        return fail(line, QStringLiteral("%1 \"%2\" holds a line break").arg(what, name));
    }

    bool readKeyLine(const Line& line, const QString& text)
    {
        if (!text.endsWith(u']'))
            return fail(line, QStringLiteral("key name without \"]\""));
        QString name = text.mid(1, text.size() - 2);
        const bool remove = name.startsWith(u'-');
        if (remove)
            name.remove(0, 1);
        Root root;
        QString keyPath;
        if (!splitFullKeyName(name, &root, &keyPath))
            return fail(line, QStringLiteral("not a key name"));
        if (holdsLineBreak(keyPath))
            return failOnLineBreak(line, QStringLiteral("key name"), name);
        if (exceedsKeyDepth(keyPath))
            return fail(line, QStringLiteral("key deeper than %1 levels").arg(MaxKeyDepth));
        if (remove && keyPath.isEmpty())
            return fail(line, QStringLiteral("a root cannot be deleted"));
        m_root = root;
        m_keyPath = remove ? std::nullopt : std::optional(keyPath);
        return add(remove ? Operation::DeleteTree : Operation::CreateKey, keyPath);
    }

    bool readValueLine(const Line& line, const QString& text)
    {
        if (!m_keyPath)
            return fail(line, QStringLiteral("value outside a key"));
        RawValue value;
        qsizetype pos = 0;
        if (text.startsWith(u'@'))
            pos = 1;
        else if (!readQuoted(text, pos, &value.name))
            return fail(line, QStringLiteral("malformed value name"));
        if (holdsLineBreak(value.name))
            return failOnLineBreak(line, QStringLiteral("value name"), value.name);
        const QString rest = text.mid(pos).trimmed();
        if (!rest.startsWith(u'='))
            return fail(line, QStringLiteral("\"=\" missing"));
        const QString data = rest.mid(1).trimmed();
        if (data == u"-")
            return add(Operation::DeleteValue, *m_keyPath, value);
        if (!readData(data, &value))
            return m_lines.failed() ? failOnText() : fail(line, QStringLiteral("malformed value data"));
        return add(Operation::SetValue, *m_keyPath, value);
    }

    bool readData(const QString& data, RawValue* value)
    {
        if (data.startsWith(u'"')) {
            qsizetype pos = 0;
            QString text;
            if (!readQuoted(data, pos, &text) || pos != data.size())
                return false;
            value->type = RegSz;
            value->data = text.toUtf8();
            return true;
        }
        if (data.startsWith(QStringLiteral("dword:"), Qt::CaseInsensitive)) {
            const QString digits = data.mid(6);
            bool ok = false;
            const quint32 number = digits.toUInt(&ok, 16);
            if (!ok || digits.size() > 8 || digits.startsWith(u'+') || digits.startsWith(u'-'))
                return false;
            value->type = RegDword;
            value->data = QByteArray(4, Qt::Uninitialized);
            qToLittleEndian(number, value->data.data());
            return true;
        }
        return readHexData(data, value);
    }

    // hex:… for REG_BINARY, hex(n):… for type n; a line ending in "\" goes on in the next one.
    bool readHexData(const QString& data, RawValue* value)
    {
        const qsizetype colon = data.indexOf(u':');
        const QString form = data.left(colon).toLower();
        bool ok = true;
        if (form == u"hex")
            value->type = RegBinary;
        else if (form.startsWith(QStringLiteral("hex(")) && form.endsWith(u')'))
            value->type = int(form.mid(4, form.size() - 5).toUInt(&ok, 16));
        else
            return false;
        if (!ok || colon < 0)
            return false;
        QString list = data.mid(colon + 1).trimmed();
        while (list.endsWith(u'\\')) {
            const std::optional<Line> more = nextLine();
            if (!more)
                return false;
            list.chop(1);
            list += more->text.trimmed();
        }
        if (!readHexBytes(list, &value->data))
            return false;
        return value->type != RegSz || readUtf16Text(value);
    }

    // REG_SZ in hex(1) form: UTF-16LE with a closing NUL, stored as UTF-8.
    static bool readUtf16Text(RawValue* value)
    {
        if (value->data.size() % 2 != 0)
            return false;
        QStringDecoder decoder(QStringConverter::Utf16LE, QStringConverter::Flag::Stateless);
        QString text = decoder(value->data);
        if (decoder.hasError())
            return false;
        if (text.endsWith(QChar(0)))
            text.chop(1);
        value->data = text.toUtf8();
        return true;
    }

    bool add(Operation::Kind kind, const QString& keyPath, const RawValue& value = {})
    {
        if (m_sink(m_root, Operation{kind, keyPath, value}))
            return true;
        m_error = QStringLiteral("writing to %1 failed").arg(rootName(m_root));
        return false;
    }

    RegFileLines& m_lines;
    OperationSink m_sink;
    Root m_root = Root::CurrentUser;
    std::optional<QString> m_keyPath; // none before the first key and after a deleted one
    QString m_error;
};

int rootIndex(Root root)
{
    return root == Root::LocalMachine ? 0 : 1;
}

bool apply(Hive& hive, const Operation& op)
{
    switch (op.kind) {
    case Operation::CreateKey:
        return hive.createKey(op.keyPath);
    case Operation::SetValue:
        return hive.setValue(op.keyPath, op.value);
    case Operation::DeleteTree: // a key or value that is not there is already gone
        hive.deleteTree(op.keyPath);
        return true;
    case Operation::DeleteValue:
        hive.deleteValue(op.keyPath, op.value.name);
        return true;
    }
    return false;
}

// Runs body inside one transaction of each hive, the first outermost: its commit comes last.
bool inTransactions(QList<Hive*> hives, const std::function<bool()>& body)
{
    if (hives.isEmpty())
        return body();
    Hive* outer = hives.takeFirst();
    return outer->transaction([&] { return inTransactions(hives, body); });
}

// A file that cannot seek (a pipe) is read into memory, within the bound.
std::optional<QByteArray> readBounded(QIODevice& device)
{
    QByteArray content;
    while (content.size() <= MaxRegFileBytes) {
        const QByteArray more = device.read(MaxRegFileBytes + 1 - content.size());
        if (more.isEmpty())
            return content;
        content += more;
    }
    return std::nullopt;
}

QString tooLarge()
{
    return QStringLiteral("larger than %1 bytes (%2 MiB), the most a settings file may have")
        .arg(MaxRegFileBytes)
        .arg(MaxRegFileBytes / (1024 * 1024));
}

} // namespace

bool splitFullKeyName(const QString& fullKeyName, Root* root, QString* keyPath)
{
    const qsizetype separator = fullKeyName.indexOf(u'\\');
    const QString name = fullKeyName.left(separator);
    if (name.compare(rootName(Root::LocalMachine), Qt::CaseInsensitive) == 0)
        *root = Root::LocalMachine;
    else if (name.compare(rootName(Root::CurrentUser), Qt::CaseInsensitive) == 0)
        *root = Root::CurrentUser;
    else
        return false;
    QString path = separator < 0 ? QString() : fullKeyName.mid(separator + 1);
    if (path.endsWith(u'\\'))
        path.chop(1);
    if (!path.isEmpty() && path.split(u'\\').contains(QString()))
        return false;
    *keyPath = path;
    return true;
}

QByteArray exportRegFile(const QString& fullKeyName)
{
    Root root;
    QString keyPath;
    if (!splitFullKeyName(fullKeyName, &root, &keyPath))
        return regFile(QString());
    return exportRegFile(hive(root), root, keyPath);
}

QByteArray exportRegFile(const Hive& source, Root root, const QString& keyPath)
{
    QString body;
    // One read transaction: another process's multi-key write is in the file whole or not at all.
    source.snapshot([&] {
        source.walkTree(keyPath, [&](const QString& stored, const QList<RawValue>& values) {
            body += keySection(stored.isEmpty() ? rootName(root) : rootName(root) + u'\\' + stored, values);
        });
    });
    return regFile(body);
}

RegFileResult importRegFile(const QByteArray& content)
{
    QBuffer buffer;
    buffer.setData(content);
    buffer.open(QIODevice::ReadOnly);
    return importRegFile(buffer);
}

RegFileResult importRegFile(QIODevice& device)
{
    if (device.isSequential()) {
        const std::optional<QByteArray> content = readBounded(device);
        return content ? importRegFile(*content) : RegFileResult{false, tooLarge()};
    }
    if (device.size() > MaxRegFileBytes)
        return {false, tooLarge()};
    // One reading of the whole file, each operation to the sink; false with the parser's error.
    QString error;
    const auto readFile = [&device, &error](const OperationSink& sink) {
        if (!device.seek(0)) {
            error = QStringLiteral("it could not be read: %1").arg(device.errorString());
            return false;
        }
        RegFileLines lines(device);
        Parser parser(lines, sink);
        const bool parsed = parser.parse();
        error = parser.error();
        return parsed;
    };

    // Read once without writing: the whole file must parse, and every hive it names take writes.
    std::array<bool, 2> named{};
    if (!readFile([&named](Root root, const Operation&) { return named[rootIndex(root)] = true; }))
        return {false, error};
    // The user hive's transaction outermost: the machine hive's commit, the one another reader
    // can hold up, comes first, and its failure still undoes both.
    QList<Hive*> hives;
    for (const Root root : {Root::CurrentUser, Root::LocalMachine}) {
        if (!named[rootIndex(root)])
            continue;
        if (!hive(root).isWritable())
            return {false, rootName(root) + QStringLiteral(" cannot be written")};
        hives.append(&hive(root));
    }

    // Read again, writing as it goes, all in one transaction per hive: nothing is written unless
    // everything is. A file changed in between that no longer parses writes nothing.
    const auto write = [&named](Root root, const Operation& op) {
        return named[rootIndex(root)] && apply(hive(root), op);
    };
    if (inTransactions(hives, [&] { return readFile(write); }))
        return {true, QString()};
    return {false, error.isEmpty() ? QStringLiteral("the changes could not be stored") : error};
}

} // namespace kestrin::registry
