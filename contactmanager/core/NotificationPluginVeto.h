#pragma once

namespace kestrin::sdk {
class IKestrinHost;
}

namespace kestrin::contacts {

// Asks the notification plug-ins listed under the user section NotificationPlugins (names
// beginning with "_" skipped, each created by its ProgID and given host) whether they take
// contact editing over ("EditContacts"). A plug-in that cannot be created or fails is skipped;
// one whose Init answers false is reported and skipped. True when one takes it over: that is
// reported and no later plug-in is asked. No plug-in object is kept.
bool notificationPluginVetoesEditing(sdk::IKestrinHost& host);

} // namespace kestrin::contacts
