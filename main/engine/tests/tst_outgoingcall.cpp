/*
 * Qt Test suite for the outgoing call pass: each test drives OutgoingCall or OutgoingCallHandling
 * on a call made by a fresh PipelineBench, then checks the call's fields, its stored row, the host
 * log, message-box requests, server pushes and automation events. init builds the bench, then the
 * incoming pipeline, then the outgoing pipeline that takes a reference to it, and hooks the bench
 * server and the evtOutgoingCall signal so every push and event id lands in the two lists. cleanup
 * tears these down in reverse so nothing outlives the host it points at. Several tests are
 * data-driven, and each row of their _data table gets its own init and cleanup.
 */
#include "main/engine/CCall.h"
#include "main/engine/CallPipelineParts.h"
#include "main/engine/IncomingCallPipeline.h"
#include "main/engine/OutgoingCallPipeline.h"
#include "main/engine/plugins/ConnectionPlugins.h"
#include "main/engine/devices/CDevice.h"
#include "main/engine/tests/CallPipelineBench.h"

#include "common/Log.h"
#include "common/MessageBox.h"
#include "common/Settings.h"

#include <QFile>
#include <QtTest>

#include <memory>

using namespace kestrin;
using testing::Push;

class OutgoingCallTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void numbersAndNames_data();
    void numbersAndNames();
    void calledPartyIsLookedUp();
    void passWaitsForTheReverseLookup_data();
    void passWaitsForTheReverseLookup();
    void pushedFields_data();
    void pushedFields();
    void handlingByRowId();
    void closedDatabaseReportsOnce();
    void outlookContact_data();
    void outlookContact();

private:
    // Owns the host that both pipelines and both hooks refer to, so it is reset last in cleanup.
    std::unique_ptr<testing::PipelineBench> m_bench;
    std::unique_ptr<IncomingCallPipeline> m_incoming;
    std::unique_ptr<OutgoingCallPipeline> m_pipeline;
    // Each server push, in the order sent, as recorded by the onPush hook set in init.
    QList<Push> m_pushes;
    // The DBCallID carried by each evtOutgoingCall signal, appended as the signal arrives.
    QList<qint32> m_events;
};

void OutgoingCallTest::init()
{
    m_bench = std::make_unique<testing::PipelineBench>();
    // A failed check here ends the test before any pipeline is built.
    QVERIFY(m_bench->ready());
    // Dialling rules that the pass must leave alone.
    CDevice& line = *m_bench->host.devices.Item(0);
    // With these rules set, a row such as "dialling rules left alone" still expects "0301234"
    // back, with the leading 0 kept and no 9 added.
    line.CutOutgoing = QStringLiteral("0");
    line.PrependOutgoing = QStringLiteral("9");

    m_incoming = std::make_unique<IncomingCallPipeline>(m_bench->host);
    // Built after the incoming pipeline because it keeps a reference to it.
    m_pipeline = std::make_unique<OutgoingCallPipeline>(m_bench->host, *m_incoming);
    // The hook captures this; the server it sits on belongs to the bench, which cleanup destroys
    // after the lists are cleared.
    m_bench->host.server.onPush = [this](const QString& keyword, const QStringList& fields, const QString& number,
                                         const QString& callId, bool logMisses) {
        m_pushes.append({keyword, fields, number, callId, logMisses});
    };
    // Connected without a context object, so the lambda lives as long as host.events, which goes
    // away with the bench.
    QObject::connect(&m_bench->host.events, &CallEvents::evtOutgoingCall, [this](qint32 id) { m_events.append(id); });
}

void OutgoingCallTest::cleanup()
{
    // The outgoing pipeline goes first because it refers to the incoming one, and both go before
    // the bench whose host they use.
    m_pipeline.reset();
    m_incoming.reset();
    m_pushes.clear();
    m_events.clear();
    // Drops the fixed clock that calledPartyIsLookedUp installs, so later tests read the real
    // time.
    setClock(nullptr);
    m_bench.reset();
}

