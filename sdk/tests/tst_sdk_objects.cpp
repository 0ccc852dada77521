/*
 * Tests the plug-in SDK's shared objects: the event object that forwards raises to a sink, the
 * host base class that answers unimplemented members with error 438, the pluginBoundary wrapper
 * that turns exceptions into errors, and the one-based outgoing device list. RecordingSink turns
 * each event it receives into one text, so a data-driven test can compare one string per raise.
 * raise() maps a row's method name onto the matching Raise call with fixed arguments. PartialHost
 * overrides only DoLogStr, so every other host member falls back to the base-class behaviour under
 * test.
 */
#include "sdk/IKestrinHost.h"
#include "sdk/KestConnEventObject.h"
#include "sdk/OutgoingDeviceList.h"
#include "sdk/PluginError.h"

#include <QTest>

#include <stdexcept>

using namespace kestrin::sdk;

namespace {

// Records each event as "<event>(<arguments>)".
class RecordingSink : public ConnectionEventSink {
public:
    // Gains one entry per event received, in arrival order; the tests compare the whole list or
    // only its last entry.
    QStringList events;

    void evtCallAnswered(const QString& key, qint32 id) noexcept override { add("evtCallAnswered", {key, n(id)}); }
    void evtCallDisconnected(const QString& key, qint32 id) noexcept override
    {
        add("evtCallDisconnected", {key, n(id)});
    }
    void evtConnected(const QString& key) noexcept override { add("evtConnected", {key}); }
    void evtDisconnected(const QString& key) noexcept override { add("evtDisconnected", {key}); }
    void evtIncomingCall(const QString& key, qint32 id, const QString& callerId, const QString& callerName,
                         const QString& callerExtra, const QString& callerImage, const QString& calledId,
                         const QString& calledName) noexcept override
    {
        // Arguments are joined in the order the override receives them, so the expected texts in
        // the data rows also check the order of the parameters.
        add("evtIncomingCall", {key, n(id), callerId, callerName, callerExtra, callerImage, calledId, calledName});
    }
    void evtOutgoingCall(const QString& key, qint32 id, const QString& callerId, const QString& callerName,
                         const QString& callerExtra, const QString& calledId, const QString& calledName,
                         const QString& calledExtra, const QString& calledImage) noexcept override
    {
        add("evtOutgoingCall",
            {key, n(id), callerId, callerName, callerExtra, calledId, calledName, calledExtra, calledImage});
    }

private:
    static QString n(qint32 id) { return QString::number(id); }
    // Builds "evtCallAnswered(A.C,7)" from "evtCallAnswered" and {"A.C", "7"}; a comma inside an
    // argument could not be told apart from a separator, and the fixed test values contain none.
    void add(const char* event, const QStringList& arguments)
    {
        events.append(QString::fromLatin1(event) + '(' + arguments.join(',') + ')');
    }
};

// Every event uses call id 7 and the same party values, so the data rows differ only in event name
// and argument order; a name not listed raises nothing.
void raise(KestConnEventObject& object, const QString& raiseName, const QString& key)
{
    if (raiseName == "RaiseIncomingCall")
        object.RaiseIncomingCall(key, 7, "030", "Ann", "Berlin", "/p.png", "4711", "Office");
    else if (raiseName == "RaiseOutgoingCall")
        object.RaiseOutgoingCall(key, 7, "4711", "Office", "x", "030", "Ann", "Berlin", "/p.png");
    else if (raiseName == "RaiseCallDisconnected")
        object.RaiseCallDisconnected(key, 7);
    else if (raiseName == "RaiseCallAnswered")
        object.RaiseCallAnswered(key, 7);
    else if (raiseName == "RaiseDisconnected")
        object.RaiseDisconnected(key);
    else if (raiseName == "RaiseConnected")
        object.RaiseConnected(key);
}

// Collects each DoLogStr text in lines and returns an empty, successful result; every other member
// comes from KestrinHostBase.
class PartialHost : public KestrinHostBase {
public:
    PluginResult<void> DoLogStr(const QString& text) noexcept override
    {
        lines.append(text);
        return {};
    }
    QStringList lines;
};

} // namespace

class TestSdkObjects : public QObject {
    Q_OBJECT
private slots:
    // Each row pairs a Raise method name with the text RecordingSink must record for the key
    // "A.C".
    void raisesReachTheSinkBeforeReturning_data()
    {
        QTest::addColumn<QString>("raiseName");
        QTest::addColumn<QString>("event");
        QTest::newRow("incoming") << "RaiseIncomingCall" << "evtIncomingCall(A.C,7,030,Ann,Berlin,/p.png,4711,Office)";
        // The picture comes last, as the called party's picture.
        QTest::newRow("outgoing") << "RaiseOutgoingCall" << "evtOutgoingCall(A.C,7,4711,Office,x,030,Ann,Berlin,/p.png)";
        QTest::newRow("call disconnected") << "RaiseCallDisconnected" << "evtCallDisconnected(A.C,7)";
        QTest::newRow("call answered") << "RaiseCallAnswered" << "evtCallAnswered(A.C,7)";
        QTest::newRow("disconnected") << "RaiseDisconnected" << "evtDisconnected(A.C)";
        QTest::newRow("connected") << "RaiseConnected" << "evtConnected(A.C)";
    }

