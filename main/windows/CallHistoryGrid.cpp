/*
 * Lays out a GroupPanel above a CallHistoryView and keeps the shape of the call list: the grouping
 * levels, each column's sort order and type, and the widths of hidden columns. Header clicks,
 * panel requests and the layout setters change that state and then call applyShape, which syncs
 * the panel, the time column and the sort indicator, and reloads the model when the shape changed
 * after a first refresh. setModel must come before refresh, which fails without a model. Around
 * each model reset, rememberMarks and restoreMarks carry over the collapsed groups, the selected
 * calls and the current call.
 */
#include "CallHistoryGrid.h"

#include "CallHistoryModel.h"
#include "CallHistoryView.h"
#include "GroupPanel.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/gui/Twips.h"

#include <QHeaderView>
#include <QVBoxLayout>

namespace kestrin {

CallHistoryGrid::CallHistoryGrid(QWidget* parent)
    : QWidget(parent)
    , m_panel(new GroupPanel(this))
    , m_view(new CallHistoryView(this))
{
    setObjectName(QStringLiteral("grdCalls"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_panel);
    layout->addWidget(m_view, 1);

    // At design time the date and the time sort newest first.
    for (const int column : {ColCallDate, ColCallTime}) {
        // The type is only kept so a stored layout can read it back; shape() reads just the order.
        m_sortOrder[column] = SortDescending;
        m_sortType[column] = DesignSortType;
    }
    // Hidden columns keep their width here in twips, seeded from the table so a column shown later
    // opens at its table width.
    for (int column = 0; column < CallHistoryColumnCount; ++column)
        m_hiddenWidth[column] = callHistoryColumn(column).widthTwips;

    connect(m_view, &CallHistoryView::groupByColumnRequested, this, &CallHistoryGrid::addGroupLevel);
    connect(m_view, &CallHistoryView::sortRequested, this, &CallHistoryGrid::sortByClick);
    // An unknown key yields a negative column, which addGroupLevel's range check ignores.
    connect(m_panel, &GroupPanel::groupRequested, this, [this](const QString& key) { addGroupLevel(columnOfKey(key)); });
    connect(m_panel, &GroupPanel::removeRequested, this, &CallHistoryGrid::removeGroupLevel);
}

void CallHistoryGrid::setModel(CallHistoryModel* model)
{
    m_model = model;
    m_view->setHistoryModel(model);
    QHeaderView* header = m_view->header();
    for (int column = 0; column < CallHistoryColumnCount; ++column) {
        header->resizeSection(column, twipsToPixelsX(callHistoryColumn(column).widthTwips));
        m_view->setColumnHidden(column, !callHistoryColumn(column).shownAtStart);
    }
    // Ungrouped, the date column shows the date with the time (as the log writes them): by
    // default wide enough for both in the grid's font.
    const QFontMetrics metrics = m_view->fontMetrics();
    // Measures a sample timestamp plus two average characters of padding; qMax lets the section
    // only grow past the table width, never shrink.
    const int dateTimeWidth = metrics.horizontalAdvance(logTimestamp(QDateTime(QDate(2000, 12, 28), QTime(20, 58, 58))))
        + 2 * metrics.averageCharWidth();
    header->resizeSection(ColCallDate, qMax(header->sectionSize(ColCallDate), dateTimeWidth));
    // Marks are captured before each reset and reapplied after it, so a reload keeps the
    // selection, the current row and the collapsed groups.
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, &CallHistoryGrid::rememberMarks);
    connect(model, &QAbstractItemModel::modelReset, this, &CallHistoryGrid::restoreMarks);
    connect(model, &CallHistoryModel::readFailed, this, &CallHistoryGrid::readFailed);
    // Before the first refresh m_live is false, so this only syncs the widgets and does not
    // reload.
    applyShape();
}

// Levels take their direction from their own column's sort order; sort keys list, in position
// order, every sortable column with a known order, grouped columns included. With only Caller
// ascending and CallDate descending set, grouped by Caller: levels [{Caller, false}], keys
// [{CallDate, true}, {Caller, false}].
CallListShape CallHistoryGrid::shape() const
{
    CallListShape shape;
    shape.filter = m_filter;
    for (const int column : m_levels)
        shape.levels.append({column, m_sortOrder[column] == SortDescending});
    for (int column = 0; column < CallHistoryColumnCount; ++column) {
        const int order = m_sortOrder[column];
        if ((order == SortAscending || order == SortDescending) && !callHistoryColumn(column).sortSql.isEmpty())
            shape.sortKeys.append({column, order == SortDescending});
    }
    return shape;
}

bool CallHistoryGrid::refresh()
{
    if (!m_model)
        return false;
    // From now on, shape changes made through applyShape reload on their own.
    m_live = true;
    try {
        m_model->reload(shape());
        return true;
    } catch (const Error& e) {
        // A failed read is reported through readFailed with the error's description instead of
        // propagating.
        emit readFailed(e.info().description);
    }
    return false;
}

void CallHistoryGrid::applyShape()
{
    QStringList captions;
    for (const int column : m_levels)
        captions.append(m_model ? m_model->headerData(column, Qt::Horizontal).toString() : callHistoryColumn(column).caption);
    m_panel->setLevels(captions);
    // Grouped by date, the date column shows days and the time has a column of its own.
    showColumn(ColCallTime, isGroupedBy(ColCallDate));
    m_view->setRootIsDecorated(!m_levels.isEmpty());

    int marked = -1;
    // The header shows a single indicator: the first visible column in position order that has a
    // sort order, or -1 to clear it.
    for (int column = 0; column < CallHistoryColumnCount && marked < 0; ++column) {
        if ((m_sortOrder[column] == SortAscending || m_sortOrder[column] == SortDescending) && !isColumnHidden(column))
            marked = column;
    }
    m_view->header()->setSortIndicator(marked, marked >= 0 && m_sortOrder[marked] == SortDescending ? Qt::DescendingOrder
                                                                                                   : Qt::AscendingOrder);
    // Reloads only after a first refresh and only when the shape differs from the one the model
    // last loaded, so a call with nothing changed does not query again.
    if (m_live && m_model && m_model->shape() != shape())
        refresh();
}

void CallHistoryGrid::showColumn(int column, bool shown)
{
    // Nothing happens without a model or when the column is already in the wanted state; hiding
    // stores the current width so that showing it again restores it.
    if (!m_model || shown != isColumnHidden(column))
        return;
    if (!shown)
        m_hiddenWidth[column] = columnWidth(column);
    m_view->setColumnHidden(column, !shown);
    if (shown)
        m_view->header()->resizeSection(column, twipsToPixelsX(m_hiddenWidth[column]));
}

void CallHistoryGrid::addGroupLevel(int column)
{
    // Rejects out-of-range columns, columns without group SQL such as the caller image, and a
    // column that is already a level.
    if (column < 0 || column >= CallHistoryColumnCount || callHistoryColumn(column).groupSql.isEmpty()
        || isGroupedBy(column))
        return;
    m_levels.append(column);
    // Collapsed values belong to the old grouping, so they are dropped.
    m_collapsedValues.clear();
    applyShape();
    emit groupingChanged();
}

void CallHistoryGrid::removeGroupLevel(int level)
{
    if (level < 0 || level >= m_levels.size())
        return;
    m_levels.removeAt(level);
    m_collapsedValues.clear();
    applyShape();
    emit groupingChanged();
}

void CallHistoryGrid::sortByClick(int column)
{
    if (column < 0 || column >= CallHistoryColumnCount || callHistoryColumn(column).sortSql.isEmpty())
        return;
    // Ascending becomes descending; any other order, including none, becomes ascending.
    const int next = m_sortOrder[column] == SortAscending ? SortDescending : SortAscending;
    // Clicking an ungrouped column clears every other ungrouped column's order, leaving one free
    // sort key; grouped columns keep theirs because they give their levels' direction. Clicking a
    // grouped column only flips its own direction.
    if (!isGroupedBy(column)) {
        for (int other = 0; other < CallHistoryColumnCount; ++other) {
            if (!isGroupedBy(other))
                m_sortOrder[other] = SortNone;
        }
    }
    m_sortOrder[column] = next;
    applyShape();
}

QStringList CallHistoryGrid::groupKeys() const
{
    QStringList keys;
    for (const int column : m_levels)
        keys.append(callHistoryColumn(column).key);
    return keys;
}

QString CallHistoryGrid::groupingText() const
{
    return kestrin::groupingText(groupKeys());
}

void CallHistoryGrid::setGroupingFromText(const QString& text)
{
    QList<int> levels;
    // Unknown keys, ungroupable columns and repeated keys are skipped.
    for (const QString& key : groupKeysFromText(text)) {
        const int column = columnOfKey(key);
        if (column >= 0 && !callHistoryColumn(column).groupSql.isEmpty() && !levels.contains(column))
            levels.append(column);
    }
    // Collapsed values survive only when the levels are unchanged.
    if (levels != m_levels)
        m_collapsedValues.clear();
    m_levels = levels;
    applyShape();
}

QString CallHistoryGrid::columnKey(int column) const
{
    return callHistoryColumn(column).key;
}

bool CallHistoryGrid::isColumnHidden(int column) const
{
    return m_view->isColumnHidden(column);
}

int CallHistoryGrid::columnWidth(int column) const
{
    // Always answers in twips: from m_hiddenWidth when hidden, converted from the pixel section
    // size when shown.
    if (isColumnHidden(column))
        return m_hiddenWidth[column];
    return pixelsToTwipsX(m_view->header()->sectionSize(column));
}

void CallHistoryGrid::setColumnWidth(int column, int twips)
{
    if (column < 0 || column >= CallHistoryColumnCount || twips < 0)
        return;
    if (isColumnHidden(column))
        m_hiddenWidth[column] = twips;
    else
        m_view->header()->resizeSection(column, twipsToPixelsX(twips));
}

QModelIndexList CallHistoryGrid::headerIndexes() const
{
    QModelIndexList headers;
    if (!m_model)
        return headers;
    // Starts at the invisible root; pending works as a stack.
    QModelIndexList pending{QModelIndex()};
    // Depth first, each header before the headers below it.
    while (!pending.isEmpty()) {
        const QModelIndex parent = pending.takeLast();
        if (parent.isValid())
            headers.append(parent);
        // Scanning from the last row stops at the first row that is not a header, so only the run
        // of header rows at the end of a parent is walked. Since they are pushed last row first,
        // takeLast pops them in ascending row order.
        for (int row = m_model->rowCount(parent) - 1; row >= 0; --row) {
            const QModelIndex child = m_model->index(row, 0, parent);
            if (!m_model->isHeaderRow(child))
                break;
            pending.append(child);
        }
    }
    return headers;
}

QList<GroupHeaderRow> CallHistoryGrid::headerRows() const
{
    QList<GroupHeaderRow> rows;
    for (const QModelIndex& header : headerIndexes())
        rows.append({header.data(CallHistoryModel::GroupValueRole).toString(), m_view->isExpanded(header)});
    return rows;
}

void CallHistoryGrid::collapseHeaderRow(int headerRow)
{
    const QModelIndexList headers = headerIndexes();
    if (headerRow >= 0 && headerRow < headers.size())
        m_view->collapse(headers[headerRow]);
}

// Collapsed headers come first in tree order, then remembered collapsed values whose headers are
// not in the current list, sorted. Shown headers A collapsed and B expanded, with remembered {C,
// A}, give [A, C].
QStringList CallHistoryGrid::collapsedGroupValues() const
{
    QStringList values;
    QSet<QString> shown;
    for (const GroupHeaderRow& header : headerRows()) {
        shown.insert(header.value);
        if (!header.expanded)
            values.append(header.value);
    }
    QStringList hidden;
    for (const QString& value : m_collapsedValues) {
        if (!shown.contains(value))
            hidden.append(value);
    }
    hidden.sort();
    return values + hidden;
}

namespace {
// Any stored order other than ascending or descending counts as none.
int knownOrder(int order)
{
    return order == SortAscending || order == SortDescending ? order : SortNone;
}
} // namespace

void CallHistoryGrid::sortBy(const QString& key, int order, int type)
{
    // Unlike sortByClick, this leaves the other columns' orders as they are and may also set a
    // grouped column.
    const int column = columnOfKey(key);
    if (column < 0)
        return;
    m_sortOrder[column] = knownOrder(order);
    m_sortType[column] = type;
    applyShape();
}

void CallHistoryGrid::setSortEntries(const QList<GridSortEntry>& entries)
{
    // Ungrouped orders are cleared; entries naming grouped columns are ignored, so the levels keep
    // their direction.
    for (int column = 0; column < CallHistoryColumnCount; ++column) {
        if (!isGroupedBy(column))
            m_sortOrder[column] = SortNone;
    }
    for (const GridSortEntry& entry : entries) {
        const int column = columnOfKey(entry.key);
        if (column >= 0 && !isGroupedBy(column)) {
            m_sortOrder[column] = knownOrder(entry.order);
            m_sortType[column] = entry.type;
        }
    }
    applyShape();
}

void CallHistoryGrid::rememberMarks()
{
    // Read before the reset, while the old header rows still exist.
    const QStringList collapsed = collapsedGroupValues();
    m_collapsedValues = QSet<QString>(collapsed.cbegin(), collapsed.cend());
    m_markedCalls.clear();
    try {
        m_markedCalls = m_model->callIds(m_view->selectionModel()->selection());
        m_currentCall = m_model->callId(m_view->currentIndex());
    } catch (const Error&) {
        // the marks cannot be read: the new list starts without them
    }
}

void CallHistoryGrid::restoreMarks()
{
    // Everything is expanded, then the headers whose value was collapsed before are collapsed
    // again; new groups stay open.
    if (!m_levels.isEmpty()) {
        m_view->expandAll();
        for (const QModelIndex& header : headerIndexes()) {
            if (m_collapsedValues.contains(header.data(CallHistoryModel::GroupValueRole).toString()))
                m_view->collapse(header);
        }
    }
    QList<qint32> wanted = m_markedCalls;
    // The current call is looked up along with the marks even when it is not selected; only a
    // positive id counts.
    if (m_currentCall > 0 && !wanted.contains(m_currentCall))
        wanted.append(m_currentCall);
    QModelIndexList found;
    try {
        found = m_model->indexesOfCalls(wanted);
    } catch (const Error&) {
        // marks that cannot be found are dropped
    }
    const QSet<qint32> marked(m_markedCalls.cbegin(), m_markedCalls.cend());
    QItemSelection marks;
    for (const QModelIndex& index : std::as_const(found)) {
        const qint32 id = m_model->callId(index);
        if (id == m_currentCall)
            m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        if (marked.contains(id))
            marks.select(index, index);
    }
    // The found rows replace whatever selection survived the reset; calls that were not found drop
    // out.
    m_view->selectionModel()->select(marks, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollToTop();
}

} // namespace kestrin
