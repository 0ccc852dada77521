/*
 * Presents the stored call list as a Qt item model. With no grouping it is a flat list of calls;
 * otherwise it is a tree of group headers whose innermost headers hold the calls. reload builds
 * the headers and their counts from the query object's group counts. The calls themselves are read
 * lazily, page by page, when first shown, and kept in a short list with the most recently used
 * page first. callSaved and the delete methods patch the tree, the counts and the cached pages in
 * place with the matching begin/end notices, and read the whole list anew when what the model
 * holds no longer matches the database.
 */
#include "CallHistoryModel.h"

#include "CallHistoryColumns.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/TextHelpers.h"
#include "platform/database/SqlValues.h"

#include <QBrush>
#include <QGuiApplication>
#include <QLocale>
#include <QPalette>
#include <QRegularExpression>

#include <algorithm>
#include <map>
#include <set>

namespace kestrin {

// A node is a group header or the root. It either holds further headers in children or, when
// innermost, stands for count calls that are read by page and not kept here. Each index carries
// its parent node, so a row is found as that parent's child or call.
struct CallHistoryModel::Node {
    Node* parent = nullptr;
    int row = 0;       // among the parent's headers
    int level = 0;     // 0: the root; headers count from 1
    GroupValues values; // a header's values
    int count = 0;     // calls below
    bool innermost = false; // its rows are calls
    std::vector<std::unique_ptr<Node>> children; // headers

    // Inserts at position and renumbers every child, so each row always equals its place in
    // children. The new node starts with no calls counted; callers add the count.
    Node* addChild(int position, GroupValues childValues, bool childInnermost)
    {
        auto child = std::make_unique<Node>();
        child->parent = this;
        child->level = level + 1;
        child->values = std::move(childValues);
        child->innermost = childInnermost;
        Node* added = child.get();
        children.insert(children.begin() + position, std::move(child));
        renumber();
        return added;
    }

    void renumber()
    {
        for (size_t i = 0; i < children.size(); ++i)
            children[i]->row = int(i);
    }

