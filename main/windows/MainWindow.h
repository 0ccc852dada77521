#pragma once

#include <QMainWindow>

namespace kestrin {

class MainLog;

// The main window: its settings tabs over the engine's state.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(MainLog& log, QWidget* parent = nullptr);
};

} // namespace kestrin
