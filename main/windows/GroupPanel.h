#pragma once

#include <QFrame>
#include <QList>
#include <QStringList>

class QHBoxLayout;
class QLabel;
class QToolButton;

namespace kestrin {

// The strip above a grouping grid: a hint while nothing is grouped, else one button per
// grouping level (outermost first) that removes its level. Column headers dropped on it ask
// for a new level.
class GroupPanel : public QFrame {
    Q_OBJECT
public:
    // What a dragged column header carries: its column key.
    static constexpr auto ColumnMimeType = "application/x-kestrin-column-key";

    explicit GroupPanel(QWidget* parent = nullptr);

    // The captions of the grouping levels, outermost first.
    void setLevels(const QStringList& captions);
    QList<QToolButton*> levelButtons() const { return m_levels; }

signals:
    void groupRequested(const QString& columnKey);
    void removeRequested(int level);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QHBoxLayout* m_layout;
    QLabel* m_hint;
    QList<QToolButton*> m_levels;
};

} // namespace kestrin
