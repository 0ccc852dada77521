#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace kestrin {

// A column a grid sorts by: its key, order and type.
struct GridSortEntry {
    QString key;
    int order = 0;
    int type = 0;
};

// A group header row of a grid: its value in a fixed form and whether it shows its rows.
struct GroupHeaderRow {
    QString value;
    bool expanded = true;
};

// What the layout of a grouping grid is made of: grouping levels, columns (by position from 0)
// with their sort, hidden flag and width, and group header rows. Sort orders are 0 (none),
// 1 (ascending), 2 (descending); sort types belong to the grid and are only kept. Widths are
// twips. Nothing here throws.
class IGroupingGrid {
public:
    virtual ~IGroupingGrid() = default;

    // Names the grid's key in the settings.
    virtual QString gridName() const = 0;

    // The column keys of the grouping levels, outermost first.
    virtual QStringList groupKeys() const = 0;
    // The grouping in its text form (see groupingText below); rebuilt from that form, keys
    // that are not columns left out.
    virtual QString groupingText() const = 0;
    virtual void setGroupingFromText(const QString& text) = 0;

    virtual int columnCount() const = 0;
    virtual QString columnKey(int column) const = 0;
    // The column with this key; -1 when there is none.
    virtual int columnOfKey(const QString& key) const = 0;
    virtual int sortOrder(int column) const = 0;
    virtual int sortType(int column) const = 0;
    virtual bool isColumnHidden(int column) const = 0;
    virtual int columnWidth(int column) const = 0;
    virtual void setColumnWidth(int column, int twips) = 0;

    // Every group header row, outermost first, each before the rows below it.
    virtual QList<GroupHeaderRow> headerRows() const = 0;
    virtual void collapseHeaderRow(int headerRow) = 0;
    // The values of the collapsed groups, the shown ones first; a grid that hides groups (a
    // filter) adds those it keeps collapsed. By default the collapsed header rows.
    virtual QStringList collapsedGroupValues() const;

    // Sorts by the column too (a grouping level: orders its groups); an unknown key does nothing.
    virtual void sortBy(const QString& key, int order, int type) = 0;
    // The rows sort by these columns and no others; grouping levels keep their order, unknown
    // keys are left out.
    virtual void setSortEntries(const QList<GridSortEntry>& entries) = 0;
};

// The text form of a grouping: "<Groups/>\n" for none, else "<Groups>\n", one
// <Group><Prop name="ColKey" value="key"/></Group> per level, then "</Groups>\n".
QString groupingText(const QStringList& keys);
// The keys of a text form, in level order; none for text that is no grouping.
QStringList groupKeysFromText(const QString& text);

// Writes the grid's sort, widths, grouping and collapsed groups into the user key
// <section>\<grid name> (the grid name alone for an empty section), replacing what was there.
// Failures are reported, never thrown.
void SaveGridLayout(IGroupingGrid& grid, const QString& section);
// Applies a stored layout to the grid; every step skips what it cannot apply.
void LoadGridLayout(IGroupingGrid& grid, const QString& section);

} // namespace kestrin
