#pragma once

#include "CallHistoryQueries.h"

#include <QAbstractItemModel>
#include <QItemSelection>

#include <list>
#include <memory>
#include <vector>

namespace kestrin {

class DatabaseConnection;

// The stored calls as the history list shows them: call rows, below one level of group headers
// per grouping column when grouped. Only what is shown is read: counts first (one GROUP BY for
// every header), call rows in pages as the view asks for them, a bounded number of pages kept.
// A saved call is read alone and put in place. Reads and writes throw Error; data() never does
// (it reports through readFailed and shows nothing).
class CallHistoryModel : public QAbstractItemModel {
    Q_OBJECT
public:
    static constexpr int PageSize = 200;
    static constexpr int CachedPages = 10;

    enum Role : int {
        CallIdRole = Qt::UserRole + 1, // a call row's CallID
        GroupValueRole,                // a header's value in its stored form
    };

    explicit CallHistoryModel(DatabaseConnection& calls, QObject* parent = nullptr);
    ~CallHistoryModel() override;

    const CallListShape& shape() const { return m_queries.shape(); }
    // Reads the list anew in a shape; on failure the list keeps its rows and shape.
    void reload(const CallListShape& shape);
    void reload() { reload(shape()); }

    // Puts the call's stored row in place: inserted, updated, moved or removed, with its group
    // headers created or dropped. What cannot be placed so reloads the list.
    void callSaved(qint32 DBCallID);

    bool isCallRow(const QModelIndex& index) const;
    bool isHeaderRow(const QModelIndex& index) const;
    // The CallID of a call row (0 for anything else).
    qint32 callId(const QModelIndex& index) const;
    // The calls of the selection's call rows; header rows are skipped.
    QList<qint32> callIds(const QItemSelection& selection);
    // The rows that show these calls now (column 0); calls not listed are left out.
    QModelIndexList indexesOfCalls(const QList<qint32>& ids);
    // Deletes the selection's calls in one transaction and removes their rows; returns how many.
    int deleteCalls(const QItemSelection& selection);
    // Deletes every stored call.
    void deleteAllCalls();
    QSqlRecord callRecord(qint32 callId) { return m_queries.callRecord(callId); }

    const CallHistoryQueryCounts& queryCounts() const { return m_queries.counts(); }

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& index) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A page of calls could not be read.
    void readFailed(const QString& description) const;

private:
    struct Node;
    struct Page;
    struct CachedRow {
        Node* node = nullptr;
        int row = -1;
    };

    Node* parentNodeOf(const QModelIndex& index) const;
    Node* headerNodeOf(const QModelIndex& index) const;
    Node* nodeOfParent(const QModelIndex& parent) const;
    QModelIndex indexOfNode(Node* node) const;
    GroupPath pathOf(const Node* node) const;
    Node* findNode(const GroupPath& path) const;
    // The innermost group of path, its missing headers inserted; null when one has no place.
    Node* ensureNode(const GroupPath& path);
    std::unique_ptr<Node> buildTree(const CallListShape& shape);
    const CallHistoryRow* rowAt(Node* node, int row) const;
    CachedRow findCached(qint32 callId) const;
    bool isCached(const Node* node, int row) const;
    void dropPages(const Node* node) const;
    void updateCached(const CallHistoryRow& call);
    // Counts a change of node's calls in the headers above it; every header on the way shows it.
    void countAbove(Node* node, int delta);
    void removeEmptyHeaders(Node* node);
    void insertCall(Node* node, int row, const CallHistoryRow& call);
    void removeCalls(Node* node, int first, int last);
    QList<qint32> idsOfRows(Node* node, int first, int last);
    QVariant callData(const CallHistoryRow& call, int column, int role) const;
    QVariant headerRowData(const Node* node, int role) const;

    mutable CallHistoryQueries m_queries;
    std::unique_ptr<Node> m_root;
    mutable std::list<Page> m_pages; // most recently used first
    qint32 m_newestCallId = 0;       // the largest CallID stored when the list was read or since
};

} // namespace kestrin
