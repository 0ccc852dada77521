#pragma once

#include "main/engine/MainForm.h"

#include "common/Settings.h"
#include "common/testsupport/FakeHttpServer.h"
#include "main/engine/tests/EngineOnVirtualLines.h"
#include "main/engine/tests/RecordingNotificationWindow.h"
#include "main/engine/testsupport/FakeCallRecordContext.h"
#include "platform/database/DatabaseConnection.h"
#include "platform/registry/Registry.h"
#include "sdk/host/ComponentRegistration.h"

#include <QFileInfo>
#include <QPointer>
#include <QSqlQuery>
#include <QtTest>

#include <algorithm>

// The engine with the German directory plug-in asking a web server of the test's. A test that
// includes this defines KESTDASOERTLICHE_MODULE, the plug-in's module file.
namespace kestrin::testing {

inline const QString ProgId = QStringLiteral("KestDasOertliche.CLookUp");
inline const QByteArray QueryPath = "/Controller?context=4&form_name=search_inv&action=43&page=5&ph=";

inline QByteArray resultPage(const QByteArray& body)
{
    return httpAnswer(200, "<html><body>" + body + "</body></html>", "text/html; charset=utf-8");
}

// How often directory was asked for path.
inline int timesAsked(const FakeHttpServer& directory, const QByteArray& path)
{
    const QList<QByteArray> lines = directory.requestLines();
    return int(std::count_if(lines.cbegin(), lines.cend(),
                             [&](const QByteArray& line) { return line.contains(" " + path + " "); }));
}

// Settings of a user whose reverse lookup asks the German directory plug-in (its module, loaded
// as the program loads it), which asks a web server of the test's.
inline void useDirectory(const FakeHttpServer& directory)
{
    registry::RegSetText(registry::Root::LocalMachine, sdk::registrationKey(ProgId), sdk::LibraryValueName,
                         QFileInfo(QStringLiteral(KESTDASOERTLICHE_MODULE)).canonicalFilePath());
    SaveMachineSetting(QStringLiteral("KestDasOertliche"), QStringLiteral("BaseUrl"), directory.url());
    SaveUserSetting(QStringLiteral("ReversePlugins\\Germany"), ProgId, QStringLiteral("Das Oertliche"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ReverseCountry"), QStringLiteral("Germany"));
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ReversePlugin"), ProgId);
    SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ReverseLookup"), QStringLiteral("1"));
}

// The engine on the virtual lines, with the German directory plug-in asking a web server of the
// test's.
struct EngineWithDirectory : EngineOnVirtualLines {
    explicit EngineWithDirectory(const FakeHttpServer& directory)
    {
        useDirectory(directory);
        SaveUserSetting(QStringLiteral("Warnings"), QStringLiteral("WarnSettingsLocked"), QStringLiteral("1"));

        form = std::make_unique<MainForm>(tapi, QStringList());
        form->Form_Load();
        form->options().lstTapiDevices.setChecked(0, true);
        form->options().lstTapiDevices.setChecked(1, true);
        form->btnStartStop_Click();
        form->setNotificationWindows(windows);
        form->setCallerIdServer(server);
        form->options().cbKestServer.setValue(true);
        server.onPush = [this](const QString& keyword, const QStringList& fields, const QString&, const QString&,
                               bool) { journal << keyword + u' ' + fields.value(1) + u' ' + fields.value(4); };
    }
    ~EngineWithDirectory() { form.reset(); }

    qint32 ring(int line, const QString& caller)
    {
        telephony::VirtualPhoneControl::Offer offer;
        offer.caller = caller;
        offer.called = QStringLiteral("5551");
        return control.ring(line, offer);
    }

    // A ring on line 1 from a number the directory knows nothing of, taken and shown while
    // another lookup waits (the directory answers for 0309999).
    void ringMeanwhile()
    {
        ring(1, QStringLiteral("0309999"));
        QTRY_COMPARE(shownCallers(), QStringList{"0309999|"});
    }

    // Number|name of party ("Caller" or "Called") of each row, oldest first.
    QStringList rows(const QString& party = QStringLiteral("Caller"))
    {
        QStringList found;
        QSqlQuery query(form->gCallsConnection().database());
        query.exec(QStringLiteral("SELECT %1ID, %1Name FROM Calls ORDER BY CallID").arg(party));
        while (query.next())
            found << query.value(0).toString() + u'|' + query.value(1).toString();
        return found;
    }

    // The callers the open notification windows show.
    QStringList shownCallers() const
    {
        QStringList callers;
        for (const QPointer<RecordingNotificationWindow>& window : shown) {
            if (window && *window->unloads == 0)
                callers << window->shown.value(0) + u'|' + window->shown.value(2);
        }
        return callers;
    }

    QList<QPointer<RecordingNotificationWindow>> shown;
    FakeNotificationWindows windows{[this] {
        auto* window = new RecordingNotificationWindow;
        shown << window;
        return window;
    }};
};

} // namespace kestrin::testing
