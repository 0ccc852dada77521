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
    QString given;
    if (const Property* n = card.first(QStringLiteral("N"))) {
        const QStringList parts = n->components();
        family = cleanName(parts.value(0));
        given = cleanName(parts.value(1));
    }
    if (const Property* org = card.first(QStringLiteral("ORG")))
        names.company = cleanName(org->components().value(0));
    const Property* fn = card.first(QStringLiteral("FN"));
    const QString formatted = fn ? cleanName(fn->text()) : QString();
    const QString fromN = QStringList{given, family}.join(u' ').trimmed();

    // A card without a family name ("N:;Mom;;;") is named by its one name, as the last name:
    // the surname is what rows are compared by.
    if (family.isEmpty()) {
        names.surname = !formatted.isEmpty() ? formatted : !given.isEmpty() ? given : names.company;
    } else {
        names.surname = family;
        names.given = given;
    }
    names.display = !formatted.isEmpty() ? formatted : !fromN.isEmpty() ? fromN : names.company;
    return names;
}

} // namespace kestrin::vcard