void OutgoingCallTest::numbersAndNames_data()
{
    QTest::addColumn<qint32>("device");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("called");
    // The device's rules: CutIncoming, CutCalled, PrependCalled.
    QTest::addColumn<QStringList>("rules");
    QTest::addColumn<QString>("callerID");
    QTest::addColumn<QString>("calledID");
    QTest::addColumn<QString>("callerName");

    // No CutIncoming, CutCalled or PrependCalled rule at all.
    const QStringList none{"", "", ""};
    // Blanks, brackets and dashes are stripped: "+49 (30) 123-45" becomes "+493012345".
    QTest::newRow("dialled with blanks, brackets and dashes")
        << 0 << "5552" << "+49 (30) 123-45" << none << "5552" << "+493012345" << "";
    // The rule "+49" only matches the cleaned number: "+493012345" minus "+49" is "3012345", and
    // prepending "0" gives "03012345".
    QTest::newRow("cleaned before the called rules")
        << 0 << "5552" << "+49 (30) 123-45" << QStringList{"", "+49", "0"} << "5552" << "03012345" << "";
    QTest::newRow("dialling rules left alone, an unnamed own number")
        << 0 << "5552" << "0301234" << none << "5552" << "0301234" << "";
    // "+49 30 5551" cleans to "+49305551", CutIncoming "+4930" leaves "5551", and that number
    // finds the "Office" entry the test puts in msnNames.
    QTest::newRow("own number named after its rules")
        << 0 << "+49 30 5551" << "0301234" << QStringList{"+4930", "", ""} << "5551" << "0301234" << "Office";
    // With no own number the name falls back to the name of device 0.
    QTest::newRow("no own number: the device's name") << 0 << "" << "0301234" << none << "" << "0301234" << "Line A";
    // A withheld "unknown" own number is stored as empty, and device 1's name is used.
    QTest::newRow("withheld own number: the device's name")
        << 1 << "unknown" << "0301234" << none << "" << "0301234" << "Line B";
    // Device 1001 is a plug-in id: "0301234" minus CutCalled "0" is "301234", then PrependCalled
    // "49" gives "49301234".
    QTest::newRow("plug-in call: its ProgID's options and name")
        << 1001 << "" << "0301234" << QStringList{"", "0", "49"} << "" << "49301234" << "Kest.Server";
}

void OutgoingCallTest::numbersAndNames()
{
    QFETCH(qint32, device);
    QFETCH(QString, caller);
    QFETCH(QString, called);
    QFETCH(QStringList, rules);
    QFETCH(QString, callerID);
    QFETCH(QString, calledID);
    QFETCH(QString, callerName);

    testing::TestHost& host = m_bench->host;
    host.msnNames.insert(QStringLiteral("5551"), QStringLiteral("Office"));
    CDevice stored(device, QStringLiteral("Kest.Server"));
    // Plug-in ids take their rules from the stored CDevice; lower ids change the host's own device
    // in place.
    CDevice& rulesOf = device >= FirstPluginDeviceId ? stored : *host.devices.Item(device);
    rulesOf.CutIncoming = rules[0];
    rulesOf.CutCalled = rules[1];
    rulesOf.PrependCalled = rules[2];
    if (device >= FirstPluginDeviceId) {
        // Saved so the pass can read the plug-in's options, then registered under the same id with
        // the device's name.
        QVERIFY(stored.Save());
        host.connectionPlugins.insert(device, {stored.DeviceName, std::make_shared<testing::FakeConnectionPlugin>()});
    }

    const std::shared_ptr<CCall> call = m_bench->newCall(caller, called, device);
    QVERIFY(m_pipeline->OutgoingCall(call));

    QCOMPARE(call->CallerID(), callerID);
    QCOMPARE(call->CalledID(), calledID);
    QCOMPARE(call->CallerName, callerName);
    QCOMPARE(call->OriginalCallerID, caller);
    QCOMPARE(call->OriginalCalledID, called);
    // An outgoing call takes no extra text from its plug-in.
    QVERIFY(call->CallerExtra.isEmpty());
    QVERIFY(host.currentCall == call);
    // One pass writes exactly one history row.
    QCOMPARE(m_bench->rowCount(), 1);
    const QSqlRecord row = m_bench->row(call->DBCallID);
    QCOMPARE(row.value("Incoming").toInt(), 0);
    QCOMPARE(row.value("CallerID").toString(), callerID);
    QCOMPARE(row.value("CalledID").toString(), calledID);
    QCOMPARE(row.value("CallerName").toString(), callerName);
    // The expected prefix "[7]" matches the call id pushed as "7" in pushedFields.
    const QString logLine = QStringLiteral("[7] Outgoing call: %1 called: %2").arg(callerID, calledID);
    QVERIFY2(host.log.contains(logLine), qPrintable(host.log.join(u'\n')));
    // A normal pass raises no message box.
    QVERIFY(m_bench->env.boxes().requests.isEmpty());
}

