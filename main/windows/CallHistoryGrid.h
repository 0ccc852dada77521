#pragma once

#include "CallHistoryColumns.h"
#include "CallHistoryQueries.h"
#include "GridLayout.h"

#include <QPointer>
#include <QSet>
#include <QWidget>

#include <array>

namespace kestrin {

class CallHistoryModel;
class CallHistoryView;
class GroupPanel;

// The call history's grid: the group panel above the list. It keeps the shape the user asked
// for (filter, grouping, sort, widths) and shows it through the model once it is live; marks
// and collapsed groups stay with their calls and values when the list is read anew.
class CallHistoryGrid : public QWidget, public IGroupingGrid {
    Q_OBJECT
public:
    explicit CallHistoryGrid(QWidget* parent = nullptr);

    void setModel(CallHistoryModel* model);
    CallHistoryModel* model() const { return m_model; }
    CallHistoryView* view() const { return m_view; }
    GroupPanel* groupPanel() const { return m_panel; }

    // The filter of the next refresh.
    void setFilter(const CallHistoryFilter& filter) { m_filter = filter; }
    CallListShape shape() const;
    // Reads the list anew in the grid's shape; from then on every change of the shape shows
    // at once. False when it failed (readFailed told why; the list keeps its rows).
    bool refresh();
    bool isGroupedBy(int column) const { return m_levels.contains(column); }

    // The user's own changes of the grouping; groupingChanged follows.
    void addGroupLevel(int column);
    void removeGroupLevel(int level);
    // A click on a column header: that column sorts the rows, the other way on a second click;
    // a grouped column orders its groups instead.
    void sortByClick(int column);

    QString gridName() const override { return objectName(); }
    QStringList groupKeys() const override;
    QString groupingText() const override;
    void setGroupingFromText(const QString& text) override;
    int columnCount() const override { return CallHistoryColumnCount; }
    QString columnKey(int column) const override;
    int columnOfKey(const QString& key) const override { return callHistoryColumnOfKey(key); }
    int sortOrder(int column) const override { return m_sortOrder.at(column); }
    int sortType(int column) const override { return m_sortType.at(column); }
    bool isColumnHidden(int column) const override;
    int columnWidth(int column) const override;
    void setColumnWidth(int column, int twips) override;
    QList<GroupHeaderRow> headerRows() const override;
    void collapseHeaderRow(int headerRow) override;
    QStringList collapsedGroupValues() const override;
    void sortBy(const QString& key, int order, int type) override;
    void setSortEntries(const QList<GridSortEntry>& entries) override;

signals:
    void groupingChanged();
    // Reading the list failed; it keeps what it showed.
    void readFailed(const QString& description);

private:
    // Shows the shape: group panel, the time column, the sort mark, and the list when live.
    void applyShape();
    void showColumn(int column, bool shown);
    QModelIndexList headerIndexes() const;
    void rememberMarks();
    void restoreMarks();

    GroupPanel* m_panel;
    CallHistoryView* m_view;
    QPointer<CallHistoryModel> m_model;
    CallHistoryFilter m_filter;
    QList<int> m_levels;
    std::array<int, CallHistoryColumnCount> m_sortOrder{};
    std::array<int, CallHistoryColumnCount> m_sortType{};
    // Widths of hidden columns, which the header does not tell.
    std::array<int, CallHistoryColumnCount> m_hiddenWidth{};
    bool m_live = false;
    QList<qint32> m_markedCalls;
    qint32 m_currentCall = 0;
    // Collapsed groups by value, kept while a filter hides them; forgotten with the grouping.
    QSet<QString> m_collapsedValues;
};

} // namespace kestrin