    // Linear search by values; null when no child has them.
    Node* child(const GroupValues& childValues) const
    {
        for (const auto& candidate : children) {
            if (candidate->values == childValues)
                return candidate.get();
        }
        return nullptr;
    }
};

// One block of PageSize consecutive calls of node, starting at row number times PageSize. rows is
// shorter than PageSize on a group's last page or after a failed read.
struct CallHistoryModel::Page {
    const Node* node = nullptr;
    int number = 0;
    QList<CallHistoryRow> rows;
};

namespace {

QString durationText(const QVariant& days)
{
    if (days.isNull())
        return {};
    const qint64 seconds = qMax<qint64>(0, qRound64(days.toDouble() * 86400));
    return QStringLiteral("%1:%2:%3").arg(TwoDigits(seconds / 3600), TwoDigits(seconds / 60 % 60), TwoDigits(seconds % 60));
}

QString dateText(const QDate& date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

// The system's long time, without a time zone.
QString timeText(const QTime& time)
{
    // Drops each run of t pattern letters with the blanks around it, so a format such as HH:mm:ss
    // t becomes HH:mm:ss.
    static const QRegularExpression zone(QStringLiteral("\\s*t+\\s*"));
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    format.remove(zone);
    return QLocale::system().toString(time, format);
}

// How a header's values are shown, and in which form the layout keeps them: the stored form
// does not change with the language or the locale.
QString headerValueText(int column, const GroupValues& values, bool stored)
{
    switch (column) {
    case ColCallDate: {
        const QDate day = values.value(0).toDate();
        return stored ? day.toString(QStringLiteral("yyyy-MM-dd")) : dateText(day);
    }
    case ColCallTime: {
        const QDateTime when = dateTimeFromSql(values.value(0));
        return stored ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : logTimestamp(when);
    }
    case ColCallDuration:
        // The group value here is in seconds, while durationText takes days. So 90 is divided by
        // 86400 and multiplied back, showing 0 hours, 1 minute, 30 seconds.
        return values.value(0).isNull() ? QString() : durationText(values.value(0).toDouble() / 86400);
    case ColCaller:
    case ColCalled: {
        const QString number = values.value(0).toString();
        const QString name = values.value(1).toString();
        // The shown form always joins number and name. The stored form joins them only when both
        // are present, and otherwise keeps whichever one is there.
        if (!stored || (!number.isEmpty() && !name.isEmpty()))
            return FormatNumberWithName(number, name);
        return number.isEmpty() ? name : number;
    }
    case ColIncoming:
    case ColAnswered: {
        const bool on = TextToBoolean(values.value(0));
        // Stored as 0 or 1; shown as one of two marks.
        return stored ? QString::number(int(on)) : QString(on ? QChar(0x2714) : QChar(0x2013));
    }
    default:
        return values.value(0).toString();
    }
}

} // namespace

CallHistoryModel::CallHistoryModel(DatabaseConnection& calls, QObject* parent)
    : QAbstractItemModel(parent)
    , m_queries(calls)
    , m_root(std::make_unique<Node>())
{
    // Until the first reload the model is an empty flat list: innermost, with no calls.
    m_root->innermost = true;
}

CallHistoryModel::~CallHistoryModel() = default;

// --- reading -------------------------------------------------------------------------------

std::unique_ptr<CallHistoryModel::Node> CallHistoryModel::buildTree(const CallListShape& shape)
{
    // Builds a new tree without touching the model, so a failing query leaves the shown list as it
    // was. Each group count adds its calls to the root and to every header along its path. For
    // example, counts 3 and 2 for day A under callers X and Y give header A with 5, and children X
    // with 3 and Y with 2.
    auto root = std::make_unique<Node>();
    const int levels = int(shape.levels.size());
    root->innermost = levels == 0;
    if (levels == 0) {
        root->count = m_queries.countCalls();
        return root;
    }
    for (const GroupCount& group : m_queries.groupCounts()) {
        Node* node = root.get();
        node->count += group.count;
        for (int level = 0; level < levels; ++level) {
            const GroupValues& values = group.path[level];
            // Groups come in display order: a header is new unless it is the last one made.
            Node* last = node->children.empty() ? nullptr : node->children.back().get();
            node = last && last->values == values
                ? last
                : node->addChild(int(node->children.size()), values, level + 1 == levels);
            node->count += group.count;
        }
    }
    return root;
}

void CallHistoryModel::reload(const CallListShape& shape)
{
    // The query object must hold the new shape while the tree is built. On failure it gets the old
    // shape back before the error goes on to the caller.
    const CallListShape previous = m_queries.shape();
    m_queries.setShape(shape);
    std::unique_ptr<Node> root;
    qint32 newest = 0;
    try {
        newest = m_queries.newestCallId();
        root = buildTree(shape);
    } catch (...) {
        m_queries.setShape(previous);
        throw;
    }
    // The views still see the previous list while they are told of the reset.
    m_queries.setShape(previous);
    beginResetModel();
    m_queries.setShape(shape);
    // Cached pages point into the old tree and would dangle once it is replaced.
    m_pages.clear();
    m_root = std::move(root);
    m_newestCallId = newest;
    endResetModel();
}

// Looks for the row's page in the cache, most recent first, and reads it on a miss; either way the
// page ends up at the front, so the least used page is the one dropped beyond CachedPages. With a
// PageSize of 100, say, row 250 is offset 50 of page 2. Returns null for rows outside the count
// and for offsets past a short page.
const CallHistoryRow* CallHistoryModel::rowAt(Node* node, int row) const
{
    if (row < 0 || row >= node->count)
        return nullptr;
    const int number = row / PageSize;
    auto page = m_pages.begin();
    while (page != m_pages.end() && (page->node != node || page->number != number))
        ++page;
    if (page == m_pages.end()) {
        Page fetched{node, number, {}};
        try {
            fetched.rows = m_queries.calls(pathOf(node), number * PageSize, PageSize);
        } catch (const Error& e) {
            // Kept empty: a failing page is not read again at every paint.
            emit readFailed(e.info().description);
        }
        m_pages.push_front(std::move(fetched));
        if (m_pages.size() > size_t(CachedPages))
            m_pages.pop_back();
    } else if (page != m_pages.begin()) {
        m_pages.splice(m_pages.begin(), m_pages, page);
    }
    const QList<CallHistoryRow>& rows = m_pages.front().rows;
    const int offset = row % PageSize;
    return offset < rows.size() ? &rows[offset] : nullptr;
}

// Returns a null node when the call is on no cached page. Otherwise it returns the first cached
// copy, with its row counted from the top of its node.
CallHistoryModel::CachedRow CallHistoryModel::findCached(qint32 callId) const
{
    for (const Page& page : m_pages) {
        for (int i = 0; i < page.rows.size(); ++i) {
            if (page.rows[i].CallID == callId)
                return {const_cast<Node*>(page.node), page.number * PageSize + i};
        }
    }
    return {};
}

// Replaces every cached copy of the call in place; row counts and positions stay as they are.
void CallHistoryModel::updateCached(const CallHistoryRow& call)
{
    for (Page& page : m_pages) {
        for (CallHistoryRow& row : page.rows) {
            if (row.CallID == call.CallID)
                row = call;
        }
    }
}

// Const like rowAt, which fills the same cache; any later read of this node's rows goes to the
// database again.
void CallHistoryModel::dropPages(const Node* node) const
{
    m_pages.remove_if([node](const Page& page) { return page.node == node; });
}

// --- tree ----------------------------------------------------------------------------------

CallHistoryModel::Node* CallHistoryModel::parentNodeOf(const QModelIndex& index) const
{
    // An index's internal pointer is the node of its parent, not of the row itself.
    return static_cast<Node*>(index.internalPointer());
}

// Null for invalid or foreign indexes, for call rows, and for rows past the header list.
CallHistoryModel::Node* CallHistoryModel::headerNodeOf(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != this)
        return nullptr;
    Node* parent = parentNodeOf(index);
    if (parent->innermost || index.row() >= int(parent->children.size()))
        return nullptr;
    return parent->children[index.row()].get();
}

CallHistoryModel::Node* CallHistoryModel::nodeOfParent(const QModelIndex& parent) const
{
    return parent.isValid() ? headerNodeOf(parent) : m_root.get();
}

// The root has no index; any other node is found through its parent and its row, in column 0.
QModelIndex CallHistoryModel::indexOfNode(Node* node) const
{
    if (!node || node == m_root.get())
        return {};
    return createIndex(node->row, 0, node->parent);
}

// Collects the values from the top level down, without the root, so a call page is read with the
// full path of its innermost header.
GroupPath CallHistoryModel::pathOf(const Node* node) const
{
    GroupPath path;
    for (; node && node->parent; node = node->parent)
        path.prepend(node->values);
    return path;
}

// A shorter path finds a header of that level, and an empty path gives the root. Returns null as
// soon as one level is not loaded.
CallHistoryModel::Node* CallHistoryModel::findNode(const GroupPath& path) const
{
    Node* node = m_root.get();
    for (const GroupValues& values : path) {
        node = node->child(values);
        if (!node)
            return nullptr;
    }
    return node;
}

// Accepts only full paths, with one value per grouping level. Existing levels are followed. At the
// first missing level the query object says where its header belongs among its siblings, and that
// header is inserted together with one new header on every level below it. None of them has calls
// counted yet, so a single insert notice covers the whole branch. Returns the innermost node, or
// null when the position is out of range.
CallHistoryModel::Node* CallHistoryModel::ensureNode(const GroupPath& path)
{
    const int levels = int(shape().levels.size());
    if (path.size() != levels)
        return nullptr;
    Node* node = m_root.get();
    for (int level = 0; level < levels; ++level) {
        if (Node* existing = node->child(path[level])) {
            node = existing;
            continue;
        }
        const int position = m_queries.headerPosition(path.mid(0, level), path[level]);
        if (position < 0 || position > int(node->children.size()))
            return nullptr;
        // The header arrives with the headers below it, all still without calls.
        beginInsertRows(indexOfNode(node), position, position);
        Node* added = node->addChild(position, path[level], level + 1 == levels);
        for (int below = level + 1; below < levels; ++below)
            added = added->addChild(0, path[below], below + 1 == levels);
        endInsertRows();
        return added;
    }
    return node;
}

// The caller sets node's own count. This carries delta to every header above it and to the root,
// then refreshes the header rows from node upward, since their text shows the count.
void CallHistoryModel::countAbove(Node* node, int delta)
{
    for (Node* above = node->parent; above; above = above->parent)
        above->count += delta;
    for (; node->parent; node = node->parent) {
        const QModelIndex header = indexOfNode(node);
        emit dataChanged(header, header);
    }
}

void CallHistoryModel::removeEmptyHeaders(Node* node)
{
    // A header goes with its last call or its last header below.
    while (node->parent && (node->innermost ? node->count == 0 : node->children.empty())) {
        // The removed header's pages are dropped before it is destroyed, since they point at it.
        // The loop then checks the parent, which may have lost its last header.
        Node* parent = node->parent;
        const int row = node->row;
        beginRemoveRows(indexOfNode(parent), row, row);
        dropPages(node);
        parent->children.erase(parent->children.begin() + row);
        parent->renumber();
        endRemoveRows();
        node = parent;
    }
}

void CallHistoryModel::insertCall(Node* node, int row, const CallHistoryRow& call)
{
    beginInsertRows(indexOfNode(node), row, row);
    // Pages before the new row stay as read; the page it lands in takes it and passes its last
    // row on; later pages would shift, so they are read again when shown.
    const int number = row / PageSize;
    for (auto page = m_pages.begin(); page != m_pages.end();) {
        if (page->node != node || page->number < number) {
            ++page;
            continue;
        }
        // A page shorter than the row's offset is also dropped, so a new row never leaves a gap in
        // it. With a PageSize of 100, row 150 goes to offset 50 of page 1: page 0 stays, page 1
        // takes the row and drops its 101st row, and pages 2 and later are dropped.
        if (page->number > number || row % PageSize > page->rows.size()) {
            page = m_pages.erase(page);
            continue;
        }
        page->rows.insert(row % PageSize, call);
        if (page->rows.size() > PageSize)
            page->rows.removeLast();
        ++page;
    }
    // The count changes inside the notice, so views see the new row count at endInsertRows.
    node->count += 1;
    endInsertRows();
    countAbove(node, 1);
}

// Every page of the node is dropped, because each row after first moves up. The counts above
// follow once the views know the rows are gone.
void CallHistoryModel::removeCalls(Node* node, int first, int last)
{
    beginRemoveRows(indexOfNode(node), first, last);
    dropPages(node);
    node->count -= last - first + 1;
    endRemoveRows();
    countAbove(node, -(last - first + 1));
}

// --- changes -------------------------------------------------------------------------------

// The saved call's place before (a read page) and now (its row and the calls before it): new,
// changed, moved, gone. Only a change to a call on a page not read needs the count of listed
// calls. Anything else, such as calls another program wrote, reads the list anew.
void CallHistoryModel::callSaved(qint32 DBCallID)
{
    if (DBCallID <= 0)
        return;
    // Ids grow: a call stored since the list was read has a larger one, and a larger one that
    // is not this call was stored by someone else, so the list is read anew.
    const bool added = DBCallID > m_newestCallId;
    // For example, if the list was read at newest id 40 and call 41 is saved while the database's
    // newest id is 42, the list is read anew.
    if (m_queries.newestCallId() > std::max(DBCallID, m_newestCallId))
        return reload();
    m_newestCallId = std::max(DBCallID, m_newestCallId);
    const CachedRow before = findCached(DBCallID);
    const std::optional<CallLocation> now = m_queries.locateCall(DBCallID);
    const int listedBefore = m_root->count;

    if (!before.node) {
        if (added) {
            if (!now)
                return;
            Node* node = ensureNode(now->path);
            // A row past the node's calls means the counts no longer match the database.
            if (!node || now->row > node->count)
                return reload();
            insertCall(node, now->row, now->call);
            return;
        }
        // Whether a call on a page not read was listed before only the count tells.
        const int total = m_queries.countCalls();
        if (!now) {
            // A changed count means the call left the list from a page not read; an equal count
            // means it was never listed.
            if (total != listedBefore)
                reload();
            return;
        }
        // Listed already, on a page not read: its row shows the new values when it is read.
        Node* node = findNode(now->path);
        if (total != listedBefore || !node || !node->innermost || now->row >= node->count)
            return reload();
        const QModelIndex parent = indexOfNode(node);
        // Only a notice is sent: the row is not cached, so the view reads its page anew when it
        // paints the row.
        emit dataChanged(index(now->row, 0, parent), index(now->row, CallHistoryColumnCount - 1, parent));
        return;
    }

    if (!now) {
        removeCalls(before.node, before.row, before.row);
        removeEmptyHeaders(before.node);
        return;
    }
    Node* node = findNode(now->path);
    if (node == before.node) {
        const QModelIndex parent = indexOfNode(node);
        if (now->row != before.row) {
            if (now->row >= node->count)
                return reload();
            // A move keeps the row's marks.
            if (!beginMoveRows(parent, before.row, before.row, parent, now->row > before.row ? now->row + 1 : now->row))
                return reload();
            // The rows between the two places shift, so the node's pages are read again.
            dropPages(node);
            endMoveRows();
        } else {
            updateCached(now->call);
        }
        emit dataChanged(index(now->row, 0, parent), index(now->row, CallHistoryColumnCount - 1, parent));
        return;
    }
    // Into another group: out of the old one first, so header positions count as stored.
    removeCalls(before.node, before.row, before.row);
    removeEmptyHeaders(before.node);
    Node* target = ensureNode(now->path);
    // A missing header, or a row beyond the group's calls, means the tree is out of step; the list
    // is read anew.
    if (!target || now->row > target->count)
        return reload();
    insertCall(target, now->row, now->call);
}

// True when the row's page for this node is cached and long enough to hold the row.
bool CallHistoryModel::isCached(const Node* node, int row) const
{
    return std::any_of(m_pages.cbegin(), m_pages.cend(), [&](const Page& page) {
        return page.node == node && page.number == row / PageSize && row % PageSize < page.rows.size();
    });
}

// Gives the ids of a run of rows. Cached rows give theirs directly, and other pages are read for
// their ids only, so a large selection does not fill the cache.
QList<qint32> CallHistoryModel::idsOfRows(Node* node, int first, int last)
{
    QList<qint32> ids;
    for (int row = first; row <= last;) {
        if (isCached(node, row)) {
            ids.append(rowAt(node, row)->CallID);
            ++row;
            continue;
        }
        // Rows not read yet: their ids alone, up to the page's end or the last row.
        const int end = qMin(last, (row / PageSize + 1) * PageSize - 1);
        const QList<qint32> read = m_queries.callIds(pathOf(node), row, end - row + 1);
        ids.append(read);
        if (read.size() < end - row + 1)
            break;
        row = end + 1;
    }
    return ids;
}

QList<qint32> CallHistoryModel::callIds(const QItemSelection& selection)
{
    QList<qint32> ids;
    for (const QItemSelectionRange& range : selection) {
        Node* node = nodeOfParent(range.parent());
        if (!node || !node->innermost)
            continue; // header rows
        // The bottom of each range is cut to the node's count, so a selection past the last call
        // reads nothing there.
        ids.append(idsOfRows(node, range.top(), qMin(range.bottom(), node->count - 1)));
    }
    return ids;
}

// Returns column 0 indexes for the calls still listed in a loaded group. Ids the database does not
// place, or places past a group's count, are left out.
QModelIndexList CallHistoryModel::indexesOfCalls(const QList<qint32>& ids)
{
    QModelIndexList indexes;
    if (ids.isEmpty())
        return indexes;
    for (const CallLocation& location : m_queries.locate(ids)) {
        Node* node = findNode(location.path);
        if (node && node->innermost && location.row < node->count)
            indexes.append(index(location.row, 0, indexOfNode(node)));
    }
    return indexes;
}

int CallHistoryModel::deleteCalls(const QItemSelection& selection)
{
    // A set per node drops rows picked by overlapping ranges and keeps them in order.
    std::map<Node*, std::set<int>> rowsByNode;
    for (const QItemSelectionRange& range : selection) {
        Node* node = nodeOfParent(range.parent());
        if (!node || !node->innermost)
            continue;
        for (int row = range.top(); row <= qMin(range.bottom(), node->count - 1); ++row)
            rowsByNode[node].insert(row);
    }
    // Runs of neighbouring rows, last first, so removing one leaves the others in place.
    std::vector<std::tuple<Node*, int, int>> runs;
    QList<qint32> ids;
    // For example, rows 2, 3, 4 and 7 give runs 2 to 4 and 7 to 7; the run 7 to 7 is removed
    // first.
    for (auto& [node, rows] : rowsByNode) {
        std::vector<std::pair<int, int>> nodeRuns;
        for (const int row : rows) {
            if (!nodeRuns.empty() && nodeRuns.back().second + 1 == row)
                nodeRuns.back().second = row;
            else
                nodeRuns.emplace_back(row, row);
        }
        // Ids are read before any removal, since each removal drops the node's pages.
        for (const auto& [first, last] : nodeRuns)
            ids.append(idsOfRows(node, first, last));
        for (auto run = nodeRuns.rbegin(); run != nodeRuns.rend(); ++run)
            runs.emplace_back(node, run->first, run->second);
    }
    if (ids.isEmpty())
        return 0;
    m_queries.deleteCalls(ids);
    for (const auto& [node, first, last] : runs)
        removeCalls(node, first, last);
    for (auto& [node, rows] : rowsByNode)
        removeEmptyHeaders(node);
    if (m_queries.countCalls() != m_root->count)
        reload();
    return int(ids.size());
}

void CallHistoryModel::deleteAllCalls()
{
    m_queries.deleteAllCalls();
    reload();
}

// --- item model ----------------------------------------------------------------------------

QModelIndex CallHistoryModel::index(int row, int column, const QModelIndex& parent) const
{
    // Only column 0 of a header has rows, and the row must fall within the node's headers or
    // calls; each index carries the parent node.
    Node* node = nodeOfParent(parent);
    if (!node || row < 0 || column < 0 || column >= CallHistoryColumnCount || (parent.isValid() && parent.column() != 0))
        return {};
    if (row >= (node->innermost ? node->count : int(node->children.size())))
        return {};
    return createIndex(row, column, node);
}

QModelIndex CallHistoryModel::parent(const QModelIndex& index) const
{
    if (!index.isValid())
        return {};
    return indexOfNode(parentNodeOf(index));
}

int CallHistoryModel::rowCount(const QModelIndex& parent) const
{
    const Node* node = nodeOfParent(parent);
    if (!node || (parent.isValid() && parent.column() != 0))
        return 0;
    return node->innermost ? node->count : int(node->children.size());
}

int CallHistoryModel::columnCount(const QModelIndex&) const
{
    return CallHistoryColumnCount;
}

// Follows the row count, so an innermost header with calls can expand and a call row never can.
bool CallHistoryModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) > 0;
}