void OutgoingCallTest::calledPartyIsLookedUp()
{
    m_bench->useContactsTable();
    m_bench->host.opts.cbKestServer.setValue(true);
    // Fixed clock, so LastCall must be its yyyyMMddhhmmss form: 2024-03-05 14:07:09 gives
    // "20240305140709".
    setClock([] { return QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
    int tooltips = 0;
    // Counts tray tooltip changes; the pass is expected to cause none.
    QObject::connect(&m_bench->host.events, &CallEvents::trayToolTipChanged, [&tooltips](const QString&) { ++tooltips; });

    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("5551"), QStringLiteral("030123456"));
    QVERIFY(m_pipeline->OutgoingCall(call));

    // The formatted number from the contacts table replaces the dialled "030123456".
    QCOMPARE(call->CalledID(), QStringLiteral("+49 30 123456"));
    QCOMPARE(call->CalledName, QStringLiteral("Ann Lee"));
    QCOMPARE(call->CalledGUID, QStringLiteral("{g1}"));
    QCOMPARE(call->CalledExtra, QStringLiteral("ACME"));
    QVERIFY(call->CallerName.isEmpty() && call->CallerGUID.isEmpty());
    const QSqlRecord row = m_bench->row(call->DBCallID);
    QCOMPARE(row.value("CalledID").toString(), QStringLiteral("+49 30 123456"));
    QCOMPARE(row.value("CalledName").toString(), QStringLiteral("Ann Lee"));
    QCOMPARE(row.value("CalledGUID").toString(), QStringLiteral("{g1}"));
    QCOMPARE(userText(QString(), QStringLiteral("LastCall")), QStringLiteral("20240305140709"));
    QCOMPARE(tooltips, 0);
    // The log line still shows the called number as dialled, not the looked-up one.
    QVERIFY(m_bench->host.log.contains(QStringLiteral("[7] Outgoing call: 5551 called: 030123456")));

    // The pushed called number is the looked-up one; clients are chosen by the own number.
    QCOMPARE(m_pushes.size(), 1);
    // Fields: call id, own number, own name (empty, as 5551 has no msnNames entry here), looked-up
    // number, name, two empty fields, then the call's identity.
    QCOMPARE(m_pushes[0].fields, (QStringList{"7", "5551", "", "+49 30 123456", "Ann Lee", "", "", clientCallIdentity(*call)}));

    // The automation event waits until the pass has returned.
    QVERIFY(m_events.isEmpty());
    // QTRY_COMPARE runs the event loop until the queued event shows up or the default timeout
    // passes.
    QTRY_COMPARE(m_events, QList<qint32>{call->DBCallID});
}

void OutgoingCallTest::passWaitsForTheReverseLookup_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QStringList>("pushed"); // keywords, in order
    QTest::addColumn<bool>("named");         // the row got the name

    QTest::newRow("still dialling") << "" << QStringList{"outgoingcall"} << true;
    QTest::newRow("answered") << "answered" << QStringList{"outgoingcall", "answered"} << true;
    QTest::newRow("ended") << "ended" << QStringList{"outgoingcall", "disconnect"} << true;
    // When the program is ending as the answer comes, nothing is pushed and the row is left
    // without the name.
    QTest::newRow("program ending") << "ending" << QStringList{} << false;
}

