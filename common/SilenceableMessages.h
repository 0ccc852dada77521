#pragma once

#include <QString>

#include <array>

namespace kestrin {

// A box with other button captions (by position; empty keeps a button's text) and, when
// checkText is not empty, a check box under the message whose final state lands in checked.
// Returns the id of the button that closed the box, whatever its caption.
int MsgBoxEx(const QString& text, int style, const QString& title, const std::array<QString, 3>& captions,
             const QString& checkText, bool& checked);

// The check box of every silenceable box.
inline constexpr auto DontShowAgainText = "Don't show this message again";

// Shows a question (Yes/No) or a notice (OK) that the user may silence; the answers live in the
// user section Warnings under value. A silenced question counts as answered Yes, a silenced
// notice is skipped. Returns whether the action goes on: false only for a question not answered
// Yes. The caller translates text; the check box text is translated here.
bool AskSilenceable(const QString& value, const QString& text, bool isQuestion, bool initialTick);

} // namespace kestrin
