/*
 * Small window helpers: keeping a window on top, switching fonts to Tahoma, and limiting a line
 * edit to digits.
 */
#include "WindowFunctions.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QWidget>

namespace kestrin {

namespace {

const QString tahoma = QStringLiteral("Tahoma");

void setFamily(QWidget* widget)
{
    QFont font = widget->font();
    font.setFamily(tahoma);
    widget->setFont(font);
}

} // namespace

void SetTopMost(QWidget* window, bool topMost)
{
    if (!window)
        return;
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    // Changing the flag hides a shown window; show it again where it was.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, topMost);
    window->setGeometry(geometry);
    if (visible)
        window->show();
    // The window is activated whether or not it was visible.
    window->activateWindow();
}

void SetTahomaFont(QWidget* window)
{
    if (!window)
        return;
    // The substitution is registered once per process, on the first call.
    static const bool substituted = [] {
        QFont::insertSubstitutions(tahoma, {QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans")});
        return true;
    }();
    Q_UNUSED(substituted);
    setFamily(window);
    // findChildren searches recursively, so nested controls change too.
    for (QWidget* control : window->findChildren<QWidget*>())
        setFamily(control);
}

bool SetNumbersOnly(QLineEdit* textBox)
{
    // The validator is a child of the text box and goes with it; "[0-9]*" also accepts empty text.
    if (textBox)
        textBox->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), textBox));
    return true;
}

} // namespace kestrin
