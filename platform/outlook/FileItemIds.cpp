#include "FileItemIds.h"

#include <QRegularExpression>
#include <QSet>
#include <QUrl>

namespace kestrin::outlook {

namespace {

const QString UidOpen = QStringLiteral("#{");

} // namespace

QString uidKeyOf(const vcard::Component& component)
{
    if (component.kind.compare(QStringLiteral("VCARD"), Qt::CaseInsensitive) != 0)
        return {};
    const vcard::Property* uid = component.first(QStringLiteral("UID"));
    const QString text = uid ? uid->text().trimmed() : QString();
    if (text.isEmpty())
        return {};
    const QString key = QString::fromLatin1(QUrl::toPercentEncoding(text, "@:{}"));
    return key.size() <= MaxUidKeyLength ? key : QString();
}

QStringList itemEntryIds(const QString& file, const QStringList& uidKeys)
{
    QStringList ids;
    ids.reserve(uidKeys.size());
    QSet<QString> named;
    for (qsizetype index = 0; index < uidKeys.size(); ++index) {
        const QString& key = uidKeys[index];
        if (!key.isEmpty() && !named.contains(key)) {
            named.insert(key);
            ids.append(file + UidOpen + key + u'}');
        } else {
            ids.append(index == 0 ? file : file + u'#' + QString::number(index + 1));
        }
    }
    return ids;
}

// An item file's name ends with its suffix, so it never ends as either form after it does.
ItemPlace ItemPlace::of(const QString& entryId)
{
    if (entryId.endsWith(u'}')) {
        const qsizetype open = entryId.lastIndexOf(UidOpen);
        if (open > 0 && entryId.size() > open + UidOpen.size() + 1)
            return {entryId.left(open), -1, entryId.mid(open + UidOpen.size()).chopped(1)};
    }
    static const QRegularExpression position(QStringLiteral("#([1-9][0-9]{0,8})$"));
    const QRegularExpressionMatch match = position.match(entryId);
    const int number = match.hasMatch() ? match.captured(1).toInt() : 0;
    if (number < 2)
        return {entryId, 0, {}};
    return {entryId.left(match.capturedStart()), number - 1, {}};
}

} // namespace kestrin::outlook
