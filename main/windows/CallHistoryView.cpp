/*
 * Presents the call history model as a tree. Group header rows are painted as one wide cell and
 * are expanded as soon as the model inserts them. The header's viewport is filtered so that a left
 * press away from a section edge, followed by a long enough move, drags the column's key to the
 * group panel. A context menu on a groupable column emits groupByColumnRequested, and a section
 * click emits sortRequested. Resting on a call row fills a CTooltip balloon from that call's
 * record. setHistoryModel gives the view its model; until then drawRow draws plainly and
 * prepareBalloon sees no call.
 */
#include "CallHistoryView.h"

#include "CallBalloon.h"
#include "CallHistoryColumns.h"
#include "CallHistoryModel.h"
#include "GroupPanel.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/gui/CTooltip.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>

namespace kestrin {

namespace {
// How long the balloon stays up, in milliseconds, once shown.
constexpr int BalloonVisibleMs = 6000;
// How near a section's edge a press resizes it rather than dragging it.
constexpr int ResizeMargin = 5;
} // namespace

CallHistoryView::CallHistoryView(QWidget* parent)
    : QTreeView(parent)
{
    setObjectName(QStringLiteral("tvwCalls"));
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setAllColumnsShowFocus(true);
    setMouseTracking(true);
    // The call id column is hidden: the tree's lines and group headers begin with the date.
    setTreePosition(ColCallDate);

    QHeaderView* columns = header();
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(true);
    columns->setStretchLastSection(false);
    columns->setContextMenuPolicy(Qt::CustomContextMenu);
    // Mouse events on the header's viewport reach eventFilter below, which turns them into column
    // drags.
    columns->viewport()->installEventFilter(this);
    connect(columns, &QHeaderView::sectionClicked, this, &CallHistoryView::sortRequested);
    connect(columns, &QHeaderView::customContextMenuRequested, this, &CallHistoryView::showHeaderMenu);
    // entered gives the cell under the mouse, so moving across the cells of one row repeats the
    // same call id and prepareBalloon returns early.
    connect(this, &QAbstractItemView::entered, this, &CallHistoryView::prepareBalloon);
    // Moving onto blank space passes an empty index, so the balloon is reconsidered there too.
    connect(this, &QAbstractItemView::viewportEntered, this, [this] { prepareBalloon({}); });
}

void CallHistoryView::setHistoryModel(CallHistoryModel* model)
{
    // m_model is a QPointer, so drawRow and prepareBalloon see null once the model is destroyed.
    m_model = model;
    setModel(model);
    // Only rows inserted after this call are expanded; rows already in the model are left as they
    // are.
    connect(model, &QAbstractItemModel::rowsInserted, this, &CallHistoryView::openHeaders);
}

void CallHistoryView::openHeaders(const QModelIndex& parent, int first, int last)
{
    // For a header with no children, rowCount - 1 is -1 and the loop does not run.
    for (int row = first; row <= last; ++row) {
        const QModelIndex header = m_model->index(row, 0, parent);
        if (!m_model->isHeaderRow(header))
            return; // rows of one parent are all calls or all headers
        expand(header);
        // Recursion opens nested group levels too; for example, inserting three top-level headers
        // expands them and every header below them.
        openHeaders(header, 0, m_model->rowCount(header) - 1);
    }
}

void CallHistoryView::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Calls, and every row while there is no model, use the normal drawing.
    if (!m_model || !m_model->isHeaderRow(index)) {
        QTreeView::drawRow(painter, option, index);
        return;
    }
    // A group header is one cell from its branch in the tree column to the right edge. (Qt's own
    // spanning starts at the first column, which this list keeps hidden.)
    int depth = rootIsDecorated() ? 1 : 0;
    // Each ancestor adds one indentation step. For example, a second-level header with a decorated
    // root gets depth 1 + 1 = 2, so indent = 2 * indentation().
    for (QModelIndex above = index.parent(); above.isValid(); above = above.parent())
        ++depth;
    // The x position of the tree column in viewport coordinates, already shifted by horizontal
    // scrolling.
    const int start = columnViewportPosition(treePosition());
    const int indent = depth * indentation();
    QStyleOptionViewItem cell = option;
    // Clamped at 0, so a column scrolled past a narrow viewport yields an empty rectangle, not a
    // negative width.
    cell.rect = QRect(start + indent, option.rect.y(), qMax(0, viewport()->width() - start - indent), option.rect.height());
    if (selectionModel()->isSelected(index))
        cell.state |= QStyle::State_Selected;
    // Focus is matched on row and parent, not on the index, because the current index may lie in
    // another column of the same row.
    if (hasFocus() && currentIndex().row() == index.row() && currentIndex().parent() == index.parent())
        cell.state |= QStyle::State_HasFocus;
    itemDelegateForIndex(index)->paint(painter, cell, index);
    // The branch lines are drawn in the indent strip to the left of the cell.
    drawBranches(painter, QRect(start, option.rect.y(), indent, option.rect.height()), index);
}

