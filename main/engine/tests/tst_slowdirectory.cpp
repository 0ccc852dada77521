#include "main/engine/tests/EngineWithDirectory.h"

#include <QtTest>

#include <memory>
#include <optional>

using namespace kestrin;
using namespace kestrin::testing;

namespace {

const QByteArray ErikasPage = resultPage("<span class=\"preview\">Erika Mustermann</span>"
                                         "<div class=\"strasse\">Musterweg 1, 12345 Musterstadt</div>");
const QByteArray NoHit = resultPage("<p>Kein Treffer</p>");
// Each test's number the directory is slow to name.
const QByteArray RingCaller = "0301111111";
const QByteArray DialledNumber = "0301234567";
const QByteArray PluginsNumber = "0301234568";

} // namespace

class SlowDirectoryTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void ringWaitsAloneForItsDirectory();
    void outgoingCallWaitsAloneForItsDirectory();
    void pluginLookupWaitsAlone();

private:
    // How often the directory was asked for path.
    int asked(const QByteArray& path) const;

    // One directory for the whole run: the plug-in's module, loaded once, keeps the address of
    // its first lookup.
    std::unique_ptr<FakeHttpServer> m_directory;
};

void SlowDirectoryTest::initTestCase()
{
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    QMap<QByteArray, QByteArray> answers{{QueryPath + "0309999", NoHit}};
    for (const QByteArray& number : {RingCaller, DialledNumber, PluginsNumber})
        answers.insert(QueryPath + number, ErikasPage);
    m_directory = std::make_unique<FakeHttpServer>(answers);
}

int SlowDirectoryTest::asked(const QByteArray& path) const
{
    return timesAsked(*m_directory, path);
}

// The directory holds its answer for line 0's caller: the ring on line 1 is stored, told and
// shown meanwhile, and line 0's call gets its name, its push and its window when the page comes.
void SlowDirectoryTest::ringWaitsAloneForItsDirectory()
{
    const QByteArray held = QueryPath + RingCaller;
    FakeHttpServer& directory = *m_directory;
    directory.hold(held);
    EngineWithDirectory engine(directory);
    QVERIFY(engine.form->reversePlugins() && engine.form->reversePlugins()->Exists(ProgId));

    engine.ring(0, QStringLiteral("0301111111"));
    QTRY_COMPARE(asked(held), 1);
    QTRY_COMPARE(engine.rows(), QStringList{"0301111111|"});

    engine.ringMeanwhile();
    QCOMPARE(engine.rows(), (QStringList{"0301111111|", "0309999|"}));
    QCOMPARE(engine.journal, QStringList{"incomingcall 0309999 "});

    directory.release(held);
    QTRY_COMPARE(engine.shownCallers(), (QStringList{"0309999|", "0301111111|Erika Mustermann"}));
    QCOMPARE(engine.rows(), (QStringList{"0301111111|Erika Mustermann", "0309999|"}));
    QCOMPARE(engine.journal, (QStringList{"incomingcall 0309999 ", "incomingcall 0301111111 Erika Mustermann"}));
    QVERIFY(engine.env.boxes().requests.isEmpty());
}

// The directory holds its answer for a dialled number: a ring on line 1 is stored, told and
// shown meanwhile, and the outgoing call gets its name, its row and its push when the page comes.
void SlowDirectoryTest::outgoingCallWaitsAloneForItsDirectory()
{
    const QByteArray held = QueryPath + DialledNumber;
    FakeHttpServer& directory = *m_directory;
    directory.hold(held);
    EngineWithDirectory engine(directory);

    QVERIFY(engine.control.dial(0, QStringLiteral("0301234567")) > 0);
    QTRY_COMPARE(asked(held), 1);
    QTRY_COMPARE(engine.rows(QStringLiteral("Called")), QStringList{"0301234567|"});

    engine.ringMeanwhile();
    QCOMPARE(engine.journal, QStringList{"incomingcall 0309999 "});

    directory.release(held);
    QTRY_COMPARE(engine.rows(QStringLiteral("Called")).value(0), QString("0301234567|Erika Mustermann"));
    QTRY_COMPARE(engine.journal.size(), 2);
    QVERIFY2(engine.journal[1].startsWith("outgoingcall ") && engine.journal[1].endsWith(" Erika Mustermann"),
             qPrintable(engine.journal[1]));
    QVERIFY(engine.env.boxes().requests.isEmpty());
}

// A plug-in asks the host for a number the directory is slow to name: LookupNumber answers at
// once with what the contact source knows; BeginLookupNumber returns at once, a ring goes on
// meanwhile, and the name reaches the plug-in when the page comes.
void SlowDirectoryTest::pluginLookupWaitsAlone()
{
    const QByteArray held = QueryPath + PluginsNumber;
    FakeHttpServer& directory = *m_directory;
    directory.hold(held);
    EngineWithDirectory engine(directory);
    sdk::IKestrinHost& host = *engine.form;

    QString number = QStringLiteral("0301234568");
    QString guid, name, image, extra;
    QCOMPARE(host.LookupNumber(number, guid, name, image, extra).value(), false);
    QCOMPARE(number, QString("0301234568"));
    QCOMPARE(asked(held), 0);

    auto* later = dynamic_cast<sdk::IKestrinHostLookupLater*>(&host);
    QVERIFY(later);
    // Asked from a plug-in's own thread: refused, nothing starts.
    std::optional<sdk::PluginResult<void>> offThread;
    std::unique_ptr<QThread> worker(QThread::create([&] { offThread = later->BeginLookupNumber(number, {}); }));
    worker->start();
    QVERIFY(worker->wait());
    QVERIFY(offThread && !offThread->ok());
    QCOMPARE(offThread->error().number, sdk::ErrInvalidProcedureCall);
    std::optional<sdk::HostLookupTexts> answer;
    bool found = false;
    const sdk::PluginResult<void> begun = later->BeginLookupNumber(
        number, [&](const sdk::PluginResult<bool>& named, const sdk::HostLookupTexts& texts) {
            found = named.value();
            answer = texts;
        });
    QVERIFY(begun);
    QTRY_COMPARE(asked(held), 1);

    engine.ringMeanwhile();
    QVERIFY(!answer);

    directory.release(held);
    QTRY_VERIFY(answer);
    QVERIFY(found);
    QCOMPARE(answer->sName, QString("Erika Mustermann"));
}

QTEST_GUILESS_MAIN(SlowDirectoryTest)
#include "tst_slowdirectory.moc"
