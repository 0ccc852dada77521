#pragma once

#include <QString>
#include <QTimer>

#include <functional>

namespace kestrin {

// Lets a few log lines through per window and counts the ones it holds back. A window opens
// with the first line after the last one closed; when it closes, the count of the lines held
// back in it is written, so a flood costs a few lines and one count per window.
class LogBurst {
public:
    using LogLine = std::function<void(const QString& line)>;
    // The line that gives how many lines were held back.
    using HeldBackLine = std::function<QString(int count)>;

    LogBurst(int linesPerWindow, int windowMs, LogLine log, HeldBackLine heldBackLine);

    // Writes line unless the window's lines are used up.
    void log(const QString& line);
    // Closes the window now, writing its count (its owner goes).
    void close();

private:
    int m_linesPerWindow;
    LogLine m_log;
    HeldBackLine m_heldBackLine;
    QTimer m_window;
    int m_linesInWindow = 0;
    int m_heldBack = 0;
};

} // namespace kestrin