// While a directory is asked the pass waits and the rest goes on; when the answer comes the pass
// goes on with the call as it then is, and the clients hear of what they heard before its start.
void OutgoingCallTest::passWaitsForTheReverseLookup()
{
    QFETCH(QString, meanwhile);
    QFETCH(QStringList, pushed);
    QFETCH(bool, named);
    m_bench->host.opts.cbReverseLookup.setValue(true);
    m_bench->host.opts.cbKestServer.setValue(true);
    // Holds each query until answerHeld, so the test can change the call while the pass waits.
    m_bench->host.reverse.answerLater = true;
    // The directory answers only with a name; the number, and the other two strings, are left
    // untouched.
    m_bench->host.reverse.onQuery = [](QString&, QString& name, QString&, QString&) {
        name = QStringLiteral("Bob");
        return true;
    };
    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("5551"), QStringLiteral("0301234"));
    QVERIFY(m_pipeline->OutgoingCall(call));

    // One query is held, the row is already saved, and no client has been told yet.
    QCOMPARE(m_bench->host.reverse.heldQueries(), 1);
    QVERIFY(call->DBCallID > 0);
    QVERIFY(m_pushes.isEmpty());
    // Lets queued events run, showing the automation event is not sent while the pass is still
    // waiting.
    QTest::qWait(0);
    QVERIFY(m_events.isEmpty());

    if (meanwhile == u"answered")
        call->AnswerCall();
    else if (meanwhile == u"ended")
        call->setIsConnected(false);
    else if (meanwhile == u"ending")
        setProgramEnding(true);
    // Resumes the held pass, which now sees the call as it was changed above.
    m_bench->host.reverse.answerHeld();
    // Cleared for every row so the ending flag cannot leak into later tests.
    setProgramEnding(false);

    QStringList keywords;
    for (const Push& push : std::as_const(m_pushes))
        keywords << push.keyword;
    QCOMPARE(keywords, pushed);
    if (!pushed.isEmpty())
        QCOMPARE(m_pushes[0].fields.value(4), QStringLiteral("Bob"));
    QCOMPARE(m_bench->row(call->DBCallID).value("CalledName").toString(), named ? QStringLiteral("Bob") : QString());
    QTRY_COMPARE(m_events.size(), named ? 1 : 0);
}

void OutgoingCallTest::pushedFields_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QByteArray>("picture"); // null: no picture file
    QTest::addColumn<int>("fieldCount");

    // With the server option off nothing is pushed at all.
    QTest::newRow("server off") << false << QByteArray() << 0;
    QTest::newRow("no picture") << true << QByteArray() << 8;
    // A picture adds nine fields: seven empty ones, the file's extension and its Base64 content,
    // so 8 becomes 17.
    QTest::newRow("3-byte picture") << true << QByteArray("abc") << 17;
}

void OutgoingCallTest::pushedFields()
{
    QFETCH(bool, server);
    QFETCH(QByteArray, picture);
    QFETCH(int, fieldCount);

    m_bench->host.opts.cbKestServer.setValue(server);
    m_bench->host.msnNames.insert(QStringLiteral("5551"), QStringLiteral("Office"));
    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("5551"), QStringLiteral("0301234"));
    call->CalledName = QStringLiteral("Ann");
    // A null array means no picture file is written and PictureFilename stays as newCall left it.
    if (!picture.isNull()) {
        call->PictureFilename = m_bench->env.path(QStringLiteral("face.jpg"));
        QFile file(call->PictureFilename);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(picture) == picture.size());
    }

    QVERIFY(m_pipeline->OutgoingCall(call));

    if (!server) {
        QVERIFY(m_pushes.isEmpty());
        return;
    }
    QCOMPARE(m_pushes.size(), 1);
    const Push& push = m_pushes[0];
    QCOMPARE(push.keyword, QStringLiteral("outgoingcall"));
    // The own number, not the called one, is what clients are matched against.
    QCOMPARE(push.testedNumber, QStringLiteral("5551"));
    QCOMPARE(push.callId, QStringLiteral("7"));
    QVERIFY(!push.logMisses);
    QCOMPARE(push.fields.size(), fieldCount);
    QCOMPARE(push.fields.mid(0, 5), (QStringList{"7", "5551", "Office", "0301234", "Ann"}));
    // Which of the server's calls it is, in field 8: field 7, an older client's caller extra,
    // stays empty.
    QCOMPARE(push.fields.mid(5, 3), (QStringList{"", "", clientCallIdentity(*call)}));
    QVERIFY(!push.fields[7].isEmpty());
    if (picture.isNull())
        return;
    QCOMPARE(push.fields.mid(8, 7), QStringList(7, QString()));
    // The extension is taken from "face.jpg" without its dot.
    QCOMPARE(push.fields[15], QStringLiteral("jpg"));
    // The file's bytes, Base64-encoded: "abc" is sent as "YWJj".
    QCOMPARE(push.fields[16], QString::fromLatin1(picture.toBase64()));
}

