/*
 * Lists the stored calls through a CallHistoryModel shown in a CallHistoryGrid, filtered by the
 * text box and its three switches. Typing does not read the list at once: txtFilter_Change starts
 * a single-shot pause timer whose timeout runs RefreshGrid, while a switch click reads at once. An
 * empty box shows a grey placeholder text that the event filter swaps in and out, and
 * filterIsPlaceholder keeps that text from ever being applied as a search. Calls saved elsewhere
 * reach the model only while the window is visible. A double click or the details button emits
 * callDetailsRequested, and the Delete key or button deletes after a question. Closing saves the
 * layout, placement and filter settings.
 */
#include "frmCallHistory.h"

#include "ui_frmCallHistory.h"

#include "CallHistoryGrid.h"
#include "CallHistoryModel.h"
#include "CallHistoryView.h"
#include "GridLayout.h"

#include "main/engine/CCall.h"
#include "main/engine/MainLog.h"

#include "common/Component.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/SilenceableMessages.h"
#include "common/gui/Form_ControlPos.h"
#include "common/gui/TranslateForm.h"
#include "common/gui/WindowFunctions.h"
#include "common/gui/WindowPlacement.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QStyle>

namespace kestrin {

namespace {

// Settings section that holds the filter switches, the filter text and the window placement.
const QString Section = QStringLiteral("CallHistWin");
// The placeholder's text colour; on a language change the event filter recognises the placeholder
// by this colour alone.
const QColor PlaceholderColor(0x90, 0x90, 0x90);
// The code grdCalls_KeyDown accepts; the Delete button and a Delete press in the list both pass
// it, so both go through the same call-row check and question.
constexpr int DeleteKeyCode = 46;

// Stored form of a switch, which Form_Load reads back through userFlag.
QString flagText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

// Every connection is made before Form_Load. The placeholder it sets fires textChanged, but
// m_loaded is still false, so txtFilter_Change only sets the switches' visibility and reads
// nothing. The model is parented to the window.
frmCallHistory::frmCallHistory(DatabaseConnection& calls, CallHistorySignal& history, MainLog& log, QWidget* owner)
    : QMainWindow(owner, Qt::Window)
    , m_ui(std::make_unique<Ui::frmCallHistory>())
    , m_log(log)
    , m_model(new CallHistoryModel(calls, this))
{
    // The window is deleted after it closes; closeEvent saves its settings first.
    setAttribute(Qt::WA_DeleteOnClose);
    m_ui->setupUi(this);
    m_ui->btnDeleteSelected->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_ui->btnCallDetails->setIcon(style()->standardIcon(QStyle::SP_FileDialogInfoView));
    CallHistoryGrid* grid = m_ui->grdCalls;

    m_filterPause.setSingleShot(true);
    m_filterPause.setInterval(FilterPauseMs);
    connect(&m_filterPause, &QTimer::timeout, this, &frmCallHistory::RefreshGrid);
    connect(m_ui->txtFilter, &QLineEdit::textChanged, this, &frmCallHistory::txtFilter_Change);
    for (QCheckBox* filterSwitch : {m_ui->cbFilterNumber, m_ui->cbFilterNames, m_ui->cbFilterExtrainfo})
        connect(filterSwitch, &QCheckBox::clicked, this, &frmCallHistory::cbFilter_Click);
    // Routed through grdCalls_KeyDown so that the button gets the same call-row check and
    // confirmation as the key.
    connect(m_ui->btnDeleteSelected, &QToolButton::clicked, this, [this] { grdCalls_KeyDown(DeleteKeyCode); });
    connect(m_ui->btnCallDetails, &QToolButton::clicked, this, &frmCallHistory::grdCalls_DblClick);
    connect(m_ui->mnuClearHist, &QAction::triggered, this, &frmCallHistory::mnuClearHist_Click);
    connect(m_ui->mnuCloseWin, &QAction::triggered, this, &QWidget::close);
    connect(grid, &CallHistoryGrid::groupingChanged, this, &frmCallHistory::groupingChanged);
    connect(grid, &CallHistoryGrid::readFailed, this, &frmCallHistory::logRefreshError);
    connect(grid->view(), &QAbstractItemView::doubleClicked, this, &frmCallHistory::grdCalls_DblClick);
    connect(&history, &CallHistorySignal::historyChanged, this, &frmCallHistory::callSaved);
    // The box is watched for the placeholder swap, and the view for the Delete key.
    m_ui->txtFilter->installEventFilter(this);
    grid->view()->installEventFilter(this);

    Form_Load();
}

frmCallHistory::~frmCallHistory() = default;

CallHistoryGrid* frmCallHistory::grid() const
{
    return m_ui->grdCalls;
}

void frmCallHistory::Form_Load()
{
    // m_loaded is set only as the last step, so if an earlier step throws, later typing and switch
    // clicks never read the list.
    trapErrors(QString(), [this] {
        TranslateForm(*this);
        SetTahomaFont(this);
        // In its font, so that its default widths fit the texts.
        m_ui->grdCalls->setModel(m_model);
        // The layout's grouping and sort apply when the list is first read.
        LoadGridLayout(*m_ui->grdCalls, QString());
        // Each switch defaults to on when nothing is stored.
        showPlaceholder();
        m_ui->cbFilterNumber->setChecked(userFlag(Section, QStringLiteral("FilterNumbers"), true));
        m_ui->cbFilterNames->setChecked(userFlag(Section, QStringLiteral("FilterNames"), true));
        m_ui->cbFilterExtrainfo->setChecked(userFlag(Section, QStringLiteral("FilterExtra"), true));
        // Called directly so that the switches are hidden while the placeholder shows, even if
        // setText fired no textChanged.
        txtFilter_Change();
        m_loaded = true;
    });
}

// On the first show this sizes and places the window. When it is already shown, it saves the grid
// layout so that the reread cannot lose it.
void frmCallHistory::ShowCallHistory()
{
    trapErrors(QString(), [this] {
        CallHistoryGrid* grid = m_ui->grdCalls;
        const bool shown = isVisible();
        if (!shown) {
            // The grid with the margin it has on the left all around it.
            const QRect area = grid->geometry();
            // The grid's left margin is repeated on the right and bottom. For example, a grid at
            // left 8 with width 600 has right() 607, so the width is 607+1+8 = 616. The height is
            // the menu bar plus the grid's bottom edge plus the same 8.
            resize(area.right() + 1 + area.left(), menuBar()->sizeHint().height() + area.bottom() + 1 + area.left());
            // Replaces any earlier control-position helper, so each hidden-to-shown pass builds a
            // new one.
            delete m_objControlPos;
            m_objControlPos = new Form_ControlPos(this);
            m_objControlPos->Init(this);
            m_objControlPos->Add(grid, MoveKeep, MoveKeep, MoveFollow, MoveFollow, false);
            for (QWidget* control : std::initializer_list<QWidget*>{m_ui->Label1, m_ui->txtFilter, m_ui->cbFilterNumber,
                                                                    m_ui->cbFilterNames, m_ui->cbFilterExtrainfo})
                m_objControlPos->Add(control, MoveFollow, MoveKeep, MoveKeep, MoveKeep, false);
            RestoreWindowPos(this, Section, true);
        } else {
            SaveGridLayout(*grid, QString());
        }
        RefreshGrid();
        // Loaded after the read so that grouping and sort are put back on the newly read rows.
        LoadGridLayout(*grid, QString());
        if (!shown)
            show();
        else if (isMinimized())
            showNormal();
    });
}

void frmCallHistory::RefreshGrid()
{
    // Stops a pending pause, so a typed change is not read a second time when the timer fires.
    m_filterPause.stop();
    // A text with every switch off would search nothing, so the names switch is turned on; for
    // example, "smith" with all three off searches names.
    if (!m_ui->txtFilter->text().isEmpty() && !m_ui->cbFilterNumber->isChecked() && !m_ui->cbFilterNames->isChecked()
        && !m_ui->cbFilterExtrainfo->isChecked())
        m_ui->cbFilterNames->setChecked(true);
    CallHistoryFilter filter;
    // The placeholder is applied as no filter at all.
    filter.text = filterIsPlaceholder() ? QString() : m_ui->txtFilter->text();
    filter.numbers = m_ui->cbFilterNumber->isChecked();
    filter.names = m_ui->cbFilterNames->isChecked();
    filter.extra = m_ui->cbFilterExtrainfo->isChecked();
    // Kept so that txtFilter_Change can tell whether the box now differs from what the list shows.
    m_appliedFilterText = filter.text;
    m_ui->grdCalls->setFilter(filter);
    m_ui->grdCalls->refresh();
}

void frmCallHistory::logRefreshError(const QString& description)
{
    m_log.LogStr(QStringLiteral("Error in CallHistory.RefreshGrid(): ") + description);
}

QString frmCallHistory::placeholderText() const
{
    return translated(QStringLiteral("Enter search text..."));
}

bool frmCallHistory::filterIsPlaceholder() const
{
    const QString text = m_ui->txtFilter->text();
    return text.isEmpty() || text == placeholderText();
}

void frmCallHistory::showPlaceholder()
{
    QPalette palette = m_ui->txtFilter->palette();
    palette.setColor(QPalette::Text, PlaceholderColor);
    m_ui->txtFilter->setPalette(palette);
    m_ui->txtFilter->setText(placeholderText());
}

void frmCallHistory::txtFilter_Change()
{
    // The switches only show while a real search text is present.
    const bool filtering = !filterIsPlaceholder();
    for (QCheckBox* filterSwitch : {m_ui->cbFilterNumber, m_ui->cbFilterNames, m_ui->cbFilterExtrainfo})
        filterSwitch->setVisible(filtering);
    if (!m_loaded)
        return;
    // One read per pause in typing, and none when the list would stay as it is.
    if ((filtering ? m_ui->txtFilter->text() : QString()) != m_appliedFilterText)
        m_filterPause.start();
    else
        m_filterPause.stop();
}

void frmCallHistory::cbFilter_Click()
{
    if (m_loaded)
        RefreshGrid();
}

bool frmCallHistory::eventFilter(QObject* watched, QEvent* event)
{
    QLineEdit* filterBox = m_ui->txtFilter;
    if (watched == filterBox) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Focus clears the placeholder and restores the default palette, so typed text is not
            // grey.
            if (filterBox->text() == placeholderText()) {
                filterBox->setPalette(QPalette());
                filterBox->clear();
            }
            break;
        case QEvent::KeyRelease:
            // Once the box is emptied, the placeholder returns and focus moves to the list.
            // Otherwise the next key would be appended to the grey text; the next FocusIn clears
            // it again.
            if (filterBox->text().isEmpty()) {
                showPlaceholder();
                m_ui->grdCalls->view()->setFocus();
            }
            break;
        case QEvent::FocusOut:
            // A box holding only blanks also returns to the placeholder, which then applies as no
            // filter.
            if (filterBox->text().trimmed().isEmpty())
                showPlaceholder();
            break;
        case QEvent::LanguageChange:
            // A placeholder left in the old language would be taken for a search text.
            if (filterBox->palette().color(QPalette::Text) == PlaceholderColor)
                showPlaceholder();
            break;
        default:
            break;
        }
    } else if (watched == m_ui->grdCalls->view() && event->type() == QEvent::KeyPress
               && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        grdCalls_KeyDown(DeleteKeyCode);
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void frmCallHistory::callSaved(qint32 DBCallID)
{
    // A hidden list is read anew when it is shown.
    if (!isVisible())
        return;
    try {
        // Errors from the model go to the log, as read errors do, rather than to the user.
        m_model->callSaved(DBCallID);
    } catch (const Error& e) {
        logRefreshError(e.info().description);
    }
}

void frmCallHistory::grdCalls_DblClick()
{
    // The current index is the row with focus, not the whole selection.
    const QModelIndex current = m_ui->grdCalls->view()->currentIndex();
    // Any call row opens, also the only one of the list; errors opening it are ignored.
    try {
        if (m_model->isCallRow(current))
            ShowCall(m_model->callId(current));
    } catch (...) {
    }
}

void frmCallHistory::ShowCall(qint32 CallID)
{
    // Non-positive ids are never passed on.
    if (CallID > 0)
        emit callDetailsRequested(CallID);
}

void frmCallHistory::grdCalls_KeyDown(int KeyCode)
{
    CallHistoryView* view = m_ui->grdCalls->view();
    // Nothing happens unless the focused row is a call row, even when other rows are selected.
    if (KeyCode != DeleteKeyCode || !m_model->isCallRow(view->currentIndex()))
        return;
    if (!AskSilenceable(QStringLiteral("DontAskDeleteCallsFromHist"),
                        translated(QStringLiteral("Are you sure to DELETE the selected call(s)?")), true, false))
        return;
    // Exactly the marked calls go, whatever arrived since they were marked.
    trapErrors(QString(), [&] { m_model->deleteCalls(view->selectionModel()->selection()); });
}

void frmCallHistory::mnuClearHist_Click()
{
    if (!AskSilenceable(QStringLiteral("DontAskClearHist"),
                        translated(QStringLiteral("Do you really want to clear the list of calls?")), true, false))
        return;
    // The wait cursor stays up only for the delete and is then popped; Qt stacks override cursors,
    // so each set needs one restore.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    trapErrors(QString(), [this] { m_model->deleteAllCalls(); });
    QGuiApplication::restoreOverrideCursor();
}

void frmCallHistory::groupingChanged()
{
    // Same save, read, load order as ShowCallHistory, so that the new grouping applies to a fresh
    // read without losing widths or sort.
    SaveGridLayout(*m_ui->grdCalls, QString());
    RefreshGrid();
    LoadGridLayout(*m_ui->grdCalls, QString());
}

// Also called by call-details windows before an edit is written back. The placeholder is stored as
// an empty filter text.
void frmCallHistory::saveLayoutAndFilter()
{
    trapErrors(QString(), [this] {
        SaveGridLayout(*m_ui->grdCalls, QString());
        SaveWindowPos(this, Section);
        SaveUserSetting(Section, QStringLiteral("Filter"), filterIsPlaceholder() ? QString() : m_ui->txtFilter->text());
        SaveUserSetting(Section, QStringLiteral("FilterNumbers"), flagText(m_ui->cbFilterNumber->isChecked()));
        SaveUserSetting(Section, QStringLiteral("FilterNames"), flagText(m_ui->cbFilterNames->isChecked()));
        SaveUserSetting(Section, QStringLiteral("FilterExtra"), flagText(m_ui->cbFilterExtrainfo->isChecked()));
    });
}

void frmCallHistory::closeEvent(QCloseEvent* event)
{
    saveLayoutAndFilter();
    QMainWindow::closeEvent(event);
}

} // namespace kestrin
