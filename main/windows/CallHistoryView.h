#pragma once

#include <QPoint>
#include <QPointer>
#include <QTreeView>

namespace kestrin {

class CTooltip;
class CallHistoryModel;

// The tree of the call history: group headers fill their row and open as they come; the header
// offers "Group by this column" and its sections can be dragged onto the group panel; resting
// on a call shows its balloon.
class CallHistoryView : public QTreeView {
    Q_OBJECT
public:
    explicit CallHistoryView(QWidget* parent = nullptr);

    void setHistoryModel(CallHistoryModel* model);

    // The balloon of the call row under the mouse (built on first use).
    CTooltip* balloon() const { return m_balloon; }
    // Prepares the balloon of the row: a call's details, none for anything else.
    void prepareBalloon(const QModelIndex& index);

signals:
    void groupByColumnRequested(int column);
    void sortRequested(int column);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    // New group headers show their rows, and so do the headers below them.
    void openHeaders(const QModelIndex& parent, int first, int last);
    void showHeaderMenu(const QPoint& position);

    QPointer<CallHistoryModel> m_model;
    CTooltip* m_balloon = nullptr;
    qint32 m_balloonCall = 0;
    QPoint m_pressPosition;
    int m_pressedSection = -1;
};

} // namespace kestrin
