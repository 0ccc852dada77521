/*
 * Keeps composed texts in step with the UI language. followLanguage runs a callback at once and
 * attaches a named child object to the target. That child reruns the callback whenever the target
 * receives a LanguageChange event. announceLanguageChange sends that event to each top-level
 * widget.
 */
#include "FollowLanguage.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace kestrin {

namespace {

// A child of its target that watches the target's events.
class LanguageFollower : public QObject {
public:
    LanguageFollower(QObject& target, const QString& key, std::function<void()> show)
        : QObject(&target)
        , m_show(std::move(show))
    {
        setObjectName(key);
        target.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && event->type() == QEvent::LanguageChange)
            m_show();
        // Always false, so the target still handles the event itself.
        return false;
    }

private:
    std::function<void()> m_show;
};

} // namespace

void followLanguage(QObject& target, const QString& key, std::function<void()> show)
{
    const QString name = QStringLiteral("kestrinFollowLanguage.") + key;
    // The prefixed name marks the follower. Deleting an existing direct child of that name
    // replaces the earlier registration, so show runs once per change; with none found, the delete
    // does nothing.
    delete target.findChild<QObject*>(name, Qt::FindDirectChildrenOnly);
    show();
    new LanguageFollower(target, name, std::move(show));
}

void announceLanguageChange()
{
    // Guarded copies, so a window destroyed while an earlier window handles the event is skipped.
    QList<QPointer<QWidget>> windows;
    for (QWidget* window : QApplication::topLevelWidgets())
        windows.append(window);
    for (const QPointer<QWidget>& window : std::as_const(windows)) {
        QEvent change(QEvent::LanguageChange);
        if (window)
            QCoreApplication::sendEvent(window, &change);
    }
}

} // namespace kestrin
