/*
 * Shows MessageBoxRequests as modal QMessageBoxes or, where nobody can answer, through an
 * auto-answer backend. The chosen kind and the main window are shared between modules as dynamic
 * properties on the application object. show builds the box from the request's style bits,
 * captions, check box and timeout, runs it, and maps the clicked button back to the request's id.
 * installMessageBoxes records the kind it installs; installHostKindOfMessageBoxes reads it back in
 * a plug-in module and falls back to usableMessageBoxKind when none was recorded.
 */
#include "WidgetMessageBoxes.h"

#include <QApplication>
#include <QCheckBox>
#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace kestrin {

namespace {

QMessageBox::StandardButton standardButton(int id)
{
    switch (id) {
    case vbCancel:
        return QMessageBox::Cancel;
    case vbAbort:
        return QMessageBox::Abort;
    case vbRetry:
        return QMessageBox::Retry;
    case vbIgnore:
        return QMessageBox::Ignore;
    case vbYes:
        return QMessageBox::Yes;
    case vbNo:
        return QMessageBox::No;
    default:
        // Any other id gives an OK button.
        return QMessageBox::Ok;
    }
}

QMessageBox::Icon iconOfStyle(int style)
{
    // Only the bits masked by 0x70 choose the icon; any other value there gives no icon.
    switch (style & 0x70) {
    case vbCritical:
        return QMessageBox::Critical;
    case vbQuestion:
        return QMessageBox::Question;
    case vbExclamation:
        return QMessageBox::Warning;
    case vbInformation:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// Facts that every module of the process shares (each has its own copy of this code): kept on
// the one application object.
constexpr char kindProperty[] = "kestrinMessageBoxKind";
constexpr char mainWindowProperty[] = "kestrinMainWindow";

// Real boxes need a QApplication.
std::shared_ptr<MessageBoxBackend> boxesOfKind(MessageBoxKind kind)
{
    // A request for widget boxes without a QApplication still gets auto-answer boxes.
    if (kind == MessageBoxKind::Widgets && qobject_cast<QApplication*>(QCoreApplication::instance()))
        return std::make_shared<WidgetMessageBoxes>();
    return std::make_shared<AutoAnswerMessageBoxes>();
}

QWidget* ownerWindow(const MessageBoxRequest& request)
{
    // The active window comes first, then the request's owner, then the main window; with none of
    // them the box has no parent.
    if (QWidget* active = QApplication::activeWindow())
        return active;
    if (auto* owner = qobject_cast<QWidget*>(request.owner.data()))
        return owner;
    return mainWindow();
}

} // namespace

MessageBoxAnswer WidgetMessageBoxes::show(const MessageBoxRequest& request)
{
    // On the heap: the owner may go away while the box waits, taking the box with it.
    QPointer<QMessageBox> box = new QMessageBox(ownerWindow(request));
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(request.title);
    box->setText(screenLineBreaks(request.text));
    if (!request.details.isEmpty())
        box->setDetailedText(request.details);
    box->setIcon(iconOfStyle(request.style));

    const QList<int> ids = buttonsOfStyle(request.style);
    QHash<QAbstractButton*, int> idOfButton;
    for (qsizetype position = 0; position < ids.size(); ++position) {
        QPushButton* button = box->addButton(standardButton(ids.at(position)));
        // Captions match buttons by position. A missing or empty caption keeps the standard button
        // text.
        if (position < qsizetype(request.captions.size()) && !request.captions.at(position).isEmpty())
            button->setText(request.captions.at(position));
        idOfButton.insert(button, ids.at(position));
    }
    const int defaultId = defaultButtonOfStyle(request.style);
    // The default is looked up among the added buttons, so an id that the style did not add gives
    // a null default button.
    auto* defaultButton = qobject_cast<QPushButton*>(box->button(standardButton(defaultId)));
    box->setDefaultButton(defaultButton);

    if (!request.checkText.isEmpty()) {
        auto* check = new QCheckBox(request.checkText);
        check->setChecked(request.checked);
        box->setCheckBox(check);
    }

    if (request.timeoutMs > 0) {
        // Owned by this box: it can press only this box's button, and dies with it.
        auto* timeout = new QTimer(box);
        timeout->setSingleShot(true);
        QObject::connect(timeout, &QTimer::timeout, defaultButton, &QAbstractButton::click);
        QObject::connect(box, &QDialog::finished, timeout, &QTimer::stop);
        timeout->start(request.timeoutMs);
    }

    box->exec();

    // Closed without a button (a vanished owner, the program ending): nobody said Yes.
    MessageBoxAnswer answer = closedAnswer(request);
    // box is null when the box was deleted during exec; the closed answer then stands.
    if (box) {
        if (box->checkBox())
            answer.checked = box->checkBox()->isChecked();
        // clickedButton is null when no button was clicked, and value then keeps the closed
        // answer's button.
        answer.button = idOfButton.value(box->clickedButton(), answer.button);
        delete box;
    }
    return answer;
}

MessageBoxKind usableMessageBoxKind()
{
    // An explicit auto-answer request or a missing QApplication wins before the platform is even
    // looked at.
    if (autoAnswerRequested() || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return MessageBoxKind::AutoAnswer;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return MessageBoxKind::AutoAnswer;
    return MessageBoxKind::Widgets;
}

void installMessageBoxes(MessageBoxKind kind)
{
    setMessageBoxBackend(boxesOfKind(kind));
    // Stored as an int, which installHostKindOfMessageBoxes in other modules reads back.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->setProperty(kindProperty, int(kind));
}

void installHostKindOfMessageBoxes()
{
    const QCoreApplication* application = QCoreApplication::instance();
    const QVariant hostKind = application ? application->property(kindProperty) : QVariant();
    setMessageBoxBackend(boxesOfKind(hostKind.isValid() ? MessageBoxKind(hostKind.toInt()) : usableMessageBoxKind()));
}

void setMainWindow(QWidget* window)
{
    // Held as a QPointer, so mainWindow reads null once the window has been destroyed.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->setProperty(mainWindowProperty, QVariant::fromValue(QPointer<QWidget>(window)));
}

QWidget* mainWindow()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application ? application->property(mainWindowProperty).value<QPointer<QWidget>>().data() : nullptr;
}

} // namespace kestrin
