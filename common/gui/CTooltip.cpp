/*
 * A tool tip for one widget: Create builds a TooltipWindow from the stored settings and makes this
 * object the event filter of that widget. A ToolTip event over the widget records the cursor and
 * starts the single-shot delay timer; its timeout places and shows the window and starts the
 * visible timer, whose timeout hides it again, as do a Leave, a mouse press or a Hide of the
 * widget. Setters store their value and push text, colours and a title with icon to a live window.
 * Destroy hides the tip, removes the filter and deletes the window, and every Create begins with
 * it.
 */
#include "CTooltip.h"

#include "common/Component.h"
#include "common/MessageBox.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace kestrin {

namespace {

// 0x00BBGGRR; 0 and system colour numbers fall back to the palette.
QColor colorFromNumber(quint32 number, const QColor& fallback)
{
    // Any bit in the top byte means a system colour number, and 0 means none, so both use the
    // palette's colour.
    if (number == 0 || (number & 0xFF000000u))
        return fallback;
    // The low byte is red: 0x000000FF gives pure red, 0x00FF0000 pure blue.
    return QColor(int(number & 0xFF), int((number >> 8) & 0xFF), int((number >> 16) & 0xFF));
}

QLabel* plainLabel(const QString& objectName, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    // Plain text, so a text with markup characters shows exactly as typed.
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The tip itself: a frameless tool-tip window with an optional icon and bold title above the
// text.
class TooltipWindow : public QWidget {
public:
    explicit TooltipWindow(bool balloon)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint)
        , m_balloon(balloon)
    {
        // Showing the tip does not take the focus from the window the user is working in.
        setAttribute(Qt::WA_ShowWithoutActivating);
        // Only the outline path is painted, so the corners outside a balloon's rounded frame stay
        // see-through.
        setAttribute(Qt::WA_TranslucentBackground);
        auto* rows = new QVBoxLayout(this);
        rows->setContentsMargins(8, 6, 8, 6);
        auto* header = new QHBoxLayout;
        m_icon = plainLabel(QStringLiteral("icon"), this);
        m_title = plainLabel(QStringLiteral("title"), this);
        QFont bold = m_title->font();
        bold.setBold(true);
        m_title->setFont(bold);
        header->addWidget(m_icon);
        header->addWidget(m_title, 1);
        rows->addLayout(header);
        m_text = plainLabel(QStringLiteral("text"), this);
        rows->addWidget(m_text);
        // Starts with the palette's colours and with the icon and title rows hidden until a title
        // is set.
        setColors(0, 0);
        setTitle({}, CTooltip::IconNone);
    }

    // Line marks of the language data and a lone CR break the line, as in boxes.
    void setText(const QString& text)
    {
        m_text->setText(screenLineBreaks(ConvertCrLf(text)));
        adjustSize();
    }

    void setTitle(const QString& title, int icon)
    {
        static const QStyle::StandardPixmap pixmaps[] = {QStyle::SP_MessageBoxInformation,
                                                         QStyle::SP_MessageBoxWarning, QStyle::SP_MessageBoxCritical};
        // Icons 1 to 3 pick pixmaps[icon - 1], so IconWarning (2) gives SP_MessageBoxWarning;
        // IconNone and any other number hide the icon.
        const bool hasIcon = icon >= CTooltip::IconInfo && icon <= CTooltip::IconError;
        m_icon->setPixmap(hasIcon ? style()->standardIcon(pixmaps[icon - 1]).pixmap(16, 16) : QPixmap());
        m_icon->setVisible(hasIcon);
        m_title->setText(title);
        // An empty title hides the bold row, leaving only the text.
        m_title->setVisible(!title.isEmpty());
        adjustSize();
    }

    void setColors(quint32 fore, quint32 back)
    {
        m_foreground = colorFromNumber(fore, QApplication::palette().color(QPalette::ToolTipText));
        m_background = colorFromNumber(back, QApplication::palette().color(QPalette::ToolTipBase));
        // Only the two text labels take the foreground; the icon keeps its own colours.
        for (QLabel* label : {m_title, m_text}) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, m_foreground);
            label->setPalette(palette);
        }
        // Repaints the frame and background, which paintEvent draws in the stored colours.
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // Antialiasing only for the balloon's rounded corners; the square frame stays on whole
        // pixels.
        painter.setRenderHint(QPainter::Antialiasing, m_balloon);
        QPainterPath outline;
        // The half-pixel inset puts the one-pixel outline fully inside the widget instead of half
        // clipped at its edge.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_balloon)
            outline.addRoundedRect(area, 8, 8);
        else
            outline.addRect(area);
        painter.fillPath(outline, m_background);
        painter.setPen(m_foreground);
        painter.drawPath(outline);
    }

