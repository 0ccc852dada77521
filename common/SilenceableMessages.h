#pragma once

#include <QString>

namespace kestrin {

// The check box of every silenceable box.
inline constexpr auto DontShowAgainText = "Don't show this message again";

// Shows a question (Yes/No) or a notice (OK) that the user may silence; the answers live in the
// user section Warnings under value. A silenced question counts as answered Yes, a silenced
// notice is skipped. Returns whether the action goes on: false for a question not answered Yes
// and for a box open while the program ended (nothing is stored then). The caller translates
// text; the check box text is translated here.
bool AskSilenceable(const QString& value, const QString& text, bool isQuestion, bool initialTick);

} // namespace kestrin
