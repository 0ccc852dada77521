/*
 * Shows the main log's model in a read-only, single-selection list that follows the newest line.
 * It also clears the log, toggles its switch and shows a double-clicked line whole in a message
 * box. Lines that arrive while the page is hidden only move the current index quietly. showEvent
 * then repaints and scrolls once.
 */
#include "LogPage.h"

#include "common/Component.h"
#include "common/MessageBox.h"
#include "main/engine/MainLog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace kestrin {

LogPage::LogPage(MainLog& log, QWidget* parent)
    : QWidget(parent)
    , m_lstLog(new QListView(this))
    , m_btnClearLog(new QPushButton(QStringLiteral("&Clear"), this))
    , m_cbTapiLog(new QCheckBox(this))
    , m_lblLogTapiEvents(new QLabel(QStringLiteral("Write logfile"), this))
{
    m_lstLog->setObjectName(QStringLiteral("lstLog"));
    m_btnClearLog->setObjectName(QStringLiteral("btnClearLog"));
    m_cbTapiLog->setObjectName(QStringLiteral("cbTapiLog"));
    m_lblLogTapiEvents->setObjectName(QStringLiteral("lblLogTapiEvents"));

    m_lstLog->setToolTip(QStringLiteral("a log of messages to see what happens"));
    m_lstLog->setModel(log.model());
    m_lstLog->setUniformItemSizes(true);
    m_lstLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lstLog->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lblLogTapiEvents->setTextFormat(Qt::PlainText);
    m_lblLogTapiEvents->setBuddy(m_cbTapiLog);
    // The box starts from component().logMode. Clicks go to MainLog::setLogSwitch, and nothing
    // here sets the box from the log afterwards.
    m_cbTapiLog->setChecked(component().logMode);

    auto* switchRow = new QHBoxLayout;
    switchRow->addWidget(m_cbTapiLog);
    switchRow->addWidget(m_lblLogTapiEvents, 1);
    switchRow->addWidget(m_btnClearLog);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_lstLog, 1);
    layout->addLayout(switchRow);

    // Every insertion, wherever it lands in the model, makes the last row current, not the
    // inserted row.
    connect(log.model(), &QAbstractItemModel::rowsInserted, this, &LogPage::selectNewestLine);
    connect(m_lstLog, &QAbstractItemView::doubleClicked, this, &LogPage::showSelectedLine);
    connect(m_btnClearLog, &QPushButton::clicked, &log, &MainLog::clear);
    connect(m_cbTapiLog, &QCheckBox::clicked, &log, &MainLog::setLogSwitch);
}

void LogPage::selectNewestLine()
{
    const QModelIndex newest = m_lstLog->model()->index(m_lstLog->model()->rowCount() - 1, 0);
    if (!isVisible()) {
        // A hidden view would lay out every line again for each new one: only the selection
        // moves now, the view catches up when the page is shown.
        const QSignalBlocker quiet(m_lstLog->selectionModel());
        m_lstLog->selectionModel()->setCurrentIndex(newest, QItemSelectionModel::ClearAndSelect);
        m_scrollOnShow = true;
        return;
    }
    m_lstLog->setCurrentIndex(newest);
    m_lstLog->scrollTo(newest);
}

void LogPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_scrollOnShow)
        return;
    // Cleared first, so a later show with no new lines does not scroll again.
    m_scrollOnShow = false;
    m_lstLog->viewport()->update();
    m_lstLog->scrollTo(m_lstLog->currentIndex());
}

void LogPage::showSelectedLine()
{
    // Reads the selection rather than the clicked index. When nothing is selected, no box appears.
    const QModelIndexList selected = m_lstLog->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    MsgBox(selected.first().data().toString(), vbOKOnly, component().title);
}

} // namespace kestrin
