/*
 * Moves and resizes registered widgets whenever the bound window is resized or changes its state.
 * Init records the window's size and state as the reference and installs the event filter; Add
 * records a widget's geometry and point size; layOut then computes every edge with moved() from
 * those recorded values and the window's current size, so rounding never builds up over repeated
 * resizes. Init clears the list, so it has to come before the Add calls.
 */
#include "Form_ControlPos.h"

#include <QEvent>

#include <cmath>

namespace kestrin {

namespace {

constexpr Qt::WindowStates sizeStates = Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen;

// Halves and scaled values round to the nearest whole number, halves to the even one.
int roundEven(double value)
{
    // In the default rounding mode nearbyint rounds halves to even: 52.5 gives 52, 53.5 gives 54.
    return int(std::nearbyint(value));
}

// How one client dimension changed since binding.
struct Change {
    int now = 0;
    int atBinding = 0;

    int delta() const { return now - atBinding; }
    // A change of 7 gives 3.5, rounded to 4; a change of -3 gives -1.5, rounded to -2.
    int half() const { return roundEven(delta() / 2.0); }
    // With either size 0 the ratio is undefined, so scaled() keeps the value and ratio() is 1.
    bool scalable() const { return atBinding > 0 && now > 0; }
    // Multiplied before dividing, so 50 × 315 / 300 is exactly 52.5.
    int scaled(int value) const { return scalable() ? roundEven(double(value) * now / atBinding) : value; }
    double ratio() const { return scalable() ? double(now) / atBinding : 1.0; }
};

// An unknown mode keeps the registered value.
int moved(int registered, int mode, const Change& change)
{
    switch (mode) {
    case MoveFollow:
        return registered + change.delta();
    case MoveScale:
        return change.scaled(registered);
    case MoveHalf:
        return registered + change.half();
    default:
        return registered;
    }
}

void placeControl(const Form_Control& item, const Change& x, const Change& y)
{
    if (!item.Control)
        return;
    const QRect& at = item.registered;
    // Widths and heights stop at 0: a following width of 100 gives -50 when the window shrinks by
    // 150, and the control gets 0.
    item.Control->setGeometry(moved(at.x(), item.MoveLeft, x), moved(at.y(), item.MoveTop, y),
                              std::max(0, moved(at.width(), item.MoveWidth, x)),
                              std::max(0, moved(at.height(), item.MoveHeight, y)));
    // The font follows the height ratio only, and only when the height moves and the font had a
    // point size: 9 points with the window going from 300 to 450 high becomes 13.5 points.
    if (item.MoveFontSize && item.MoveHeight != MoveKeep && item.FontSize > 0 && y.scalable()) {
        QFont font = item.Control->font();
        font.setPointSizeF(item.FontSize * y.ratio());
        item.Control->setFont(font);
    }
}

} // namespace

Form_ControlPos::Form_ControlPos(QObject* parent)
    : QObject(parent)
{
}

void Form_ControlPos::Init(QWidget* window)
{
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    m_controls.clear();
    if (!window)
        return;
    m_ScaleWidth = window->width();
    m_ScaleHeight = window->height();
    // Only the minimized, maximized and full-screen bits are compared; other state bits such as
    // active do not count.
    m_lastState = window->windowState() & sizeStates;
    window->installEventFilter(this);
}

void Form_ControlPos::Add(QWidget* control, int moveLeft, int moveTop, int moveWidth, int moveHeight, bool moveFontSize)
{
    if (!control)
        return;
    Form_Control item;
    item.Control = control;
    item.registered = control->geometry();
    item.FontSize = control->font().pointSizeF();
    item.MoveLeft = moveLeft;
    item.MoveTop = moveTop;
    item.MoveWidth = moveWidth;
    item.MoveHeight = moveHeight;
    item.MoveFontSize = moveFontSize;
    m_controls.push_back(item);
}

void Form_ControlPos::AddProportional(QWidget* control)
{
    Add(control, MoveScale, MoveScale, MoveScale, MoveScale, true);
}

bool Form_ControlPos::eventFilter(QObject* watched, QEvent* event)
{
    // The event is passed on after the layout, so the window still handles it.
    if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::WindowStateChange))
        layOut();
    return QObject::eventFilter(watched, event);
}

void Form_ControlPos::layOut()
{
    for (;;) {
        const Change x{m_window->width(), m_ScaleWidth};
        const Change y{m_window->height(), m_ScaleHeight};
        for (const Form_Control& item : m_controls)
            placeControl(item, x, y);
        // After a change into another state one pass is enough; a change back to the normal state
        // runs a second pass, which then finds the state unchanged and returns.
        const Qt::WindowStates state = m_window->windowState() & sizeStates;
        if (state == m_lastState)
            return;
        m_lastState = state;
        // Back in the normal state: lay out once more with the final size.
        if (state != Qt::WindowNoState)
            return;
    }
}

} // namespace kestrin
