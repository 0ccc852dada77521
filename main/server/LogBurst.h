#pragma once

#include <QtGlobal>

namespace kestrin {

// Lets a few log lines through per interval and counts the ones it holds back, so a flood
// costs a few lines per interval and the next line says how many were left out.
class LogBurst {
public:
    LogBurst(int linesPerInterval, qint64 intervalMs);

    // Whether a line may be logged at now (monotonic ms).
    bool admit(qint64 now);
    // How many lines were held back before the one just admitted; counts from zero again.
    int takeHeldBack();

private:
    int m_linesPerInterval;
    qint64 m_intervalMs;
    qint64 m_intervalStart = 0;
    int m_linesInInterval = 0;
    int m_heldBack = 0;
    bool m_started = false;
};

} // namespace kestrin