void OutgoingCallTest::handlingByRowId()
{
    m_bench->useContactsTable();
    const std::shared_ptr<CCall> stored = m_bench->newCall(QStringLiteral("5551"), QStringLiteral("030123456"));
    // Marked outgoing before saving so the stored row has Incoming 0 from the start.
    stored->Outgoing = true;
    stored->SaveCall();
    const qint32 id = stored->DBCallID;

    QString number = QStringLiteral("030123456");
    // The number is passed by reference and rewritten to the looked-up form.
    const std::shared_ptr<CCall> handled = m_pipeline->OutgoingCallHandling(number, id);
    // A new call object loaded for the row id is returned, not the one that saved it.
    QVERIFY(handled && handled != stored);
    QCOMPARE(handled->DBCallID, id);
    QCOMPARE(number, QStringLiteral("+49 30 123456"));
    QCOMPARE(m_bench->row(id).value("CalledName").toString(), QStringLiteral("Ann Lee"));
    QCOMPARE(m_bench->row(id).value("Incoming").toInt(), 0);
    QCOMPARE(m_bench->rowCount(), 1);
    // With the server option left at its default, this path pushes nothing.
    QVERIFY(m_pushes.isEmpty());

    // A row id that is not stored is reported and adds no row.
    number = QStringLiteral("030123456");
    // Even a missing row id returns a non-null call.
    QVERIFY(m_pipeline->OutgoingCallHandling(number, id + 100));
    const QList<MessageBoxRequest>& requests = m_bench->env.boxes().requests;
    QCOMPARE(requests.size(), 1);
    QVERIFY2(requests[0].text.contains(QStringLiteral("Call %1 not found in the call history").arg(id + 100)),
             qPrintable(requests[0].text));
    QCOMPARE(m_bench->rowCount(), 1);
    // Queued events are run to show that a missing row sends no automation event.
    QTest::qWait(0);
    QVERIFY(m_events.isEmpty());
}

void OutgoingCallTest::closedDatabaseReportsOnce()
{
    m_bench->host.opts.cbKestServer.setValue(true);
    // Closing the call database makes saving the row fail during the pass.
    m_bench->calls.Close();

    QVERIFY(m_pipeline->OutgoingCall(m_bench->newCall(QStringLiteral("5551"), QStringLiteral("0301234"))));

    // The failure is reported in exactly one message box.
    QCOMPARE(m_bench->env.boxes().requests.size(), 1);
    // The rest of the pass still runs.
    QVERIFY(m_bench->host.log.contains(QStringLiteral("[7] Outgoing call: 5551 called: 0301234")));
    QCOMPARE(m_pushes.size(), 1);
}

