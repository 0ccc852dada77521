#pragma once

#include "common/MessageBox.h"

class QWidget;

namespace kestrin {

// The real box: a modal QMessageBox that shows its text as plain text.
class WidgetMessageBoxes : public MessageBoxBackend {
public:
    MessageBoxAnswer show(const MessageBoxRequest& request) override;
};

enum class MessageBoxKind { AutoAnswer, Widgets };

// Auto-answer where nobody can answer a box: KESTRIN_MSGBOX=auto, no QApplication, or a platform
// without a screen (offscreen, minimal); else real boxes.
MessageBoxKind usableMessageBoxKind();

// Installs boxes of the kind (auto-answer where real boxes cannot be shown) and makes it the kind
// that the plug-in modules of this process take.
void installMessageBoxes(MessageBoxKind kind = usableMessageBoxKind());

// For a plug-in module at load: boxes of the kind its host program installed, else of the usable
// kind.
void installHostKindOfMessageBoxes();

// The program's main window: the owner of a box whose request names none while no window of the
// program is active. Known to every module of the process.
void setMainWindow(QWidget* window);
QWidget* mainWindow();

} // namespace kestrin
