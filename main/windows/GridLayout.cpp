/*
 * Saves and restores a grouping grid's layout in the user settings, under a key named after the
 * grid and optionally below a section. Saving deletes the old key and then writes several things:
 * sort entries as numbered triples (SO0 key, SO1 order, SO2 type, SO3 next key and so on), column
 * widths as WIDTH1 onward, grouping entries as GR triples, the grouping as XML text, and the
 * collapsed header values. Loading applies the grouping, then the group sorts and collapsed
 * headers, then the other sort entries, then the widths. Each step drops its own failures, so one
 * bad entry does not stop the rest. groupingText and groupKeysFromText convert between key lists
 * and the Groups XML.
 */
#include "GridLayout.h"

#include "common/Error.h"
#include "common/Settings.h"
#include "platform/registry/Registry.h"

#include <QDomDocument>

namespace kestrin {

namespace {

// The text for no grouping; loading compares against it, so it must match groupingText's output
// for an empty list.
const QString NoGrouping = QStringLiteral("<Groups/>\n");

QString layoutSection(const IGroupingGrid& grid, const QString& section)
{
    // For example, section "Main" and grid "Calls" give "Main\Calls"; an empty section gives
    // "Calls".
    return section.isEmpty() ? grid.gridName() : section + u'\\' + grid.gridName();
}

QString entryName(const char* prefix, int number)
{
    // For example, ("SO", 3) gives "SO3".
    return QLatin1String(prefix) + QString::number(number);
}

// A step of the load: what it cannot apply is left as it is.
template <class Step>
void tryStep(Step&& step) noexcept
{
    try {
        step();
    } catch (...) {
    }
}

} // namespace

QStringList IGroupingGrid::collapsedGroupValues() const
{
    QStringList values;
    // Values of headers that are not expanded, in headerRows order.
    for (const GroupHeaderRow& header : headerRows()) {
        if (!header.expanded)
            values.append(header.value);
    }
    return values;
}

QString groupingText(const QStringList& keys)
{
    if (keys.isEmpty())
        return NoGrouping;
    QString text = QStringLiteral("<Groups>\n");
    for (const QString& key : keys)
        text += QStringLiteral("<Group><Prop name=\"ColKey\" value=\"%1\"/></Group>").arg(key.toHtmlEscaped());
    return text + QStringLiteral("</Groups>\n");
}

QStringList groupKeysFromText(const QString& text)
{
    QDomDocument document;
    // Text that does not parse, or has another root, gives no keys; Prop elements with other names
    // are skipped.
    if (!document.setContent(text) || document.documentElement().tagName() != u"Groups")
        return {};
    QStringList keys;
    for (QDomElement group = document.documentElement().firstChildElement(QStringLiteral("Group")); !group.isNull();
         group = group.nextSiblingElement(QStringLiteral("Group"))) {
        for (QDomElement prop = group.firstChildElement(QStringLiteral("Prop")); !prop.isNull();
             prop = prop.nextSiblingElement(QStringLiteral("Prop"))) {
            if (prop.attribute(QStringLiteral("name")) == u"ColKey")
                keys.append(prop.attribute(QStringLiteral("value")));
        }
    }
    return keys;
}

void SaveGridLayout(IGroupingGrid& grid, const QString& section)
{
    trapErrors(QString(), [&] {
        const QString target = layoutSection(grid, section);
        // Nothing of an earlier layout survives.
        registry::RegDeleteKey(registry::Root::CurrentUser,
                               section.isEmpty() ? QString::fromLatin1(ProgramKey) : sectionKeyPath(section),
                               grid.gridName());
        const QStringList groups = grid.groupKeys();
        int n = 0;
        auto writeEntry = [&](const char* prefix, int number, const QString& key, int order, int type) {
            SaveUserSetting(target, entryName(prefix, number), key);
            SaveUserSetting(target, entryName(prefix, number + 1), QString::number(order));
            SaveUserSetting(target, entryName(prefix, number + 2), QString::number(type));
        };
        for (const QString& key : groups) {
            // Group keys come first, as ascending (1) sorts of type 0.
            writeEntry("SO", n, key, 1, 0);
            n += 3;
        }
        for (int column = 0; column < grid.columnCount(); ++column) {
            const int order = grid.sortOrder(column);
            // Only visible columns with order 1 or 2 become sort entries. For example, groups
            // {"Date"} plus a visible column sorted with order 2 give SO0 to SO2 for Date and SO3
            // to SO5 for that column. Every column's width is saved, numbered from 1.
            if ((order == 1 || order == 2) && !grid.isColumnHidden(column)) {
                writeEntry("SO", n, grid.columnKey(column), order, grid.sortType(column));
                n += 3;
            }
            SaveUserSetting(target, entryName("WIDTH", column + 1), QString::number(grid.columnWidth(column)));
        }
        int m = 0;
        for (const QString& key : groups) {
            const int column = grid.columnOfKey(key);
            // A group key without a column stores order 0 and type 0.
            writeEntry("GR", m, key, column >= 0 ? grid.sortOrder(column) : 0, column >= 0 ? grid.sortType(column) : 0);
            m += 3;
        }
        SaveUserSetting(target, QStringLiteral("Groups"), grid.groupingText());
        QString collapsed;
        for (const QString& value : grid.collapsedGroupValues())
            collapsed += u'|' + value + u'|';
        SaveUserSetting(target, QStringLiteral("Collapsed"), collapsed);
    });
}

void LoadGridLayout(IGroupingGrid& grid, const QString& section)
{
    const QString source = layoutSection(grid, section);
    tryStep([&] {
        // A stored empty grouping leaves the grid's own; a missing one clears it.
        const QString groups = userText(source, QStringLiteral("Groups"));
        if (groups != NoGrouping)
            grid.setGroupingFromText(groups);
    });

    // Group keys in "|key|" form, so the later sort step can skip entries for grouped columns.
    QString groupKeys;
    tryStep([&] {
        const QStringList keys = grid.groupKeys();
        if (keys.isEmpty())
            return;
        for (int level = 0; level < keys.size(); ++level) {
            tryStep([&] {
                const QString& key = keys[level];
                const int column = grid.columnOfKey(key);
                // Reads GR1, GR4 and so on, the same numbering the save wrote; a missing entry
                // falls back to the grid's current order and type.
                const int order = userNumber(source, entryName("GR", 3 * level + 1), column >= 0 ? grid.sortOrder(column) : 0);
                const int type = userNumber(source, entryName("GR", 3 * level + 2), column >= 0 ? grid.sortType(column) : 0);
                groupKeys += u'|' + key + u'|';
                grid.sortBy(key, order, type);
            });
        }
        const QString collapsed = userText(source, QStringLiteral("Collapsed"));
        const QList<GroupHeaderRow> headers = grid.headerRows();
        for (int row = 0; row < headers.size(); ++row) {
            if (collapsed.contains(u'|' + headers[row].value + u'|'))
                tryStep([&] { grid.collapseHeaderRow(row); });
        }
    });

    tryStep([&] {
        // Stored sort entries replace the grid's sort: the rows sort as they did when saved.
        QList<GridSortEntry> entries;
        // Reads SO triples until the first missing key; a missing order defaults to 1 and a
        // missing type to 0.
        for (int n = 0;; n += 3) {
            const QVariant key = GetUserSetting(source, entryName("SO", n), QVariant());
            if (!key.isValid())
                break;
            // Grouped keys are skipped because their sorts were applied in the step above.
            if (!groupKeys.contains(u'|' + key.toString() + u'|'))
                entries.append({key.toString(), userNumber(source, entryName("SO", n + 1), 1),
                                userNumber(source, entryName("SO", n + 2), 0)});
        }
        // With no stored entries, the grid's current sort is kept.
        if (!entries.isEmpty())
            grid.setSortEntries(entries);
    });

    tryStep([&] {
        for (int column = 0; column < grid.columnCount(); ++column) {
            // -1 marks a missing width, which leaves that column as it is.
            const int width = userNumber(source, entryName("WIDTH", column + 1), -1);
            if (width >= 0)
                tryStep([&] { grid.setColumnWidth(column, width); });
        }
    });
}

} // namespace kestrin
