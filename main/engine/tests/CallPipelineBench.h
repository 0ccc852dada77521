#pragma once

#include "main/engine/CCall.h"
#include "main/engine/CallEvents.h"
#include "main/engine/testsupport/FakeCallRecordContext.h"
#include "main/engine/testsupport/FakeCallerIdServer.h"
#include "main/engine/testsupport/FakeOutlookServices.h"
#include "main/engine/testsupport/FakeReverseLookup.h"
#include "main/engine/CallDatabase.h"
#include "main/engine/IncomingCallPipeline.h"
#include "main/engine/MainLog.h"
#include "main/engine/MainOptions.h"
#include "main/engine/devices/ColDevices.h"

#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/StubPlugins.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/telephony/VirtualPhoneControl.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace kestrin::testing {

// The engine around a call pipeline: real options, devices, provider and log.
class TestHost : public IncomingCallHost {
public:
    explicit TestHost(telephony::TapiWrapper& provider)
        : m_tapi(provider)
    {
    }

    MainOptions& options() override { return opts; }
    ColDevices& colDevices() override { return devices; }
    telephony::TapiWrapper& tapi() override { return m_tapi; }
    bool SaveSettings() override
    {
        ++settingsSaved;
        return true;
    }
    void LogStr(const QString& text) override { log.append(text); }
    MainLog& mainLog() override { return heldLog; }
    DatabaseConnection& gContactsConnection() override { return contacts; }
    void setCurrentCall(const std::shared_ptr<CCall>& call) override { currentCall = call; }
    QString CutNumberPrefixes(const QString& number, const QString& prefixes) override
    {
        QString cut = number;
        for (const QString& prefix : prefixes.split(u';')) {
            if (!prefix.isEmpty() && cut.startsWith(prefix))
                cut.remove(0, prefix.size());
        }
        return cut;
    }
    QString getNameForMSN(const QString& sCalledId, const QString& sDefault) override
    {
        return msnNames.value(sCalledId, sDefault);
    }
    ConnectionPluginRef connectionPluginOf(qint32 deviceId) override { return connectionPlugins.value(deviceId); }
    CallRecordContext& callRecords() override { return records; }
    CallEvents& callEvents() override { return events; }
    CallerIdServerPort& callerIdServer() override { return server; }
    ColNotificationPlugins& colNotificationPlugins() override { return notificationPlugins; }
    ReverseLookup& reverseLookup() override { return reverse; }
    OutlookServices& outlookServices() override { return outlook; }

    MainOptions opts;
    ColDevices devices;
    DatabaseConnection contacts;
    QStringList log;
    MainLog heldLog; // the pass ends its hold; these tests read log
    std::shared_ptr<CCall> currentCall;
    int settingsSaved = 0;
    QHash<QString, QString> msnNames;
    QHash<qint32, ConnectionPluginRef> connectionPlugins;
    FakeCallRecordContext records;
    CallEvents events;
    FakeCallerIdServer server;
    ColNotificationPlugins notificationPlugins;
    FakeReverseLookup reverse;
    FakeOutlookServices outlook;

private:
    telephony::TapiWrapper& m_tapi;
};

// A connection plug-in as the call pipelines read it: it rejects, drops and starts calls and
// adds a caller extra.
class FakeConnectionPlugin : public StubConnectionPlugin {
public:
    sdk::PluginResult<bool> CanReject() noexcept override
    {
        if (failCanReject)
            return sdk::PluginError{7, QStringLiteral("link lost"), QStringLiteral("Fake")};
        return true;
    }
    sdk::PluginResult<bool> RejectCall(qint32) noexcept override { return true; }
    sdk::PluginResult<bool> DropCall(qint32) noexcept override { return true; }
    sdk::PluginResult<bool> StartCall(qint32, const QString&) noexcept override { return true; }
    sdk::PluginResult<QString> CallerExtra() noexcept override { return QStringLiteral("Berlin office"); }

    bool failCanReject = false;
};

// One message handed to the caller-ID server's clients.
struct Push {
    QString keyword;
    QStringList fields;
    QString testedNumber;
    QString callId;
    bool logMisses = false;
};

