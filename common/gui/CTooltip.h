#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QTimer>

namespace kestrin {

class TooltipWindow;

// A tip bound to one control: after DelayTime over the control it shows for VisibleTime, with a
// bold title, an icon, colours and a rounded frame for Style 1. Title and text are plain text:
// they often hold caller names and numbers. "{\r}", "{\n}" and CR break the text's lines.
// Style, Centered, VisibleTime and DelayTime take effect at the next Create; text, colours and a
// title with icon update a live tip.
class CTooltip : public QObject {
    Q_OBJECT
public:
    enum TipIcon : int { IconNone = 0, IconInfo = 1, IconWarning = 2, IconError = 3 };

    explicit CTooltip(QObject* parent = nullptr);
    ~CTooltip() override;

    int Style() const { return m_style; }
    void setStyle(int style) { m_style = style; }
    bool Centered() const { return m_centered; }
    void setCentered(bool centered) { m_centered = centered; }
    // Creates the tip for the control, replacing an earlier one.
    void Create(QWidget* parentWindow);
    int Icon() const { return m_icon; }
    void setIcon(int icon);
    // Colours are 0x00BBGGRR numbers; 0 is the palette's colour.
    quint32 ForeColor() const { return m_foreColor; }
    void setForeColor(quint32 color);
    QString Title() const { return m_title; }
    void setTitle(const QString& title);
    quint32 BackColor() const { return m_backColor; }
    void setBackColor(quint32 color);
    QString TipText() const { return m_tipText; }
    void setTipText(const QString& text);
    void Destroy();
    int VisibleTime() const { return m_visibleTime; }
    void setVisibleTime(int milliseconds) { m_visibleTime = milliseconds; }
    int DelayTime() const { return m_delayTime; }
    void setDelayTime(int milliseconds) { m_delayTime = milliseconds; }

    // The tip's window while one is created (shown only while the tip is up).
    QWidget* tipWindow() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showTip();
    void hideTip();

    int m_style = 0;
    bool m_centered = false;
    int m_icon = IconNone;
    quint32 m_foreColor = 0;
    quint32 m_backColor = 0;
    QString m_title;
    QString m_tipText;
    int m_visibleTime = 5000;
    int m_delayTime = 500;

    QPointer<QWidget> m_parent;
    QPointer<TooltipWindow> m_window;
    bool m_windowCentered = false; // Centered at the last Create
    QTimer m_delay;
    QTimer m_visible;
    QPoint m_cursor;
};

} // namespace kestrin
