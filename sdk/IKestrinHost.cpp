/*
 * Gives KestrinHostBase default bodies under which each host member fails with the same
 * not-supported error, and defines the destructors of the three host classes. Every stub passes
 * its own member name to notSupported, which builds the PluginError, and that error converts into
 * the stub's PluginResult type. A derived host overrides only what it implements, and the rest
 * keep reporting which member was asked for.
 */
#include "IKestrinHost.h"

namespace kestrin::sdk {

// Defined here rather than inline in the header, so these destructors are compiled into the SDK
// library itself.
IKestrinHost::~IKestrinHost() = default;
IKestrinHostLookupLater::~IKestrinHostLookupLater() = default;
KestrinHostBase::~KestrinHostBase() = default;

// The error has three parts: the ErrMemberNotSupported code, a fixed message, and the member name
// converted from Latin-1, so callers pass plain ASCII literals such as "DoLogStr".
PluginError KestrinHostBase::notSupported(const char* member)
{
    return {ErrMemberNotSupported, QStringLiteral("Object doesn't support this property or method"),
            QString::fromLatin1(member)};
}

PluginResult<void> KestrinHostBase::DoLogStr(const QString&) noexcept
{
    return notSupported("DoLogStr");
}

PluginResult<QString> KestrinHostBase::getTranslation(const QString&, const QString&, const QString&,
                                                      const QString&, const QString&) noexcept
{
    return notSupported("getTranslation");
}

PluginResult<HostLocalization> KestrinHostBase::objLocVesk() noexcept
{
    return notSupported("objLocVesk");
}

PluginResult<QSqlDatabase> KestrinHostBase::objDataConn() noexcept
{
    return notSupported("objDataConn");
}

// Stubs with reference parameters never touch them, so a caller's CallerID or lookup texts come
// back exactly as passed, together with the error.
PluginResult<PluginCall> KestrinHostBase::IncomingCallHandling(QString&, qint32) noexcept
{
    return notSupported("IncomingCallHandling");
}

PluginResult<PluginCall> KestrinHostBase::OutgoingCallHandling(QString&, qint32) noexcept
{
    return notSupported("OutgoingCallHandling");
}

PluginResult<PluginCall> KestrinHostBase::GetCallByID(qint32) noexcept
{
    return notSupported("GetCallByID");
}

PluginResult<qint32> KestrinHostBase::CurrentCallDBID() noexcept
{
    return notSupported("CurrentCallDBID");
}

PluginResult<QString> KestrinHostBase::OriginalCallerID() noexcept
{
    return notSupported("OriginalCallerID");
}

PluginResult<QString> KestrinHostBase::OriginalCalledID() noexcept
{
    return notSupported("OriginalCalledID");
}

PluginResult<bool> KestrinHostBase::LookupNumber(QString&, QString&, QString&, QString&, QString&) noexcept
{
    return notSupported("LookupNumber");
}

PluginResult<bool> KestrinHostBase::Active() noexcept
{
    return notSupported("Active");
}

PluginResult<bool> KestrinHostBase::StartCall(const QString&) noexcept
{
    return notSupported("StartCall");
}

PluginResult<QString> KestrinHostBase::txtAcceptedNumber() noexcept
{
    return notSupported("txtAcceptedNumber");
}

PluginResult<qint32> KestrinHostBase::cbReverseLookup() noexcept
{
    return notSupported("cbReverseLookup");
}

// The setter reports the property name cbReverseLookup, the same name its getter uses.
PluginResult<void> KestrinHostBase::setCbReverseLookup(qint32) noexcept
{
    return notSupported("cbReverseLookup");
}

PluginResult<void> KestrinHostBase::RefreshGrid() noexcept
{
    return notSupported("RefreshGrid");
}

PluginResult<void> KestrinHostBase::mnuImportOutlook_Click() noexcept
{
    return notSupported("mnuImportOutlook_Click");
}

PluginResult<void> KestrinHostBase::mnuImportSkype_Click() noexcept
{
    return notSupported("mnuImportSkype_Click");
}

PluginResult<void> KestrinHostBase::mnuImportWAB_Click() noexcept
{
    return notSupported("mnuImportWAB_Click");
}

// Like the other stubs, this one returns an error rather than a window, so the result has to be
// checked before a dialog is parented to it.
PluginResult<QWidget*> KestrinHostBase::OwnerWindow() noexcept
{
    return notSupported("OwnerWindow");
}

PluginResult<void> KestrinHostBase::DoOpenHelp(const QString&) noexcept
{
    return notSupported("DoOpenHelp");
}

} // namespace kestrin::sdk
