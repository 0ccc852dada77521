/*
 * Builds the strip that edits a grid's grouping. The constructor lays out a disabled hint label
 * followed by a stretch. setLevels puts the level buttons in front of these. A drop carrying the
 * column mime type becomes groupRequested, and each level button emits removeRequested with its
 * own index. The owner is expected to call setLevels again after any change.
 */
#include "GroupPanel.h"

#include "common/LocVesk.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QToolButton>

namespace kestrin {

GroupPanel::GroupPanel(QWidget* parent)
    : QFrame(parent)
    , m_layout(new QHBoxLayout(this))
    , m_hint(new QLabel(QStringLiteral("Drop column header here to group by that column"), this))
{
    setObjectName(QStringLiteral("grpGroupBy"));
    setFrameShape(QFrame::StyledPanel);
    setAcceptDrops(true);
    m_hint->setObjectName(QStringLiteral("lblGroupBy"));
    m_hint->setEnabled(false);
    m_layout->setContentsMargins(4, 2, 4, 2);
    m_layout->addWidget(m_hint);
    m_layout->addStretch();
}

void GroupPanel::setLevels(const QStringList& captions)
{
    // Old buttons are deleted before new ones are made, so lambdas that captured earlier level
    // indexes go with them. insertWidget(level) keeps the new buttons in order, ahead of the hint
    // and the stretch.
    qDeleteAll(m_levels);
    m_levels.clear();
    const LocVesk* loc = installedLocVesk();
    for (int level = 0; level < captions.size(); ++level) {
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("btnGroupLevel%1").arg(level));
        button->setText(captions[level] + QStringLiteral("  \u2715"));
        // Captions come translated already: the window's translation passes them by.
        button->setProperty("tag", loc ? loc->sTagExclude() : QString());
        connect(button, &QToolButton::clicked, this, [this, level] { emit removeRequested(level); });
        m_layout->insertWidget(level, button);
        m_levels.append(button);
    }
    // The hint shows only while there are no levels. With two captions, for example, the layout
    // holds two buttons, the hidden hint and the stretch.
    m_hint->setVisible(captions.isEmpty());
}

void GroupPanel::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QLatin1String(ColumnMimeType)))
        event->acceptProposedAction();
}

void GroupPanel::dropEvent(QDropEvent* event)
{
    const QByteArray key = event->mimeData()->data(QLatin1String(ColumnMimeType));
    // A drop without the column format, or with an empty key, is left unaccepted and emits
    // nothing.
    if (key.isEmpty())
        return;
    event->acceptProposedAction();
    emit groupRequested(QString::fromUtf8(key));
}

} // namespace kestrin
