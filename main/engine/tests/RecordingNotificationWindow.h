#pragma once

#include "main/engine/CCall.h"

#include <QStringList>

#include <memory>

namespace kestrin::testing {

// Stands in for the notification window: records what it was asked to show and how often it
// was unloaded (the count outlives the window, which deletes itself when unloaded).
class RecordingNotificationWindow : public CallNotificationWindow {
public:
    void ShowCall(const QString& CallerID, const QString& CalledID, const QString& firstName, const QString& lastName,
                  const QString& sExtra, const QString& pathToPic, const QString& strActions,
                  const std::shared_ptr<outlook::ContactItem>&, const QString& CallerGUID) override
    {
        shown = {CallerID, CalledID, firstName, lastName, sExtra, pathToPic, strActions, CallerGUID};
    }
    void Unload() override
    {
        ++*unloads;
        deleteLater();
    }

    QStringList shown;
    std::shared_ptr<int> unloads = std::make_shared<int>(0);
};

} // namespace kestrin::testing
