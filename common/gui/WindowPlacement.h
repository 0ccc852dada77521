#pragma once

#include <QRect>
#include <QString>

class QWidget;

namespace kestrin {

// Writes Left, Top, Width, Height (outer frame, twips; only in the normal state), WindowState
// ("0" normal, "1" minimized, "2" maximized) and Visible ("1"/"0") to the user section; an
// empty section is the window's object name.
void SaveWindowPos(QWidget* window, const QString& section = {});

// Reads the placement back (size only with restoreSize; at least 1500 × 1000 twips, at most
// the desktop's size) and moves a window whose left or top edge lies off the virtual desktop
// back onto it. Missing values keep the window's current ones.
void RestoreWindowPos(QWidget* window, const QString& section = {}, bool restoreSize = true);

// In pixels: the primary screen's work area, or the whole virtual desktop (all screens).
QRect GetDesktopRect(bool primaryOnly);
// The primary screen's work area in pixels (the screen without panels).
QRect GetMonitorWorkArea();

} // namespace kestrin
