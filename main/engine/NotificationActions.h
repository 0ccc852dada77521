#pragma once

#include "main/engine/plugins/NotificationPlugins.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace kestrin {

class CCall;
class MainForm;

// Runs body for each notification plug-in whose entry in lstNotificationPlugins is checked, in
// collection order. An error of one plug-in skips only that plug-in.
void forEachCheckedNotificationPlugin(MainForm& form, const std::function<void(CNotificationPlugin& holder)>& body);

// Carries out the actions a user picks in a notification window: rejecting the call, or handing
// the action to the notification plug-ins that offered it.
class NotificationActions : public QObject {
    Q_OBJECT
public:
    // How long a line call rejected by answering stays answered before it is dropped.
    static constexpr int DropDelayMs = 200;

    explicit NotificationActions(MainForm& form, QObject* parent = nullptr);

    // strAction is the caption picked for call (the current call when none is given). A
    // rejected call empties it; failures are reported.
    void RaiseNotificationAction(QString& strAction, std::shared_ptr<CCall> call = {});

    // Rejects the call: through its connection plug-in when that can reject, on a line by
    // answering it on its own line and handle and dropping it DropDelayMs later. False when
    // nothing was rejected. Throws what fails.
    bool RejectCall(const std::shared_ptr<CCall>& call);

private:
    bool rejectThroughPlugin(const CCall& call);
    void rejectOnLine(CCall& call);
    void logCallLine(const CCall& call, const QString& text);

    MainForm& m_form;
};

} // namespace kestrin
