/*
 * Turns a fade into a list of transparency steps and plays them one per timer tick through the
 * sink, running the done callback after the last step.
 */
#include "WindowFader.h"

namespace kestrin {

QList<int> fadeSteps(int from, int to, int step)
{
    QList<int> steps;
    if (step > 0) {
        // Only one loop runs: 100 to 20 by 10 gives 100, 90, ... 30, and 25 to 100 gives 25, 35,
        // ... 95; the target is then added.
        for (int value = from; value > to; value -= step)
            steps.append(value);
        for (int value = from; value < to; value += step)
            steps.append(value);
    }
    steps.append(to);
    return steps;
}

WindowFader::WindowFader(Sink sink, QObject* parent)
    : QObject(parent)
    , m_sink(std::move(sink))
{
    connect(&m_timer, &QTimer::timeout, this, &WindowFader::step);
}

void WindowFader::apply(int percent)
{
    m_timer.stop();
    m_pending.clear();
    m_done = {};
    m_transparency = percent;
    m_sink(percent);
}

void WindowFader::fadeTo(int target, int intervalMs, std::function<void()> done)
{
    m_pending = fadeSteps(m_transparency, target, StepPercent);
    m_done = std::move(done);
    m_timer.setInterval(intervalMs);
    m_timer.start();
    // The first step is the current transparency itself, applied at once.
    step();
}

void WindowFader::step()
{
    if (m_pending.isEmpty())
        return;
    m_transparency = m_pending.takeFirst();
    m_sink(m_transparency);
    if (!m_pending.isEmpty())
        return;
    m_timer.stop();
    // The callback may start the next fade or end the window: it runs last.
    const std::function<void()> done = std::exchange(m_done, {});
    if (done)
        done();
}

} // namespace kestrin