bool CallHistoryModel::isCallRow(const QModelIndex& index) const
{
    return index.isValid() && index.model() == this && parentNodeOf(index)->innermost;
}

bool CallHistoryModel::isHeaderRow(const QModelIndex& index) const
{
    return headerNodeOf(index) != nullptr;
}

qint32 CallHistoryModel::callId(const QModelIndex& index) const
{
    if (!isCallRow(index))
        return 0;
    const CallHistoryRow* call = rowAt(parentNodeOf(index), index.row());
    return call ? call->CallID : 0;
}

QVariant CallHistoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.model() != this)
        return {};
    // A header spans its row, which the view draws with the first column shown.
    if (const Node* header = headerNodeOf(index))
        return headerRowData(header, role);
    const CallHistoryRow* call = rowAt(parentNodeOf(index), index.row());
    return call ? callData(*call, index.column(), role) : QVariant();
}

QVariant CallHistoryModel::headerRowData(const Node* node, int role) const
{
    // Header levels count from 1, so level 1 uses the first grouping column.
    const int column = shape().levels.at(node->level - 1).column;
    if (role == GroupValueRole)
        return headerValueText(column, node->values, true);
    if (role != Qt::DisplayRole)
        return {};
    // Shows the caption, the value and the number of calls below, for example Caller: value (12).
    return QStringLiteral("%1: %2 (%3)")
        .arg(headerData(column, Qt::Horizontal).toString(), headerValueText(column, node->values, false))
        .arg(node->count);
}

