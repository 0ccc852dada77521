#include "WindowPlacement.h"

#include "Twips.h"

#include "common/Settings.h"
#include "common/TextHelpers.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kestrin {

namespace {

constexpr qint32 minimumWidthTwips = 1500;
constexpr qint32 minimumHeightTwips = 1000;

QString sectionOf(const QWidget* window, const QString& section)
{
    return section.isEmpty() ? window->objectName() : section;
}

// The placement's three states; full screen counts as maximized.
Qt::WindowState placementState(Qt::WindowStates state)
{
    if (state & Qt::WindowMinimized)
        return Qt::WindowMinimized;
    if (state & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return Qt::WindowMaximized;
    return Qt::WindowNoState;
}

QString stateText(Qt::WindowState state)
{
    return QString::number(state == Qt::WindowMinimized ? 1 : state == Qt::WindowMaximized ? 2 : 0);
}

Qt::WindowState stateFromText(const QString& text, Qt::WindowState fallback)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    if (!ok)
        return fallback;
    switch (number) {
    case 0:
        return Qt::WindowNoState;
    case 1:
        return Qt::WindowMinimized;
    case 2:
        return Qt::WindowMaximized;
    default:
        return fallback;
    }
}

// The stored twips value as a whole number, or the fallback when missing or no number.
qint32 storedTwips(const QString& section, const QString& name, qint32 fallback)
{
    bool ok = false;
    const double value = twipsFromText(userText(section, name), &ok);
    if (!ok)
        return fallback;
    return qint32(std::nearbyint(std::clamp(value, double(std::numeric_limits<qint32>::min()),
                                            double(std::numeric_limits<qint32>::max()))));
}

// Moves the frame so that its left and top edges lie on the desktop (and its right or bottom
// edge on the desktop's far edge when it starts beyond it); a partial overlap stays.
QPoint keptOnDesktop(QPoint frameTopLeft, QSize frameSize, const QRect& desktop)
{
    const int right = desktop.x() + desktop.width();
    const int bottom = desktop.y() + desktop.height();
    QPoint at = frameTopLeft;
    if (at.x() < desktop.x())
        at.setX(desktop.x());
    if (at.y() < desktop.y())
        at.setY(desktop.y());
    if (at.x() > right && right > 0)
        at.setX(right - frameSize.width());
    if (at.y() > bottom && bottom > 0)
        at.setY(bottom - frameSize.height());
    return at;
}

} // namespace

void SaveWindowPos(QWidget* window, const QString& section)
{
    if (!window)
        return;
    const QString name = sectionOf(window, section);
    const Qt::WindowState state = placementState(window->windowState());
    if (state == Qt::WindowNoState) {
        const QRect frame = window->frameGeometry();
        SaveUserSetting(name, QStringLiteral("Left"), twipsText(pixelsToTwipsX(frame.x())));
        SaveUserSetting(name, QStringLiteral("Top"), twipsText(pixelsToTwipsY(frame.y())));
        SaveUserSetting(name, QStringLiteral("Width"), twipsText(pixelsToTwipsX(frame.width())));
        SaveUserSetting(name, QStringLiteral("Height"), twipsText(pixelsToTwipsY(frame.height())));
    }
    SaveUserSetting(name, QStringLiteral("WindowState"), stateText(state));
    SaveUserSetting(name, QStringLiteral("Visible"), window->isVisible() ? QStringLiteral("1") : QStringLiteral("0"));
}

void RestoreWindowPos(QWidget* window, const QString& section, bool restoreSize)
{
    if (!window)
        return;
    const QString name = sectionOf(window, section);
    // A window restored before it is first shown learns its frame margins from its native
    // window; without them it would grow by its frame at every start.
    if (!window->testAttribute(Qt::WA_WState_Created))
        window->winId();
    const QRect frame = window->frameGeometry();
    const QSize margins = frame.size() - window->size();

    const qint32 left = storedTwips(name, QStringLiteral("Left"), pixelsToTwipsX(frame.x()));
    const qint32 top = storedTwips(name, QStringLiteral("Top"), pixelsToTwipsY(frame.y()));
    const Qt::WindowState state = stateFromText(userText(name, QStringLiteral("WindowState")), placementState(window->windowState()));
    const QRect desktop = GetDesktopRect(false);
    QSize frameSize = frame.size();
    if (restoreSize) {
        const qint32 width = storedTwips(name, QStringLiteral("Width"), pixelsToTwipsX(frame.width()));
        const qint32 height = storedTwips(name, QStringLiteral("Height"), pixelsToTwipsY(frame.height()));
        // No larger than the desktop: a stored size is only a setting anybody can edit.
        frameSize = QSize(twipsToPixelsX(MaxLong(width, minimumWidthTwips)),
                          twipsToPixelsY(MaxLong(height, minimumHeightTwips)))
                        .boundedTo(desktop.size());
    }

    const QPoint at = keptOnDesktop(QPoint(twipsToPixelsX(left), twipsToPixelsY(top)), frameSize, desktop);
    window->move(at);
    if (restoreSize)
        window->resize(frameSize - margins);
    window->setWindowState((window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized)) | state);
}

QRect GetDesktopRect(bool primaryOnly)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return {};
    return primaryOnly ? screen->availableGeometry() : screen->virtualGeometry();
}

QRect GetMonitorWorkArea()
{
    return GetDesktopRect(true);
}

} // namespace kestrin
