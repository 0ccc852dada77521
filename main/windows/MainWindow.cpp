#include "MainWindow.h"

#include "LogPage.h"

#include "common/Component.h"

#include <QTabWidget>

namespace kestrin {

MainWindow::MainWindow(MainLog& log, QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(component().title);
    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabSettings"));
    tabs->addTab(new LogPage(log, tabs), translated(QStringLiteral("Log")));
    setCentralWidget(tabs);
}

} // namespace kestrin
