/*
 * Carries out the action a user picks in a notification window. RaiseNotificationAction first
 * tries the Reject caption through RejectCall. RejectCall sends a plug-in call to its connection
 * plug-in, and a line call to an answer followed by a timed drop. Any other action goes to each
 * checked notification plug-in whose CallActions list holds it, and so does a Reject that rejected
 * nothing. Errors are caught by trapErrors, and each plug-in's errors also by its own catch.
 */
#include "NotificationActions.h"

#include "CCall.h"
#include "MainForm.h"

#include "common/Component.h"
#include "common/Error.h"

#include <QTimer>

namespace kestrin {

void forEachCheckedNotificationPlugin(MainForm& form, const std::function<void(CNotificationPlugin& holder)>& body)
{
    const OptionList& enabled = form.options().lstNotificationPlugins;
    // row counts every holder, skipped or not, so position stays aligned with the option list's
    // rows; a holder past the list's count is skipped.
    int row = 0;
    for (const ColNotificationPlugins::Holder& holder : form.colNotificationPlugins().items()) {
        const int position = row++;
        if (position >= enabled.count() || !enabled.isChecked(position) || !holder->objPlugin)
            continue;
        // One plug-in's failure must not keep the others from their turn.
        try {
            body(*holder);
        } catch (...) {
        }
    }
}

NotificationActions::NotificationActions(MainForm& form, QObject* parent)
    : QObject(parent)
    , m_form(form)
{
}

void NotificationActions::RaiseNotificationAction(QString& strAction, std::shared_ptr<CCall> call)
{
    trapErrors(QString(), [&] {
        if (component().debugMode || component().logMode)
            m_form.LogStr(QStringLiteral("NotificationAction: ") + strAction);
        // A successful reject empties strAction, which ends the dispatch here and tells the
        // caller, through the reference, that nothing is left to do.
        if (strAction == translated(QStringLiteral("Reject")) && RejectCall(call ? call : m_form.CurrentCall()))
            strAction.clear();
        if (strAction.isEmpty())
            return;
        const QString action = strAction;
        // Both sides are wrapped in bars so only whole entries match: with CallActions
        // "Mute|Reject", "|Mute|Reject|" contains "|Reject|", but an action "Rej" gives "|Rej|"
        // and matches nothing.
        const QString offered = u'|' + action + u'|';
        forEachCheckedNotificationPlugin(m_form, [&](CNotificationPlugin& holder) {
            if ((u'|' + holder.CallActions + u'|').contains(offered))
                holder.objPlugin->ExecuteAction(action).value();
        });
    });
}

bool NotificationActions::RejectCall(const std::shared_ptr<CCall>& call)
{
    if (!call)
        throw Error(91, QStringLiteral("Object variable or With block variable not set"));
    // Device ids from FirstPluginDeviceId upward belong to connection plug-ins, and the plug-in's
    // index is the id minus that base: with a base of 1000, id 1002 is Item(2).
    if (call->lDeviceID >= FirstPluginDeviceId)
        return rejectThroughPlugin(*call);
    // A call of no known source has no line to answer on.
    if (call->lDeviceID < 0)
        return false;
    rejectOnLine(*call);
    return true;
}

bool NotificationActions::rejectThroughPlugin(const CCall& call)
{
    const ColConnectionPlugins::Holder holder =
        m_form.colConnectionPlugins().Item(call.lDeviceID - FirstPluginDeviceId);
    if (!holder)
        throw Error(9, QStringLiteral("Subscript out of range"));
    if (!holder->objConnection->CanReject().value())
        return false;
    logCallLine(call, translated(QStringLiteral("Rejecting call on %s"), {holder->Name}));
    holder->objConnection->RejectCall(call.CallID.toInt()).value();
    return true;
}

void NotificationActions::rejectOnLine(CCall& call)
{
    const qint32 line = call.lDeviceID;
    const qint32 handle = call.CallID.toInt();
    logCallLine(call, translated(QStringLiteral("Rejecting call on %s"), {GetDeviceNameText(m_form.tapi(), line)}));
    // Marked before the answer: its connected event must not count as an answer.
    call.setRejecting();
    m_form.tapi().TapiLineAnswer(line, handle);
    // The drop waits on a timer, not in a nested event loop; the caller only reads the caption.
    QTimer::singleShot(DropDelayMs, this, [this, line, handle] { m_form.tapi().TapiLineDrop(line, handle); });
}

void NotificationActions::logCallLine(const CCall& call, const QString& text)
{
    m_form.LogStr(u'[' + call.CallID + QStringLiteral("] ") + text);
}

} // namespace kestrin
