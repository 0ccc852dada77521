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

using namespace kestrin;

namespace {

const QString ProgId = QStringLiteral("KestDasOertliche.CLookUp");
const QByteArray QueryPath = "/Controller?context=4&form_name=search_inv&action=43&page=5&ph=";

QByteArray resultPage(const QByteArray& body)
{
    return testing::httpAnswer(200, "<html><body>" + body + "</body></html>", "text/html; charset=utf-8");
}

// The engine on the virtual lines, with the German directory plug-in (its module, loaded as the
// program loads it) asking a web server of the test's.
struct EngineWithDirectory : testing::EngineOnVirtualLines {
    explicit EngineWithDirectory(const testing::FakeHttpServer& directory)
    {
        registry::RegSetText(registry::Root::LocalMachine, sdk::registrationKey(ProgId), sdk::LibraryValueName,
                             QFileInfo(QStringLiteral(KESTDASOERTLICHE_MODULE)).canonicalFilePath());
        SaveMachineSetting(QStringLiteral("KestDasOertliche"), QStringLiteral("BaseUrl"), directory.url());
        SaveUserSetting(QStringLiteral("ReversePlugins\\Germany"), ProgId, QStringLiteral("Das Oertliche"));
        SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ReverseCountry"), QStringLiteral("Germany"));
        SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ReversePlugin"), ProgId);
        SaveUserSetting(QStringLiteral("Options"), QStringLiteral("ReverseLookup"), QStringLiteral("1"));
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

    // CallerID|CallerName of each row, oldest first.
    QStringList rows()
    {
        QStringList found;
        QSqlQuery query(form->gCallsConnection().database());
        query.exec(QStringLiteral("SELECT CallerID, CallerName FROM Calls ORDER BY CallID"));
        while (query.next())
            found << query.value(0).toString() + u'|' + query.value(1).toString();
        return found;
    }

    // The callers the open notification windows show.
    QStringList shownCallers() const
    {
        QStringList callers;
        for (const QPointer<testing::RecordingNotificationWindow>& window : shown) {
            if (window && *window->unloads == 0)
                callers << window->shown.value(0) + u'|' + window->shown.value(2);
        }
        return callers;
    }

    QList<QPointer<testing::RecordingNotificationWindow>> shown;
    testing::FakeNotificationWindows windows{[this] {
        auto* window = new testing::RecordingNotificationWindow;
        shown << window;
        return window;
    }};
};

} // namespace

class SlowDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ringWaitsAloneForItsDirectory();
};

void SlowDirectoryTest::initTestCase()
{
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
}

// The directory holds its answer for line 0's caller: the ring on line 1 is stored, told and
// shown meanwhile, and line 0's call gets its name, its push and its window when the page comes.
void SlowDirectoryTest::ringWaitsAloneForItsDirectory()
{
    const QByteArray held = QueryPath + "0301111111";
    testing::FakeHttpServer directory(
        {{held, resultPage("<span class=\"preview\">Erika Mustermann</span>"
                           "<div class=\"strasse\">Musterweg 1, 12345 Musterstadt</div>")},
         {QueryPath + "0309999", resultPage("<p>Kein Treffer</p>")}});
    directory.hold(held);
    EngineWithDirectory engine(directory);
    QVERIFY(engine.form->reversePlugins() && engine.form->reversePlugins()->Exists(ProgId));

    engine.ring(0, QStringLiteral("0301111111"));
    QTRY_COMPARE(directory.requests().size(), 1);
    QTRY_COMPARE(engine.rows(), QStringList{"0301111111|"});

    engine.ring(1, QStringLiteral("0309999"));
    QTRY_COMPARE(engine.shownCallers(), QStringList{"0309999|"});
    QCOMPARE(engine.rows(), (QStringList{"0301111111|", "0309999|"}));
    QCOMPARE(engine.journal, QStringList{"incomingcall 0309999 "});

    directory.release(held);
    QTRY_COMPARE(engine.shownCallers(), (QStringList{"0309999|", "0301111111|Erika Mustermann"}));
    QCOMPARE(engine.rows(), (QStringList{"0301111111|Erika Mustermann", "0309999|"}));
    QCOMPARE(engine.journal, (QStringList{"incomingcall 0309999 ", "incomingcall 0301111111 Erika Mustermann"}));
    QVERIFY(engine.env.boxes().requests.isEmpty());
}

QTEST_GUILESS_MAIN(SlowDirectoryTest)
#include "tst_slowdirectory.moc"
