#pragma once

class QLineEdit;
class QWidget;

namespace kestrin {

// Keeps the window above all others (true) or in the normal band (false); its geometry stays
// and it is activated.
void SetTopMost(QWidget* window, bool topMost);

// "Tahoma" on the window and each of its controls, sizes and styles kept. Where Tahoma is not
// installed, the font system substitutes DejaVu Sans or Liberation Sans.
void SetTahomaFont(QWidget* window);

// Lets the text box take digits only; returns true.
bool SetNumbersOnly(QLineEdit* textBox);

} // namespace kestrin
