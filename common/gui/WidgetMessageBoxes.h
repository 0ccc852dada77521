#pragma once

#include "common/MessageBox.h"

namespace kestrin {

// The real box: a modal QMessageBox that shows its text as plain text.
class WidgetMessageBoxes : public MessageBoxBackend {
public:
    MessageBoxAnswer show(const MessageBoxRequest& request) override;
};

// Installs the real box, or the auto-answer one when KESTRIN_MSGBOX=auto asks for it or the
// program has no QApplication.
void installMessageBoxes();

} // namespace kestrin
