/*
 * Turns the body of an update answer into an UpdateAnswer or a refusal. boundsRefusal first makes
 * one streaming pass that checks size, nesting and well-formedness without building a tree. Only a
 * body that passes is parsed into a DOM. elementText then reads single texts from its root, and
 * regValsOf reads the numbered RegVal entries.
 */
#include "UpdateAnswer.h"

#include <QDomDocument>
#include <QHash>
#include <QXmlStreamReader>

namespace kestrin {

namespace {

UpdateRefusal notXml(const QString& parseError)
{
    return {QStringLiteral("the answer is no XML document (%s)"), {parseError}};
}

// Why body is not read further, or no phrase when it is a document within the bounds. Checked
// by a stream reader before any tree is built.
UpdateRefusal boundsRefusal(const QString& body)
{
    // UTF-8 never takes fewer bytes than the string has UTF-16 units, so the cheap length test
    // alone rejects an oversized body without converting it; the conversion runs only for bodies
    // that might still pass.
    if (body.size() > UpdateAnswerMaxBytes || body.toUtf8().size() > UpdateAnswerMaxBytes)
        return {QStringLiteral("the answer is larger than %s bytes"), {QString::number(UpdateAnswerMaxBytes)}};
    QXmlStreamReader reader(body);
    int depth = 0;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        // depth counts open elements: in <a><b/></a> it goes 1, 2, 1, 0, and the 33rd nested start
        // element is refused before the reader goes any deeper.
        if (token == QXmlStreamReader::StartElement && ++depth > UpdateAnswerMaxDepth)
            return {QStringLiteral("the answer nests elements deeper than %s levels"), {QString::number(UpdateAnswerMaxDepth)}};
        if (token == QXmlStreamReader::EndElement)
            --depth;
    }
    // atEnd also turns true when the reader stops on an error, so a malformed or cut-off body
    // leaves the loop and is refused here.
    if (reader.hasError())
        return notXml(reader.errorString());
    return {};
}

// The text of the first element at path ("A/B") below root; "" when there is none.
QString elementText(const QDomElement& root, const QString& path)
{
    // Each step keeps every match, not just the first. With two IfUpdate elements of which only
    // the second holds UpdateMsg, the second one's text is found.
    QList<QDomElement> level{root};
    for (const QString& step : path.split(u'/')) {
        QList<QDomElement> next;
        for (const QDomElement& parent : level) {
            for (QDomElement child = parent.firstChildElement(step); !child.isNull();
                 child = child.nextSiblingElement(step))
                next.append(child);
        }
        level = next;
    }
    return level.isEmpty() ? QString() : level.first().text();
}

// The text of the first child called name of any of elements, in their order.
QString firstChildText(const QList<QDomElement>& elements, const QString& name)
{
    for (const QDomElement& element : elements) {
        const QDomElement child = element.firstChildElement(name);
        if (!child.isNull())
            return child.text();
    }
    return {};
}

// SetRegVal/RegVal entries by id, gathered in one walk.
QList<UpdateAnswer::RegVal> regValsOf(const QDomElement& root)
{
    const QString list = QStringLiteral("SetRegVal");
    const QString entry = QStringLiteral("RegVal");
    QHash<QString, QList<QDomElement>> byId;
    for (QDomElement set = root.firstChildElement(list); !set.isNull(); set = set.nextSiblingElement(list)) {
        for (QDomElement regVal = set.firstChildElement(entry); !regVal.isNull(); regVal = regVal.nextSiblingElement(entry))
            byId[regVal.attribute(QStringLiteral("id"))].append(regVal);
    }
    QList<UpdateAnswer::RegVal> regVals;
    // Ids match only the exact strings "0", "1", and so on: with ids 0, 1 and 3 only 0 and 1 are
    // read, and "01" never is. Once id passes every key, Val reads empty and the list ends.
    for (int id = 0;; ++id) {
        const QList<QDomElement> entries = byId.value(QString::number(id));
        const QString val = firstChildText(entries, QStringLiteral("Val"));
        if (val.isEmpty())
            return regVals;
        regVals.append({firstChildText(entries, QStringLiteral("Path")), firstChildText(entries, QStringLiteral("Name")), val});
    }
}

} // namespace

std::optional<UpdateAnswer> readUpdateAnswer(const QString& body, UpdateRefusal* refusal)
{
    *refusal = boundsRefusal(body);
    if (!refusal->phrase.isEmpty())
        return std::nullopt;
    QDomDocument document;
    QString parseError;
    if (!document.setContent(body, &parseError)) {
        *refusal = notXml(parseError);
        return std::nullopt;
    }
    const QDomElement root = document.documentElement();
    const auto text = [&root](const char* path) { return elementText(root, QString::fromLatin1(path)); };
    return UpdateAnswer{text("ActVersion"),
                        text("IfUpdate/UpdateMsg"),
                        text("IfUpdate/AskUpdateBox"),
                        text("IfUpdate/AskUpdateBoxStyle"),
                        text("IfUpdate/UpdateURL"),
                        text("ForceURL"),
                        text("ShowMsgBox"),
                        regValsOf(root)};
}

} // namespace kestrin