    void raisesReachTheSinkBeforeReturning()
    {
        QFETCH(QString, raiseName);
        QFETCH(QString, event);
        KestConnEventObject object;
        // This raise comes before setSink, so the single-entry comparison below also shows that
        // nothing was held back and delivered later.
        raise(object, raiseName, "A.C"); // no sink: nothing happens
        RecordingSink sink;
        object.setSink(&sink);
        raise(object, raiseName, "A.C");
        // The comparison comes directly after the call, which shows delivery is synchronous: the
        // sink holds the event before raise returns.
        QCOMPARE(sink.events, QStringList{event});
        // Two plug-ins share the object and are told apart by their key.
        raise(object, raiseName, "B.C");
        // A second key adds a second entry instead of replacing the first, so the sink sees events
        // from both plug-ins.
        QCOMPARE(sink.events.size(), 2);
        QVERIFY(sink.events.last().contains("(B.C"));
    }

    // HostForm starts null and then returns exactly the pointer last set, including a reset to
    // null.
    void hostFormIsWhatWasSet()
    {
        KestConnEventObject object;
        QCOMPARE(object.HostForm(), nullptr);
        PartialHost host;
        object.setHostForm(&host);
        // The cast gives both sides of QCOMPARE the same pointer type.
        QCOMPARE(object.HostForm(), static_cast<IKestrinHost*>(&host));
        object.setHostForm(nullptr);
        QCOMPARE(object.HostForm(), nullptr);
    }

    void missingHostMembersAnswer438()
    {
        PartialHost host;
        // Calls go through the interface reference, so the base class's virtual defaults are what
        // answer them.
        IKestrinHost& asHost = host;
        QVERIFY(asHost.DoLogStr("hello").ok());
        QCOMPARE(host.lines, QStringList{"hello"});
        QString number = "030";
        const QList<PluginError> errors{asHost.getTranslation("Yes").error(), asHost.CurrentCallDBID().error(),
                                        asHost.IncomingCallHandling(number, 1).error(), asHost.RefreshGrid().error(),
                                        asHost.OwnerWindow().error()};
        for (const PluginError& error : errors) {
            QCOMPARE(error.number, 438);
            QCOMPARE(error.description, QString("Object doesn't support this property or method"));
        }
        // The source names the member that was called; index 1 is CurrentCallDBID.
        QCOMPARE(errors[1].source, QString("CurrentCallDBID"));
    }

    void boundaryTurnsExceptionsIntoErrors()
    {
        const PluginError numbered{-1, "Unable to init language", "KestConnectionTapiServer"};
        // A PluginException keeps its number (-1), description and source unchanged through the
        // boundary.
        auto fromPluginException = pluginBoundary("Fake", []() -> bool { throw PluginException({-1, "Unable to init language", "KestConnectionTapiServer"}); });
        QCOMPARE(fromPluginException.error(), numbered);
        auto fromStdException = pluginBoundary("Fake", []() -> QString { throw std::runtime_error("boom"); });
        // A std::exception becomes ErrUnspecified, with what() as the description and the
        // boundary's name "Fake" as the source.
        QCOMPARE(fromStdException.error(), (PluginError{ErrUnspecified, "boom", "Fake"}));
        // Any other thrown value, here an int, still yields ErrUnspecified.
        auto fromAnything = pluginBoundary("Fake", [] { throw 42; });
        QCOMPARE(fromAnything.error().number, qint32(ErrUnspecified));
        // Without a throw, the lambda's result passes through as the value.
        QVERIFY(pluginBoundary("Fake", [] { return 5; }).value() == 5);

        // A host error that a plug-in does not check passes on to the plug-in's own caller.
        PartialHost host;
        // Calling value() on the failed objLocVesk result ends the lambda with that error, so the
        // boundary reports source objLocVesk rather than "Fake".
        auto passedOn = pluginBoundary("Fake", [&] { return host.objLocVesk().value().sLanguageDB; });
        QCOMPARE(passedOn.error().number, 438);
        QCOMPARE(passedOn.error().source, QString("objLocVesk"));
    }

    // Item is one-based: 1 and 2 give the two added entries, while 0 and Count()+1 give error 9.
    void outgoingDeviceListCountsFromOne()
    {
        OutgoingDeviceList list;
        QCOMPARE(list.Count(), 0);
        // Add returns the new entry, so its Name can be read directly.
        QCOMPARE(list.Add(501, "ISDN").Name(), QString("ISDN"));
        list.Add(502, "Analog");
        QCOMPARE(list.Count(), 2);
        QCOMPARE(list.Item(1).value().DeviceID(), 501);
        QCOMPARE(list.Item(2).value().Name(), QString("Analog"));
        QCOMPARE(list.Item(0).error().number, 9);
        QCOMPARE(list.Item(3).error().number, 9);
    }
};

QTEST_GUILESS_MAIN(TestSdkObjects)
#include "tst_sdk_objects.moc"
