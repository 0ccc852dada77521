#pragma once

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

namespace kestrin {

// The transparencies (percent) a fade applies, from the current one towards the target in
// steps, the target last: fadeSteps(100, 20, 10) is 100, 90, ... 30, 20 and fadeSteps(20, 100, 10)
// is 20, 30, ... 90, 100. A fade to where it stands, or without a step, is the target alone.
QList<int> fadeSteps(int from, int to, int step);

// Fades one window's transparency on a timer of its own: every window fades on its own,
// whatever the others do. Values reach the window through the sink.
class WindowFader : public QObject {
    Q_OBJECT
public:
    static constexpr int StepPercent = 10;
    using Sink = std::function<void(int percent)>;

    explicit WindowFader(Sink sink, QObject* parent = nullptr);

    // The transparency applied last (0 before any).
    int transparency() const { return m_transparency; }
    // Applies a transparency at once; a running fade stops without finishing.
    void apply(int percent);
    // Fades from the current transparency to the target, the first step at once and then one
    // every intervalMs; done runs after the target was applied. A fade started meanwhile takes
    // over from wherever this one stands, and this one's done never runs.
    void fadeTo(int target, int intervalMs, std::function<void()> done = {});
    bool isFading() const { return !m_pending.isEmpty(); }
    // The next step of the running fade: the timer's tick, which tests give by hand.
    void step();

private:
    Sink m_sink;
    QTimer m_timer;
    QList<int> m_pending;
    std::function<void()> m_done;
    int m_transparency = 0;
};

} // namespace kestrin
