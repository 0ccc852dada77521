#pragma once

#include <QString>

#include <functional>

class QObject;

namespace kestrin {

// Runs show now and again whenever target receives a language change, so that a text the code
// composes with translated(...) follows a language switch. A later call for the same target and
// key replaces the earlier one.
void followLanguage(QObject& target, const QString& key, std::function<void()> show);

// Sends a language change to every top-level widget, which passes it on to its children.
void announceLanguageChange();

} // namespace kestrin
