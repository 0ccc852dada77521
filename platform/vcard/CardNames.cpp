#include "CardNames.h"

#include <algorithm>

namespace kestrin::vcard {

QString cleanName(QString text)
{
    std::replace_if(text.begin(), text.end(), [](QChar c) { return c.category() == QChar::Other_Control; }, QChar(u' '));
    return text.trimmed();
}

CardNames namesOf(const Component& card)
{
    CardNames names;
    QString family;
    if (const Property* n = card.first(QStringLiteral("N"))) {
        const QStringList parts = n->components();
        family = cleanName(parts.value(0));
        names.given = cleanName(parts.value(1));
    }
    if (const Property* org = card.first(QStringLiteral("ORG")))
        names.company = cleanName(org->components().value(0));
    const Property* fn = card.first(QStringLiteral("FN"));
    const QString formatted = fn ? cleanName(fn->text()) : QString();
    const QString fromN = QStringList{names.given, family}.join(u' ').trimmed();
    const QString formattedElseCompany = formatted.isEmpty() ? names.company : formatted;

    names.surname = fromN.isEmpty() ? formattedElseCompany : family;
    names.display = formatted.isEmpty() && !fromN.isEmpty() ? fromN : formattedElseCompany;
    return names;
}

} // namespace kestrin::vcard