void CallHistoryView::showHeaderMenu(const QPoint& position)
{
    const int column = header()->logicalIndexAt(position);
    // logicalIndexAt gives -1 past the last section; columns without group SQL get no menu.
    if (column < 0 || callHistoryColumn(column).groupSql.isEmpty())
        return;
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mnuHeader"));
    QAction* groupBy = menu.addAction(translated(QStringLiteral("Group by this column")));
    groupBy->setObjectName(QStringLiteral("mnuGroupByColumn"));
    // exec blocks until the menu closes; the signal is emitted only when the group action was
    // picked.
    if (menu.exec(header()->viewport()->mapToGlobal(position)) == groupBy)
        emit groupByColumnRequested(column);
}

void CallHistoryView::prepareBalloon(const QModelIndex& index)
{
    // With no model, the value 0 counts as no call.
    const qint32 callId = m_model ? m_model->callId(index) : 0;
    if (callId == m_balloonCall)
        return;
    // Stored before the build, so a call whose balloon fails to build is not tried again until the
    // mouse reaches another call.
    m_balloonCall = callId;
    if (callId <= 0) {
        // The CTooltip object itself stays in m_balloon and is reused for the next call.
        if (m_balloon)
            m_balloon->Destroy();
        return;
    }
    trapErrors(QString(), [&] {
        const CallBalloon shown = buildCallBalloon(m_model->callRecord(callId));
        // Created once, as a child of the view, with no show delay.
        if (!m_balloon) {
            m_balloon = new CTooltip(this);
            m_balloon->setDelayTime(0);
            m_balloon->setVisibleTime(BalloonVisibleMs);
        }
        m_balloon->setTitle(shown.title);
        m_balloon->setTipText(shown.text);
        // The balloon answers the list's tool-tip events from now on.
        m_balloon->Create(viewport());
    });
}

bool CallHistoryView::eventFilter(QObject* watched, QEvent* event)
{
    // Only the header viewport's events are handled here.
    if (watched != header()->viewport())
        return QTreeView::eventFilter(watched, event);
    QHeaderView* columns = header();
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* press = static_cast<QMouseEvent*>(event);
        const int x = press->position().toPoint().x();
        const int section = columns->logicalIndexAt(x);
        const int start = section < 0 ? 0 : columns->sectionViewportPosition(section);
        // A press past the last section, or within ResizeMargin of either edge, is left for
        // resizing. For example, a section at 100 with width 80: x = 103 gives 3 < 5, so it is
        // near an edge; x = 140 gives 40 on both sides, so the section is armed.
        const bool nearEdge = section < 0 || x - start < ResizeMargin || start + columns->sectionSize(section) - x < ResizeMargin;
        // Only a left press inside a section arms a drag; every other press disarms it.
        m_pressedSection = press->button() == Qt::LeftButton && !nearEdge ? section : -1;
        m_pressPosition = press->position().toPoint();
    } else if (event->type() == QEvent::MouseMove && m_pressedSection >= 0) {
        const auto* move = static_cast<QMouseEvent*>(event);
        // The drag starts once the move reaches the platform drag distance, and only for groupable
        // columns; shorter moves pass through.
        if ((move->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()
            && !callHistoryColumn(m_pressedSection).groupSql.isEmpty()) {
            auto* drag = new QDrag(columns);
            auto* data = new QMimeData;
            // The payload is the column's key in UTF-8, under the MIME type the group panel
            // accepts.
            data->setData(QLatin1String(GroupPanel::ColumnMimeType), callHistoryColumn(m_pressedSection).key.toUtf8());
            drag->setMimeData(data);
            // Disarmed before exec, which blocks until the drop ends, so later moves cannot start
            // a second drag.
            m_pressedSection = -1;
            drag->exec(Qt::CopyAction);
            // Swallows this move so the header view does not also act on it.
            return true;
        }
    } else if (event->type() == QEvent::MouseButtonRelease) {
        // A release without a drag disarms the press; the event still reaches the header so clicks
        // and resizes work.
        m_pressedSection = -1;
    }
    return QTreeView::eventFilter(watched, event);
}

} // namespace kestrin
