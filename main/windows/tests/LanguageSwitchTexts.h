#pragma once

#include "main/windows/FollowLanguage.h"

#include "common/tests/fixtures/LanguageFixture.h"

#include <QStringList>

#include <functional>

namespace kestrin::testing {

// What shown() gives in Native, after a switch to German and after the switch back, each switch
// announced to every open window as the language menu does.
inline QList<QStringList> textsThroughASwitch(TwoLanguages& languages, const std::function<QStringList()>& shown)
{
    QList<QStringList> seen{shown()};
    for (const char* column : {"German", "Native"}) {
        languages.use(QString::fromLatin1(column));
        announceLanguageChange();
        seen.append(shown());
    }
    return seen;
}

} // namespace kestrin::testing
