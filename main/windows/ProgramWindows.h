#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace kestrin {

class MainForm;

// Builds a window as the text export does: constructed and translated, no data loaded.
using WindowFactory = std::function<std::unique_ptr<QWidget>(MainForm& form)>;

struct ProgramWindow {
    QString name;
    // "Export texts" exports it after the main window.
    bool inTextExport = false;
    WindowFactory build;
};

// The main program's windows but the main window: first those "Export texts" exports after
// the main window, in its order, then the others.
const QList<ProgramWindow>& programWindows();

} // namespace kestrin