void OutgoingCallTest::outlookContact_data()
{
    QTest::addColumn<int>("source");
    // -1 keeps the setting unsaved so the pass sees its default.
    QTest::addColumn<int>("createNew"); // -1: not set
    QTest::addColumn<int>("createIfName");
    QTest::addColumn<int>("openNew");
    QTest::addColumn<QString>("reverseName");
    QTest::addColumn<QString>("called");
    QTest::addColumn<QStringList>("created"); // last name, number, display; empty: none

    const int outlook = MainOptions::DataSourceOutlook;
    // Without CreateNewContact no contact is made.
    QTest::newRow("off by default") << outlook << -1 << -1 << -1 << "" << "0301234" << QStringList{};
    // With no name found the last name becomes "Unknown callee" plus the number, and "0" means the
    // new contact is not opened.
    QTest::newRow("unknown callee, names not needed")
        << outlook << 1 << 0 << -1 << "" << "0301234" << QStringList{"Unknown callee 0301234", "0301234", "0"};
    // CreateIfName asks for a name, and none is found, so no contact is made.
    QTest::newRow("unknown callee, a name needed") << outlook << 1 << 1 << -1 << "" << "0301234" << QStringList{};
    QTest::newRow("named callee, opened")
        << outlook << 1 << 1 << 1 << "Bob" << "0301234" << QStringList{"Bob", "0301234", "1"};
    // An empty number with no name gives nothing to build a contact from.
    QTest::newRow("neither number nor name") << outlook << 1 << 0 << -1 << "" << "" << QStringList{};
    // With the database as data source only the journal entry is written.
    QTest::newRow("database source: the journal only")
        << int(MainOptions::DataSourceDatabase) << 1 << 0 << -1 << "" << "0301234" << QStringList{};
}

void OutgoingCallTest::outlookContact()
{
    QFETCH(int, source);
    QFETCH(int, createNew);
    QFETCH(int, createIfName);
    QFETCH(int, openNew);
    QFETCH(QString, reverseName);
    QFETCH(QString, called);
    QFETCH(QStringList, created);

    MainOptions& options = m_bench->host.opts;
    // The database source needs the contacts table to look numbers up in.
    if (source == MainOptions::DataSourceDatabase)
        m_bench->useContactsTable();
    options.cmbDataConnection.addItem(QStringLiteral("Outlook"));
    options.cmbDataConnection.setCurrentIndex(source);
    options.cbReverseLookup.setValue(true);
    const QList<std::pair<const char*, int>> values{
        {"CreateNewContact", createNew}, {"CreateIfName", createIfName}, {"OpenNewContact", openNew}};
    for (const auto& [name, value] : values) {
        // Only the settings a row gives a value for are saved, under the "Outlook" group.
        if (value >= 0)
            SaveUserSetting(QStringLiteral("Outlook"), QLatin1String(name), QString::number(value));
    }

    // The probe records each contact asked for and each journal written, and answers the lookup
    // with reverseName.
    testing::OutlookProbe probe(m_bench->host, reverseName);

    const std::shared_ptr<CCall> call = m_bench->newCall(QStringLiteral("5551"), called);
    call->Outgoing = true;
    call->OutlookContact = probe.item; // of an earlier pass: replaced
    call->SaveCall();
    QString number = called;
    // The call itself is passed as the third argument, so its fields are updated in place.
    m_pipeline->OutgoingCallHandling(number, call->DBCallID, call);

    QCOMPARE(probe.asked, created);
    // One journal entry is written in every row, whether a contact is made or not.
    QCOMPARE(probe.journals, 1);
    if (source == MainOptions::DataSourceOutlook)
        QCOMPARE(call->OutlookContact != nullptr, !created.isEmpty());
    // "E1" is the GUID of the contact the probe creates.
    QCOMPARE(call->CalledGUID, created.isEmpty() ? QString() : QStringLiteral("E1"));
    QCOMPARE(m_bench->row(call->DBCallID).value("CalledGUID").toString(), call->CalledGUID);
    QVERIFY(call->CallerGUID.isEmpty());
    const QString logLine = QStringLiteral("[7] Outlook contact created for ") + created.value(0);
    // The log line names the created contact's last name and appears only when one was made.
    QCOMPARE(m_bench->host.log.contains(logLine), !created.isEmpty());
    QVERIFY(m_bench->env.boxes().requests.isEmpty());
}

// Runs every private slot as a test on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(OutgoingCallTest)
#include "tst_outgoingcall.moc"