// A private world for a pipeline: the virtual lines (initialised), a host with the pseudo
// device, "Line A" (0) and "Line B" (1) and no contact source, and an open call database with
// the call history on.
class PipelineBench {
public:
    PipelineBench()
        : phone(tapi)
        , host(tapi)
    {
        qint32 lineCount = 0;
        tapi.TapiLineInitEx([](const telephony::TapiEvent&) {}, lineCount, QStringLiteral("Kestrin"));
        host.devices.AddPseudoDevice();
        host.devices.Add(0, QStringLiteral("Line A"));
        host.devices.Add(1, QStringLiteral("Line B"));
        MainOptions& options = host.opts;
        options.cmbDataConnection.addItem(QStringLiteral("no local data"));
        options.cmbDataConnection.addItem(QStringLiteral("Database"));
        options.cmbDataConnection.setCurrentIndex(MainOptions::DataSourceNone);
        options.cbAddToCallHist.setValue(true);

        QString connection;
        m_ready = OpenCallDatabase(calls, connection);
        host.records.database = &calls;
        host.records.addsToHistory = true;
    }
    ~PipelineBench()
    {
        calls.Close();
    }
    PipelineBench(const PipelineBench&) = delete;
    PipelineBench& operator=(const PipelineBench&) = delete;

    // The call database opened.
    bool ready() const { return m_ready; }

    // A connected call between two numbers on a line or plug-in device, as the call-state machine
    // hands it to a pipeline; id is its call id (a rung call's provider handle).
    std::shared_ptr<CCall> newCall(const QString& caller, const QString& called, qint32 line = 0, qint32 id = 7)
    {
        auto call = std::make_shared<CCall>(host.records);
        call->CallID = QString::number(id);
        call->lDeviceID = line;
        call->setCallerID(caller);
        call->setCalledID(called);
        call->setIsConnected(true);
        return call;
    }

    // The contact source is a table that knows Ann Lee of ACME (key {g1}) at +49 30 123456.
    void useContactsTable()
    {
        const QString file = env.path(QStringLiteral("contacts.db"));
        executeSql(file, QStringLiteral("CREATE TABLE Contacts (ContactGUID TEXT, FirstName TEXT, LastName TEXT, "
                                        "Company TEXT, TelPrivate TEXT)"));
        executeSql(file, QStringLiteral("INSERT INTO Contacts VALUES ('{g1}', 'Ann', 'Lee', 'ACME', '+49 30 123456')"));
        const QList<std::pair<QString, QString>> mapping{
            {"ConnectString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + file},
            {"DBTable", "Contacts"},
            {"PrimKey", "ContactGUID"},
            {"FirstName", "FirstName"},
            {"LastName", "LastName"},
            {"ExtraField", "Company"},
            {"Number1", "TelPrivate"}};
        for (const auto& [name, value] : mapping)
            SaveUserSetting(QStringLiteral("Data"), name, value);
        host.opts.cmbDataConnection.setCurrentIndex(MainOptions::DataSourceDatabase);
    }

    // The stored row of a call; empty when there is none.
    QSqlRecord row(qint32 dbCallID)
    {
        QSqlQuery query(calls.database());
        query.prepare(QStringLiteral("SELECT * FROM Calls WHERE CallID=?"));
        query.addBindValue(dbCallID);
        if (!query.exec() || !query.next())
            return {};
        return query.record();
    }

    int rowCount()
    {
        QSqlQuery query(QStringLiteral("SELECT COUNT(*) FROM Calls"), calls.database());
        return query.next() ? query.value(0).toInt() : -1;
    }

    TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    telephony::VirtualPhoneControl phone;
    TestHost host;
    DatabaseConnection calls;

private:
    bool m_ready = false;
};


// Stands in for the reverse lookup and Outlook of a pipeline's host: the lookup names the
// number reverseName (finds nothing when that is empty); a new contact is recorded in asked
// (last name, number, "1" when displayed) and answered with item under the entry id "E1";
// journal entries are counted.
class OutlookProbe {
    // Owns the int behind item; it comes first because item is made from it.
    const std::shared_ptr<int> m_owner = std::make_shared<int>(0);

public:
    OutlookProbe(TestHost& host, const QString& reverseName)
    {
        host.reverse.onQuery = [reverseName](QString&, QString& name, QString&, QString&) {
            name = reverseName;
            return !reverseName.isEmpty();
        };
        host.outlook.onCreateContact = [this](const QString& lastName, const QString& number, bool display) {
            asked = QStringList{lastName, number, display ? "1" : "0"};
            return CreatedOutlookContact{item, QStringLiteral("E1")};
        };
        host.outlook.onJournal = [this](CCall&) { ++journals; };
    }
    OutlookProbe(const OutlookProbe&) = delete;
    OutlookProbe& operator=(const OutlookProbe&) = delete;

    // An item the pipeline only passes along.
    const std::shared_ptr<outlook::ContactItem> item{m_owner, reinterpret_cast<outlook::ContactItem*>(m_owner.get())};
    QStringList asked;
    int journals = 0;
};

} // namespace kestrin::testing
