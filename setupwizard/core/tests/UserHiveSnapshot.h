/*
 * Reads every value under the program's key in the current user's registry into one flat map keyed
 * "section|name", going down into subkeys recursively. It also turns two such maps into sorted
 * text rows. A test takes one snapshot before an action and one after, then compares the rows.
 */
#pragma once

#include "common/Settings.h"
#include "platform/registry/Registry.h"

#include <QMap>
#include <QStringList>

namespace kestrin::wizard::testing {

// Every value below the program key of the user hive as "section|name" -> text; the scrambled
// passwords unscrambled.
inline QMap<QString, QString> userHiveSnapshot(const QString& section = {})
{
    using registry::Root;
    QMap<QString, QString> values;
    // For an empty section, chopped(1) drops the last character of the path that sectionKeyPath
    // builds for an empty name. Values at that level then get keys such as "|name".
    const QString path = section.isEmpty() ? sectionKeyPath(QString()).chopped(1) : sectionKeyPath(section);
    for (const QString& name : registry::RegEnumValues(Root::CurrentUser, path)) {
        // An empty name is the key's default value, and the snapshot leaves it out.
        if (name.isEmpty())
            continue;
        QString text = registry::RegGetValue(Root::CurrentUser, path, name).toString();
        // Both password names are turned back into plain text, so a row reads
        // "Options\Server|Pass=keepme" and not the stored form.
        if (name == QLatin1String("Pass") || name == QLatin1String("Password"))
            text = UnscrambleSettingValue(text);
        values.insert(section + u'|' + name, text);
    }
    // The subkey path is joined with a backslash, so section "Options" with key "Server" becomes
    // "Options\Server". QMap::insert merges the subkey's map into this one.
    for (const QString& key : registry::RegEnumKeys(Root::CurrentUser, path)) {
        if (!key.isEmpty())
            values.insert(userHiveSnapshot(section.isEmpty() ? key : section + u'\\' + key));
    }
    return values;
}

// The rows that differ from before (added or changed), each "section|name=text", sorted.
inline QStringList changedRows(const QMap<QString, QString>& before, const QMap<QString, QString>& after)
{
    QStringList rows;
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()) || before.value(it.key()) != it.value())
            rows << it.key() + u'=' + it.value();
    }
    // A key missing from after gives a "section|name removed" row, so deletions show up as well as
    // additions and changes.
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (!after.contains(it.key()))
            rows << it.key() + QStringLiteral(" removed");
    }
    rows.sort();
    return rows;
}

} // namespace kestrin::wizard::testing
