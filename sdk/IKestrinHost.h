#pragma once

#include "KestrinSdkExport.h"
#include "PluginCall.h"
#include "PluginError.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

class QWidget;

namespace kestrin::sdk {

// The host's localization object as plug-ins read it.
struct HostLocalization {
    QString sLanguageTableName;
    QString sDBPassword;
    QString sLanguageDB; // path of the host's open language database
};

// The members of a host window that plug-ins call. A host that lacks one answers error 438.
class KESTRIN_SDK_EXPORT IKestrinHost {
public:
    virtual ~IKestrinHost();

    virtual PluginResult<void> DoLogStr(const QString& sLogText) noexcept = 0;
    virtual PluginResult<QString> getTranslation(const QString& sText, const QString& sParam1 = {},
                                                 const QString& sParam2 = {}, const QString& sParam3 = {},
                                                 const QString& sParam4 = {}) noexcept = 0;
    virtual PluginResult<HostLocalization> objLocVesk() noexcept = 0;

    // The open connection to the call database.
    virtual PluginResult<QSqlDatabase> objDataConn() noexcept = 0;
    // Looks up the number of a stored call and completes its row; the number may come back
    // in the form the contact source keeps it.
    virtual PluginResult<PluginCall> IncomingCallHandling(QString& CallerID, qint32 DBCallID) noexcept = 0;
    virtual PluginResult<PluginCall> OutgoingCallHandling(QString& CalledID, qint32 CallID) noexcept = 0;
    virtual PluginResult<PluginCall> GetCallByID(qint32 CallID) noexcept = 0;

    // Of the current call; an error while there is none.
    virtual PluginResult<qint32> CurrentCallDBID() noexcept = 0;
    virtual PluginResult<QString> OriginalCallerID() noexcept = 0;
    virtual PluginResult<QString> OriginalCalledID() noexcept = 0;

    // Answers at once from the contact source; a number that only a directory could name
    // comes back unfound, as the host does not wait for a web page here. A plug-in that can
    // wait for the directory asks IKestrinHostLookupLater.
    virtual PluginResult<bool> LookupNumber(QString& sPhoneNumer, QString& sGuid, QString& sName,
                                            QString& sImageFile, QString& sExtra) noexcept = 0;
    virtual PluginResult<bool> Active() noexcept = 0;
    virtual PluginResult<bool> StartCall(const QString& NumberToDial) noexcept = 0;

    // The accepted called numbers (";"-separated).
    virtual PluginResult<QString> txtAcceptedNumber() noexcept = 0;
    // The reverse-lookup switch: 1 on, 0 off. Setting it acts like a click on the check box.
    virtual PluginResult<qint32> cbReverseLookup() noexcept = 0;
    virtual PluginResult<void> setCbReverseLookup(qint32 Value) noexcept = 0;

    // The contact manager's list window.
    virtual PluginResult<void> RefreshGrid() noexcept = 0;
    virtual PluginResult<void> mnuImportOutlook_Click() noexcept = 0;
    virtual PluginResult<void> mnuImportSkype_Click() noexcept = 0;
    virtual PluginResult<void> mnuImportWAB_Click() noexcept = 0;

    // The window that owns a plug-in's dialogs.
    virtual PluginResult<QWidget*> OwnerWindow() noexcept = 0;
    // Opens the maker's support page; the topic is not used.
    virtual PluginResult<void> DoOpenHelp(const QString& topic) noexcept = 0;
};

// The five texts of a number lookup, as LookupNumber leaves them.
struct HostLookupTexts {
    QString sPhoneNumer;
    QString sGuid;
    QString sName;
    QString sImageFile; // the plug-in takes the file over
    QString sExtra;
};

// Where a lookup that answers later reports: whether the number was named, and the texts.
using LookupNumberDone = std::function<void(const PluginResult<bool>& found, const HostLookupTexts& texts)>;

// A host whose number lookup asks the directories too without holding the host up while a web
// page comes. A host that has it offers it on the same object as IKestrinHost (dynamic_cast).
class KESTRIN_SDK_EXPORT IKestrinHostLookupLater {
public:
    virtual ~IKestrinHostLookupLater();

    // Starts looking sPhoneNumer up as LookupNumber does, directories included, and returns at
    // once; an error means nothing started. Called on the host's main thread, as every member
    // is: from another thread it starts nothing and answers ErrInvalidProcedureCall. Otherwise
    // done is called exactly once, later, on the main thread through the host's event loop
    // (never inside this call); never after the host is gone.
    virtual PluginResult<void> BeginLookupNumber(const QString& sPhoneNumer, LookupNumberDone done) noexcept = 0;
};

// A host that supports nothing: every member answers error 438. Hosts derive from it and
// implement what they have.
class KESTRIN_SDK_EXPORT KestrinHostBase : public IKestrinHost {
public:
    ~KestrinHostBase() override;

    PluginResult<void> DoLogStr(const QString& sLogText) noexcept override;
    PluginResult<QString> getTranslation(const QString& sText, const QString& sParam1 = {},
                                         const QString& sParam2 = {}, const QString& sParam3 = {},
                                         const QString& sParam4 = {}) noexcept override;
    PluginResult<HostLocalization> objLocVesk() noexcept override;
    PluginResult<QSqlDatabase> objDataConn() noexcept override;
    PluginResult<PluginCall> IncomingCallHandling(QString& CallerID, qint32 DBCallID) noexcept override;
    PluginResult<PluginCall> OutgoingCallHandling(QString& CalledID, qint32 CallID) noexcept override;
    PluginResult<PluginCall> GetCallByID(qint32 CallID) noexcept override;
    PluginResult<qint32> CurrentCallDBID() noexcept override;
    PluginResult<QString> OriginalCallerID() noexcept override;
    PluginResult<QString> OriginalCalledID() noexcept override;
    PluginResult<bool> LookupNumber(QString& sPhoneNumer, QString& sGuid, QString& sName, QString& sImageFile,
                                    QString& sExtra) noexcept override;
    PluginResult<bool> Active() noexcept override;
    PluginResult<bool> StartCall(const QString& NumberToDial) noexcept override;
    PluginResult<QString> txtAcceptedNumber() noexcept override;
    PluginResult<qint32> cbReverseLookup() noexcept override;
    PluginResult<void> setCbReverseLookup(qint32 Value) noexcept override;
    PluginResult<void> RefreshGrid() noexcept override;
    PluginResult<void> mnuImportOutlook_Click() noexcept override;
    PluginResult<void> mnuImportSkype_Click() noexcept override;
    PluginResult<void> mnuImportWAB_Click() noexcept override;
    PluginResult<QWidget*> OwnerWindow() noexcept override;
    PluginResult<void> DoOpenHelp(const QString& topic) noexcept override;

    // The error of a member this host lacks.
    static PluginError notSupported(const char* member);
};

} // namespace kestrin::sdk