private:
    bool m_balloon;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_text;
    QColor m_foreground;
    QColor m_background;
};

CTooltip::CTooltip(QObject* parent)
    : QObject(parent)
{
    // Each start fires a timer once; a ToolTip event starts the delay again.
    m_delay.setSingleShot(true);
    m_visible.setSingleShot(true);
    connect(&m_delay, &QTimer::timeout, this, &CTooltip::showTip);
    connect(&m_visible, &QTimer::timeout, this, &CTooltip::hideTip);
}

CTooltip::~CTooltip()
{
    Destroy();
}

void CTooltip::Create(QWidget* parentWindow)
{
    // Clears an earlier tip first, so a second Create leaves no old window or event filter on the
    // earlier widget.
    Destroy();
    m_parent = parentWindow;
    if (!parentWindow)
        return;
    // Style 1 gives the rounded balloon; any other style gives the square frame.
    m_window = new TooltipWindow(m_style == 1);
    m_window->setText(m_tipText);
    if (!m_title.isEmpty() || m_icon != IconNone)
        m_window->setTitle(m_title, m_icon);
    m_window->setColors(m_foreColor, m_backColor);
    // Later changes to Centered only take effect at the next Create.
    m_windowCentered = m_centered;
    // Negative times count as 0; a visible time of 0 hides the tip again on the next pass of the
    // event loop.
    m_delay.setInterval(std::max(0, m_delayTime));
    m_visible.setInterval(std::max(0, m_visibleTime));
    parentWindow->installEventFilter(this);
}

void CTooltip::Destroy()
{
    // Stopping both timers first keeps a pending timeout from showing or hiding a window about to
    // be deleted.
    hideTip();
    if (m_parent)
        m_parent->removeEventFilter(this);
    m_parent = nullptr;
    // The window has no Qt parent, so it is deleted here; the QPointer then reads null.
    delete m_window;
}

void CTooltip::setIcon(int icon)
{
    m_icon = icon;
    if (m_window && m_icon != IconNone && !m_title.isEmpty())
        m_window->setTitle(m_title, m_icon);
}

void CTooltip::setTitle(const QString& title)
{
    m_title = title;
    if (m_window && m_icon != IconNone && !m_title.isEmpty())
        m_window->setTitle(m_title, m_icon);
}

void CTooltip::setForeColor(quint32 color)
{
    m_foreColor = color;
    if (m_window)
        m_window->setColors(m_foreColor, m_backColor);
}

void CTooltip::setBackColor(quint32 color)
{
    m_backColor = color;
    if (m_window)
        m_window->setColors(m_foreColor, m_backColor);
}

void CTooltip::setTipText(const QString& text)
{
    m_tipText = text;
    if (m_window)
        m_window->setText(m_tipText);
}

QWidget* CTooltip::tipWindow() const
{
    return m_window;
}

bool CTooltip::eventFilter(QObject* watched, QEvent* event)
{
    // Events of any other object pass through untouched.
    if (watched != m_parent)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ToolTip:
        // The cursor position is used by showTip when the tip is not centred.
        m_cursor = static_cast<QHelpEvent*>(event)->globalPos();
        // While the tip is up, further ToolTip events do not restart the delay.
        if (!m_window->isVisible())
            m_delay.start();
        return true; // this tip replaces the control's own
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
        // Hides the tip and stops both timers, then lets the widget still receive the event.
        hideTip();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void CTooltip::showTip()
{
    if (!m_window || !m_parent)
        return;
    // Brings the size up to date before it is used for placing.
    m_window->adjustSize();
    // By default 20 pixels below the cursor.
    QPoint at = m_cursor + QPoint(0, 20);
    if (m_windowCentered) {
        // Centred under the widget's bottom edge: a widget 200 wide with its left edge at global x
        // 100 and a tip 80 wide gives x = 200 - 40 = 160.
        const QPoint below = m_parent->mapToGlobal(QPoint(m_parent->width() / 2, m_parent->height()));
        at = below - QPoint(m_window->width() / 2, 0);
    }
    if (const QScreen* screen = m_parent->screen()) {
        const QRect area = screen->availableGeometry();
        // Keeps the tip inside the screen's usable area; the std::max keeps the upper bound from
        // falling below the lower when the tip is wider or taller than the area. With an area from
        // 0 to 1919 and a tip 300 wide, x 1800 becomes 1619.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_window->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - m_window->height())));
    }
    m_window->move(at);
    m_window->show();
    // The visible time counts from the moment the tip shows.
    m_visible.start();
}

void CTooltip::hideTip()
{
    m_delay.stop();
    m_visible.stop();
    if (m_window)
        m_window->hide();
}

} // namespace kestrin
