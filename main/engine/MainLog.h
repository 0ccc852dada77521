#pragma once

#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>

namespace kestrin {

// The lines of the main log, oldest first. It drops its oldest line when it holds more than
// MaxLinesBeforeAdd lines before a new one is added.
class LogListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int MaxLinesBeforeAdd = 32000;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QStringList& lines() const { return m_lines; }
    void append(const QString& line);
    void clear();

private:
    QStringList m_lines;
};

// The main program's running log: each line is dated, kept in the list model, announced
// through lineLogged and, while Debug or Log is on, appended to protocol.log.
class MainLog : public QObject {
    Q_OBJECT
public:
    explicit MainLog(QObject* parent = nullptr);

    LogListModel* model() const { return m_model; }

    // Lines logged while a hold lasts are dated at once and entered, in order, when it ends:
    // the handling of a ring gives the call to its clients before it fills the log.
    class Hold {
    public:
        explicit Hold(MainLog& log);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        QPointer<MainLog> m_log; // null when another hold already holds the lines
    };
    // Ends the hold now; lines logged later are entered at once.
    void endHold();

    void LogStr(const QString& text);
    // LogStr for callers that cannot handle its failures (plug-ins, the error report).
    void DoLogStr(const QString& text) noexcept;
    void clear();
    // The log page's check box: stores user value Log and switches file logging at once.
    void setLogSwitch(bool on);
    // Makes the error report log through this log from now on.
    void installAsErrorSink();

signals:
    void lineLogged(const QString& line);

private:
    void enter(const QString& text, const QDateTime& when);

    LogListModel* m_model;
    bool m_holding = false;
    QList<std::pair<QDateTime, QString>> m_held;
};

} // namespace kestrin
