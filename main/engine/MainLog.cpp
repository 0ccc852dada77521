/*
 * Keeps the main window's log: each line is stamped, formatted, appended to a bounded list model,
 * announced through lineLogged and, in debug or log mode, written to the protocol file. A Hold
 * defers lines while it lives and enters them with their original times when the outermost Hold
 * ends. DoLogStr is the exception-free entry, and installAsErrorSink routes error reports here.
 */
#include "MainLog.h"

#include "common/Component.h"
#include "common/Log.h"
#include "common/Settings.h"

#include <QPointer>

#include <utility>

namespace kestrin {

int LogListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_lines.size());
}

QVariant LogListModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return m_lines.at(index.row());
}

void LogListModel::append(const QString& line)
{
    // Once the list holds more than MaxLinesBeforeAdd lines, the oldest goes before each add, so
    // it stays at MaxLinesBeforeAdd + 1.
    if (m_lines.size() > MaxLinesBeforeAdd) {
        beginRemoveRows({}, 0, 0);
        m_lines.removeFirst();
        endRemoveRows();
    }
    const int row = int(m_lines.size());
    beginInsertRows({}, row, row);
    m_lines.append(line);
    endInsertRows();
}

void LogListModel::clear()
{
    beginResetModel();
    m_lines.clear();
    endResetModel();
}

MainLog::MainLog(QObject* parent)
    : QObject(parent)
    , m_model(new LogListModel(this))
{
}

MainLog::Hold::Hold(MainLog& log)
    : m_log(log.m_holding ? nullptr : &log)
{
    if (m_log)
        m_log->m_holding = true;
}

MainLog::Hold::~Hold()
{
    if (m_log)
        m_log->endHold();
}

void MainLog::endHold()
{
    if (!m_holding)
        return;
    m_holding = false;
    // m_held is emptied and m_holding is already false, so lines logged during enter go straight
    // through.
    for (const auto& [when, text] : std::exchange(m_held, {}))
        enter(text, when);
}

void MainLog::LogStr(const QString& text)
{
    // Taken now, so held lines keep the time they were logged.
    const QDateTime now = currentDateTime();
    if (m_holding)
        m_held.append({now, text});
    else
        enter(text, now);
}

void MainLog::enter(const QString& text, const QDateTime& when)
{
    const QString line = mainLogLine(text, when);
    m_model->append(line);
    emit lineLogged(line);
    if (component().debugMode || component().logMode)
        appendProtocolLine(line); // a file that cannot be written leaves the list alone
}

void MainLog::DoLogStr(const QString& text) noexcept
{
    try {
        LogStr(text);
    } catch (...) {
    }
}

void MainLog::clear()
{
    m_model->clear();
}

void MainLog::setLogSwitch(bool on)
{
    SaveUserSetting(QString(), QStringLiteral("Log"), on ? QStringLiteral("1") : QStringLiteral("0"));
    component().logMode = on;
}

void MainLog::installAsErrorSink()
{
    // Outlives this log safely: once it is gone, reports go straight to protocol.log again.
    component().mainLogSink = [log = QPointer<MainLog>(this)](const QString& line) {
        if (log)
            log->DoLogStr(line);
        else
            LogToProtocolFile(line);
    };
}

} // namespace kestrin
