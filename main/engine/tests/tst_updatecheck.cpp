/*
 * Tests UpdateCheck, which fetches an XML answer from an update address and acts on it. It decides
 * from the last check time, the interval and force whether to ask. It shows questions and message
 * boxes, opens addresses and writes values into the machine hive, ending early on answers that are
 * too large or too deep. CheckRun sets up a test environment, a fixed clock, a recording shell
 * opener and a local FakeHttpServer that knows one query, the update path plus the running
 * version; run() then drives one check to its finished signal. Later tests use setFetch instead of
 * a server to control the address asked, the body and the timing.
 */
#include "main/engine/UpdateCheck.h"

#include "common/LocVesk.h"
#include "common/Log.h"
#include "common/Settings.h"
#include "common/Shell.h"
#include "common/TextHelpers.h"
#include "common/testsupport/FakeHttpServer.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QSignalSpy>
#include <QtTest>

using namespace kestrin;
using testing::FakeHttpServer;
using testing::httpAnswer;

namespace {

// Fixed clock; every check that asks stores it as the text 202603140930 in LastUpdateCheck.
const QDateTime Now(QDate(2026, 3, 14), QTime(9, 30));
// Empty section name, used for values at the top of the machine hive; "\\Zero" in a written row
// maps to it.
const QString Root;

// One check against a local server that answers the query with `answer`.
struct CheckRun {
    testing::TestEnvironment env;
    // Installed as the shell opener so addresses the check opens are recorded rather than
    // launched.
    std::shared_ptr<RecordingShellOpener> opener = std::make_shared<RecordingShellOpener>();
    QStringList log;
    std::unique_ptr<FakeHttpServer> server;
    // Collects every log line the check writes, so tests can count refusals and compare translated
    // text.
    UpdateCheck check{[this](const QString& line) { log << line; }};

    explicit CheckRun(const QByteArray& answer)
    {
        setClock([] { return Now; });
        setShellOpener(opener);
        // The server answers only the exact query the check builds: the stored address, then &V=
        // and the running version.
        server = std::make_unique<FakeHttpServer>(
            QMap<QByteArray, QByteArray>{{"/version?prog=kestrin&V=" + AppVersionText().toUtf8(), answer}});
        SaveMachineSetting(Root, "UpdateURL", server->url("/version?prog=kestrin"), true);
    }
    ~CheckRun()
    {
        // Clears both global hooks so the next test does not see this run's clock or opener.
        setShellOpener(nullptr);
        setClock(nullptr);
    }

    // Runs the check to its end; the result, or nullopt when it did not start.
    std::optional<bool> run(bool force = false)
    {
        // The spy exists before the check starts because finished may already be emitted by the
        // time wait() would begin, hence the isEmpty test below.
        QSignalSpy finished(&check, &UpdateCheck::finished);
        if (!check.CheckForUpdate(force))
            return std::nullopt;
        // A timeout is reported as nullopt, the same as a check that never started.
        if (finished.isEmpty() && !finished.wait(20000))
            return std::nullopt;
        // The result is the first argument of the first finished emission.
        return finished.first().first().toBool();
    }

    QStringList opened() const
    {
        QStringList urls;
        for (const auto& request : opener->requests)
            urls << request.url.toString();
        return urls;
    }
};

QByteArray xml(const QByteArray& inner)
{
    return httpAnswer(200, "<?xml version=\"1.0\"?><Kestrin>" + inner + "</Kestrin>", "text/xml");
}

QString nextVersion()
{
    // Raises the first part by one, e.g. 1.4.2 gives 2.4.2, so the answer's version is newer than
    // the running one.
    QStringList parts = AppVersionText().split('.');
    parts[0] = QString::number(parts[0].toInt() + 1);
    return parts.join('.');
}

QByteArray regVal(int id, const QByteArray& path, const QByteArray& name, const QByteArray& value)
{
    // The id numbers the value within SetRegVal; the rows below show that values are read in id
    // order from 0, so after a gap such as 0 then 2 nothing more is read.
    return "<RegVal id=\"" + QByteArray::number(id) + "\"><Path>" + path + "</Path><Name>" + name + "</Name><Val>" + value
        + "</Val></RegVal>";
}

} // namespace

class UpdateCheckTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
            qunsetenv(name);
    }

    void intervalDecidesWhetherToAsk_data()
    {
        QTest::addColumn<QString>("lastCheck");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<bool>("force");
        QTest::addColumn<bool>("asks");
        QTest::newRow("never checked") << QString() << QString() << false << true;
        // With no interval stored, 13 days since the last check is too soon and 15 is enough;
        // interval 0 asks every time, and force asks regardless.
        QTest::newRow("checked now") << "202603140930" << QString() << false << false;
        QTest::newRow("checked 13 days ago") << "202603010930" << QString() << false << false;
        QTest::newRow("checked 15 days ago") << "202602270930" << QString() << false << true;
        QTest::newRow("interval 0") << "202603140930" << "0" << false << true;
        QTest::newRow("forced") << "202603140930" << QString() << true << true;
    }

    // Each check asks with the running version and writes the time of the check.
    void intervalDecidesWhetherToAsk()
    {
        QFETCH(QString, lastCheck);
        QFETCH(QString, interval);
        QFETCH(bool, force);
        QFETCH(bool, asks);
        CheckRun run(xml("<ActVersion>0.0.1</ActVersion>"));
        // A null string means the setting stays unset, which differs from storing an empty one.
        if (!lastCheck.isNull())
            SaveMachineSetting(Root, "LastUpdateCheck", lastCheck);
        if (!interval.isNull())
            SaveMachineSetting(Root, "UpdateInterVal", interval);

        // When the check does not ask, CheckForUpdate refuses to start and run() gives nullopt;
        // when it asks, the answer 0.0.1 is handled and run() gives true.
        QCOMPARE(run.run(force), asks ? std::optional<bool>(true) : std::nullopt);

        QCOMPARE(run.server->requestLines().size(), asks ? 1 : 0);
        // LastUpdateCheck is written only when a request is made; otherwise it keeps the text set
        // above.
        QCOMPARE(machineText(Root, "LastUpdateCheck"), asks ? QString("202603140930") : lastCheck);
    }

    void actsOnTheAnswer_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("reply");
        QTest::addColumn<bool>("processed");
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<QStringList>("written"); // "section\name=value" of the machine hive

        const QByteArray newer = "<ActVersion>" + nextVersion().toUtf8() + "</ActVersion>";
        // Style 36 is vbYesNo | vbQuestion, as questionUsesTheAnswersStyle checks.
        const QByteArray ask = "<IfUpdate><AskUpdateBox>1</AskUpdateBox><AskUpdateBoxStyle>36</AskUpdateBoxStyle>"
                               "<UpdateURL>https://example.org/download</UpdateURL></IfUpdate>";
        // The default question names the answer's version and uses \r as its line break.
        const QString question = QString("There is a newer version %1 of Kestrin available.\rDo you want to open the "
                                         "downloadpage now?")
                                     .arg(nextVersion());
        QTest::newRow("newer, asked, yes") << newer + ask << int(vbYes) << true << QStringList{question}
                                           << QStringList{"https://example.org/download"} << QStringList();
        QTest::newRow("newer, asked, no") << newer + ask << int(vbNo) << true << QStringList{question} << QStringList()
                                          << QStringList();
        QTest::newRow("newer, own question")
            << newer + "<IfUpdate><UpdateMsg>Get it</UpdateMsg><AskUpdateBox>1</AskUpdateBox>"
                       "<AskUpdateBoxStyle>4</AskUpdateBoxStyle></IfUpdate>"
            << int(vbYes) << true << QStringList{"Get it"} << QStringList() << QStringList();
        // AskUpdateBox 0 means no question is shown, so no reply is scripted (0).
        QTest::newRow("newer, AskUpdateBox 0") << newer + "<IfUpdate><AskUpdateBox>0</AskUpdateBox></IfUpdate>"
                                               << 0 << true << QStringList() << QStringList() << QStringList();
        // Without a newer version the question is skipped, but ForceURL, the unescaped ShowMsgBox
        // text and SetRegVal are still handled.
        QTest::newRow("equal version: no question, the rest acts")
            << "<ActVersion>" + AppVersionText().toUtf8() + "</ActVersion>" + ask
                   + "<ForceURL>https://example.org/news</ForceURL><ShowMsgBox>Hello &lt;b&gt;</ShowMsgBox>"
                     "<SetRegVal>"
                   + regVal(0, "Plugins", "Mode", "on") + "</SetRegVal>"
            << 0 << true << QStringList{"Hello <b>"} << QStringList{"https://example.org/news"}
            << QStringList{"Plugins\\Mode=on"};
        QTest::newRow("ids 0 and 2: only 0") << "<SetRegVal>" + regVal(2, "", "Two", "2") + regVal(0, "", "Zero", "0")
                                                    + "</SetRegVal>"
                                             << 0 << true << QStringList() << QStringList() << QStringList{"\\Zero=0"};
        // A file: address is not opened, yet the answer still counts as processed.
        QTest::newRow("file: ForceURL refused") << QByteArray("<ForceURL>file:///etc/passwd</ForceURL>") << 0 << true
                                                << QStringList() << QStringList() << QStringList();
        // installdir is refused in any letter case and left empty, with one log line containing
        // "refused"; the next value is still written.
        QTest::newRow("InstallDir refused, the rest written")
            << "<SetRegVal>" + regVal(0, "", "installdir", "/tmp/evil") + regVal(1, "", "Other", "x") + "</SetRegVal>"
            << 0 << true << QStringList() << QStringList() << QStringList{"\\installdir=", "\\Other=x"};
        // The first value stays, the too-deep path ends the processing with false, and id 2 is
        // never written.
        QTest::newRow("a path too deep ends the values, those before it stay")
            << "<SetRegVal>" + regVal(0, "", "Zero", "0")
                   + regVal(1, QByteArray("k\\").repeated(registry::MaxKeyDepth) + "k", "Deep", "1")
                   + regVal(2, "", "Two", "2") + "</SetRegVal>"
            << 0 << false << QStringList() << QStringList() << QStringList{"\\Zero=0"};
        // A style that is not a number stops everything after it, so ForceURL is not opened.
        QTest::newRow("AskUpdateBoxStyle x: nothing further")
            << newer + "<IfUpdate><AskUpdateBox>1</AskUpdateBox><AskUpdateBoxStyle>x</AskUpdateBoxStyle></IfUpdate>"
                       "<ForceURL>https://example.org/news</ForceURL>"
            << 0 << false << QStringList() << QStringList() << QStringList();
        QTest::newRow("no XML") << httpAnswer(200, "<html><body>down") << 0 << false << QStringList() << QStringList()
                                << QStringList();
    }

    void actsOnTheAnswer()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, reply);
        QFETCH(QStringList, written);
        // Rows given as bare inner XML are wrapped in a 200 XML answer; rows starting with HTTP/
        // are already whole answers.
        if (!answer.startsWith("HTTP/"))
            answer = xml(answer);
        CheckRun run(answer);
        // Reply 0 means no answer is scripted for a message box.
        if (reply != 0)
            run.env.boxes().script << MessageBoxAnswer{reply, false};

        QFETCH(bool, processed);
        QCOMPARE(run.run(), std::optional<bool>(processed));

        QTEST(run.env.boxes().texts(), "boxes");
        QTEST(run.opened(), "opened");
        // Each entry is section\name=value; e.g. "Plugins\\Mode=on" reads name Mode in section
        // Plugins and expects on, while "\\Zero=0" reads Zero at the root.
        for (const QString& entry : written) {
            const QString key = entry.section('=', 0, 0);
            QCOMPARE(machineText(key.section('\\', 0, -2), key.section('\\', -1)), entry.section('=', 1));
        }
        QCOMPARE(machineText(Root, "LastUpdateCheck"), QString("202603140930"));
        // No row ever lets Two be written: it follows either a gap in the ids or a path that is
        // too deep.
        QCOMPARE(machineText(Root, "Two"), QString());
        // Only the installdir row logs a refusal.
        QCOMPARE(run.log.filter("refused").size(), written.contains("\\installdir=") ? 1 : 0);
    }

    void refusesAnswersBeyondItsBounds_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("processed");
        QTest::addColumn<QString>("logged");
        // nested(n) gives n levels of <a>, plus one for the Kestrin root.
        const auto nested = [](int depth) { return QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth); };
        // Below the root: 32 levels in all.
        QTest::newRow("32 levels") << "<ShowMsgBox>x</ShowMsgBox>" + nested(31) << true << QString();
        // nested(32) inside the root makes 33 levels, one more than allowed.
        QTest::newRow("33 levels") << nested(32) << false << "ended early: the answer nests elements deeper than 32 levels";
        // At 7 bytes per level this is about 700,000 bytes, so it is the size limit, not the depth
        // limit, that is reported.
        QTest::newRow("100,000 nested elements") << nested(100000) << false
                                                 << "ended early: the answer is larger than 65536 bytes";
        // The 65536 bytes of text plus the tags go past the 65536-byte limit.
        QTest::newRow("over 64 KB") << "<ShowMsgBox>" + QByteArray(65536, 'x') + "</ShowMsgBox>" << false
                                    << "ended early: the answer is larger than 65536 bytes";
        // MaxKeyDepth copies of "k\\" followed by "k" make a path with one key more than
        // registry::MaxKeyDepth.
        QTest::newRow("RegVal path deeper than the registry")
            << "<SetRegVal>" + regVal(0, QByteArray("k\\").repeated(registry::MaxKeyDepth) + "k", "Deep", "1") + "</SetRegVal>"
            << false << "ended early: the Path of RegVal 0 is deeper than 512 keys";
    }

    // Refused answers change nothing but the time of the check, with one log line saying why.
    void refusesAnswersBeyondItsBounds()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, processed);
        QFETCH(QString, logged);
        CheckRun run(xml(answer));
        QCOMPARE(run.run(), std::optional<bool>(processed));
        // Only the 32-level row holds a ShowMsgBox, so only it shows "x".
        QCOMPARE(run.env.boxes().texts(), processed ? QStringList{"x"} : QStringList());
        // Accepted rows must log no "ended early" line, and refused ones exactly one with the
        // given reason.
        QCOMPARE(run.log.filter(logged.isEmpty() ? QString("ended early") : logged).size(), logged.isEmpty() ? 0 : 1);
        // No row may write k\Deep.
        QCOMPARE(machineText("k", "Deep"), QString());
        QCOMPARE(machineText(Root, "LastUpdateCheck"), QString("202603140930"));
    }

    // The question's buttons and icon are the answer's style number, its caption the program's.
    void questionUsesTheAnswersStyle()
    {
        CheckRun run(xml("<ActVersion>" + nextVersion().toUtf8()
                         + "</ActVersion><IfUpdate><AskUpdateBox>1</AskUpdateBox><AskUpdateBoxStyle>36"
                           "</AskUpdateBoxStyle></IfUpdate>"));
        QCOMPARE(run.run(), std::optional<bool>(true));
        QCOMPARE(run.env.boxes().requests.size(), 1);
        // The box style is the answer's 36, that is vbYesNo | vbQuestion.
        QCOMPARE(run.env.boxes().requests.first().style, int(vbYesNo | vbQuestion));
    }

    void logLinesSpeakTheLanguage_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("logged");
        QTest::newRow("status 500") << httpAnswer(500, "", "text/plain") << "Oppdateringssjekk: intet svar (status 500)";
        // 32 levels of <a> plus the root make 33 levels, so the depth reason is logged.
        QTest::newRow("too deep") << xml(QByteArray("<a>").repeated(32) + QByteArray("</a>").repeated(32))
                                  << "Oppdateringssjekken ble avbrutt: svaret inneholder elementer som er nestet dypere enn 32 nivåer";
        QTest::newRow("refused value") << xml("<SetRegVal>" + regVal(0, "", "InstallDir", "/tmp") + "</SetRegVal>")
                                       << "Oppdateringssjekk: nektet å sette InstallDir";
    }

    // The log page speaks the language chosen: the line and the reason it gives.
    void logLinesSpeakTheLanguage()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, logged);
        CheckRun run(answer);
        LocVesk loc;
        loc.sLanguageTableName = "resstrings";
        loc.sForeignColumnName = "Norwegian";
        // Opens the Norwegian column of the program's language database, found relative to
        // KESTRIN_BIN_DIR, and installs it, so the expected lines are Norwegian texts.
        QVERIFY2(loc.OpenLanguageDatabase(qEnvironmentVariable("KESTRIN_BIN_DIR") + "/../share/kestrin/langdata.db", true,
                                          LocVesk::TableForm),
                 qPrintable(loc.sErrDescription()));
        installTranslation(loc);
        run.run();
        // Each answer yields exactly one log line, in the chosen language.
        QCOMPARE(run.log, QStringList{logged});
    }

    void failedRequestChangesOnlyTheTimeOfTheCheck()
    {
        // A 404 body is not acted on even when it holds valid XML; only the time of the check
        // changes.
        CheckRun run(httpAnswer(404, "<Kestrin><ShowMsgBox>x</ShowMsgBox></Kestrin>", "text/xml"));
        QCOMPARE(run.run(), std::optional<bool>(false));
        QVERIFY(run.env.boxes().requests.isEmpty());
        QCOMPARE(machineText(Root, "LastUpdateCheck"), QString("202603140930"));
    }

    // An address set by an answer is read back unscrambled like every stored one.
    void answerMovesTheUpdateAddressScrambled()
    {
        CheckRun run(xml("<SetRegVal>" + regVal(0, "", "UpdateURL", "https://example.org/v?p=k") + "</SetRegVal>"));
        QCOMPARE(run.run(), std::optional<bool>(true));
        QCOMPARE(GetMachineSetting(Root, "UpdateURL", QString(), true).toString(), QString("https://example.org/v?p=k"));
        // machineText reads the raw stored text, which differs from the address, so the address is
        // stored scrambled.
        QVERIFY(machineText(Root, "UpdateURL") != "https://example.org/v?p=k");
    }

    void defaultAddressIsStoredScrambled()
    {
        testing::TestEnvironment env;
        QStringList asked;
        UpdateCheck check([](const QString&) {});
        // The fetch replaces the network; it records the address asked and fails at once with
        // status 500.
        check.setFetch([&asked](const QString& url, QString&) {
            asked << url;
            return qint16(500);
        });
        QSignalSpy finished(&check, &UpdateCheck::finished);
        QVERIFY(check.CheckForUpdate(true));
        QVERIFY(finished.wait(20000));
        QCOMPARE(asked, QStringList{UpdateCheck::defaultUpdateUrl() + "&V=" + AppVersionText()});
        QVERIFY(UpdateCheck::defaultUpdateUrl().startsWith("https://"));
        // The default address is stored even though the request failed.
        QCOMPARE(GetMachineSetting(Root, "UpdateURL", QString(), true).toString(), UpdateCheck::defaultUpdateUrl());
    }

    // The installed case: the machine hive is read-only, so nothing is stored, yet the check
    // asks the default address; an answer's machine value then ends the processing.
    void readOnlyMachineHiveUsesTheDefaultAddress()
    {
        testing::TestEnvironment env;
        qputenv("KESTRIN_MACHINE_HIVE_READONLY", "1");
        // The hives are reopened so the read-only flag set just before takes effect.
        registry::reopenHives();
        QStringList asked;
        UpdateCheck check([](const QString&) {});
        check.setFetch([&asked](const QString& url, QString& body) {
            asked << url;
            // The answer tries to set a machine value, which cannot be written here, so finished
            // reports false.
            body = "<Kestrin><SetRegVal>" + QString::fromUtf8(regVal(0, "", "Log", "1")) + "</SetRegVal></Kestrin>";
            return qint16(200);
        });
        QSignalSpy finished(&check, &UpdateCheck::finished);
        QVERIFY(check.CheckForUpdate(false));
        QVERIFY(finished.wait(20000));
        QCOMPARE(asked, QStringList{UpdateCheck::defaultUpdateUrl() + "&V=" + AppVersionText()});
        QCOMPARE(finished.first().first().toBool(), false);
        // LastUpdateCheck cannot be stored either, so it stays empty.
        QCOMPARE(machineText(Root, "LastUpdateCheck"), QString());
    }

    // The start-up goes on while the request waits for its answer.
    void requestDoesNotHoldTheCaller()
    {
        testing::TestEnvironment env;
        QSemaphore answerAllowed;
        UpdateCheck check([](const QString&) {});
        check.setFetch([&answerAllowed](const QString&, QString& body) {
            // The fetch blocks on the semaphore until the test releases it.
            answerAllowed.acquire();
            body = "<Kestrin/>";
            return qint16(200);
        });
        QSignalSpy finished(&check, &UpdateCheck::finished);
        QVERIFY(check.CheckForUpdate(false));
        // CheckForUpdate has already returned while the fetch waits, so finished has not been
        // emitted.
        QVERIFY(finished.isEmpty());
        // A second check, even a forced one, is refused while the first is still running.
        QVERIFY(!check.CheckForUpdate(true));
        answerAllowed.release();
        QVERIFY(finished.wait(20000));
        QCOMPARE(finished.size(), 1);
        // An empty Kestrin root counts as processed.
        QCOMPARE(finished.first().first().toBool(), true);
    }
};

QTEST_GUILESS_MAIN(UpdateCheckTest)
#include "tst_updatecheck.moc"
