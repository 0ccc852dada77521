#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <vector>

namespace kestrin {

// How one edge value of a control follows a change of the window's client size.
enum MoveMode : int {
    MoveKeep = 0,   // unchanged
    MoveFollow = 1, // value at registration + change
    MoveScale = 2,  // value at registration × ratio
    MoveHalf = 3,   // value at registration + half the change
};

// A control and its values and modes at registration.
struct Form_Control {
    QPointer<QWidget> Control;
    QRect registered; // Left, Top, Width, Height in pixels, relative to the control's parent
    qreal FontSize = -1; // point size; -1 when the font has none
    int MoveLeft = MoveKeep;
    int MoveTop = MoveKeep;
    int MoveWidth = MoveKeep;
    int MoveHeight = MoveKeep;
    bool MoveFontSize = false;
};

// Keeps the controls of a resizable window in place when it is resized, per control and edge,
// always computed from the values at registration. The controls must not sit in a Qt layout.
class Form_ControlPos : public QObject {
    Q_OBJECT
public:
    explicit Form_ControlPos(QObject* parent = nullptr);

    // Binds to the window: remembers its client size and state, starts an empty control list.
    void Init(QWidget* window);
    // Registers a control at its current place with a MoveMode per edge.
    void Add(QWidget* control, int moveLeft, int moveTop, int moveWidth, int moveHeight, bool moveFontSize);
    // Scales all four edges and the font.
    void AddProportional(QWidget* control);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut();

    QPointer<QWidget> m_window;
    int m_ScaleWidth = 0;
    int m_ScaleHeight = 0;
    Qt::WindowStates m_lastState;
    std::vector<Form_Control> m_controls;
};

} // namespace kestrin