QVariant CallHistoryModel::callData(const CallHistoryRow& call, int column, int role) const
{
    if (role == CallIdRole)
        return call.CallID;
    if (role == Qt::BackgroundRole) {
        // Today's calls stand out.
        if (call.CallDate >= QDateTime(currentDateTime().date(), QTime(0, 0)))
            return QGuiApplication::palette().toolTipBase();
        return {};
    }
    if (role == Qt::CheckStateRole) {
        if (column == ColIncoming)
            return call.Incoming ? Qt::Checked : Qt::Unchecked;
        if (column == ColAnswered)
            return call.Answered ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (role != Qt::DisplayRole)
        return {};
    // When any level groups by day, the date column shows the day alone; otherwise it shows the
    // full timestamp.
    const bool groupedByDay = std::any_of(shape().levels.cbegin(), shape().levels.cend(),
                                          [](const CallHistoryOrder& level) { return level.column == ColCallDate; });
    switch (column) {
    case ColCallID:
        return call.CallID;
    case ColCallDate:
        return groupedByDay ? dateText(call.CallDate.date()) : logTimestamp(call.CallDate);
    case ColCallTime:
        return timeText(call.CallDate.time());
    case ColCallDuration:
        return durationText(call.CallDuration);
    case ColCaller:
        return FormatNumberWithName(call.CallerID, call.CallerName);
    case ColCallerID:
        return call.CallerID;
    case ColCallerName:
        return call.CallerName;
    case ColCalled:
        return FormatNumberWithName(call.CalledID, call.CalledName);
    case ColCalledID:
        return call.CalledID;
    case ColCalledName:
        return call.CalledName;
    case ColCallerGuid:
        return call.CallerGUID;
    default:
        return {};
    }
}

QVariant CallHistoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= CallHistoryColumnCount)
        return {};
    const QString caption = callHistoryColumn(section).caption;
    // The last column keeps its caption untranslated.
    return section == CallHistoryColumnCount - 1 ? caption : translated(caption);
}

Qt::ItemFlags CallHistoryModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isCallRow(index))
        flags |= Qt::ItemNeverHasChildren;
    return flags;
}

} // namespace kestrin
