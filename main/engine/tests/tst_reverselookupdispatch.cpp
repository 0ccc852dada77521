/*
 * Tests how ReverseLookupDispatch picks reverse-lookup plug-ins for a caller number, both through
 * the direct call and through the path that answers later from the event loop. Fake directories
 * share one Script that records which ProgIDs were asked and decides whether each finds, misses,
 * fails or stays silent. Dispatch builds a ColReversePlugins of such fakes, selects one entry and
 * builds the dispatch over them, keeping its log lines and output texts. Each test sets up the
 * Script, calls ask, then compares the order of asked plug-ins, the texts, the log and any message
 * boxes the test environment caught.
 */
#include "main/engine/ReverseLookupDispatch.h"
#include "main/engine/devices/OptionFields.h"
#include "main/engine/plugins/ReversePlugins.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"

#include <QImage>
#include <QTimer>
#include <QtTest>

#include <optional>

using namespace kestrin;

namespace {

// What the fake directories do, shared by all of them.
struct Script {
    // ReverseLookup appends here before it checks failing or finders, so failing and silent
    // plug-ins still show up in the expected order.
    QStringList asked;    // ProgIDs in the order they were asked
    QStringList finders;  // ProgIDs that name the caller "Found by <ProgID>"
    QStringList failing;  // ProgIDs whose lookup fails with an error
    QStringList silent;   // ProgIDs whose directory gives no answer
    // Left empty, a finder answers with "Found by " and its ProgID, so "De.Lookup" gives "Found by
    // De.Lookup".
    QString name;         // when set, what every finder names the caller
    QString image;        // when set, every finder's picture
};

// Answers at once, or later from the event loop with what it would have answered at once.
class FakeDirectory final : public sdk::IKestrinReversePlugin, public sdk::IKestrinReverseLookupLater {
public:
    // Only a reference to the Script is kept, so the Script must outlive every fake; both Dispatch
    // and the dropped-answer test declare it before the plug-in list.
    FakeDirectory(QString progId, qint16 code, Script& script)
        : m_progId(std::move(progId))
        , m_code(code)
        , m_script(script)
    {
    }
    sdk::PluginResult<bool> hasOptions() noexcept override { return false; }
    sdk::PluginResult<void> ShowAbout(QWidget*) noexcept override { return {}; }
    sdk::PluginResult<void> ShowHelp(QWidget*) noexcept override { return {}; }
    // The checks run in a fixed order: a ProgID in failing errs even if it is also in finders, and
    // any other ProgID missing from finders answers false.
    sdk::PluginResult<bool> ReverseLookup(QString&, QString& sName, QString& sImage, QString&) noexcept override
    {
        m_script.asked << m_progId;
        if (m_script.failing.contains(m_progId))
            return sdk::PluginError{13, QStringLiteral("Type mismatch"), m_progId};
        if (!m_script.finders.contains(m_progId))
            return false;
        sName = m_script.name.isEmpty() ? QStringLiteral("Found by ") + m_progId : m_script.name;
        sImage = m_script.image;
        return true;
    }
    sdk::PluginResult<void> ShowOptions(QWidget*) noexcept override { return {}; }
    sdk::PluginResult<qint16> CountryCode() noexcept override { return m_code; }
    sdk::PluginResult<void> BeginReverseLookup(const sdk::ReverseLookupTexts& texts,
                                               sdk::ReverseLookupDone done) noexcept override
    {
        // A zero-delay single shot defers the work to a later pass of the event loop, so done
        // never runs inside BeginReverseLookup; the lambda captures this, so the fake must still
        // exist when the timer fires.
        QTimer::singleShot(0, [this, texts, done] {
            sdk::ReverseLookupTexts left = texts;
            // The lookup runs even for silent ProgIDs so that asked records them; their result is
            // then thrown away.
            const sdk::PluginResult<bool> found = ReverseLookup(left.sNumber, left.sName, left.sImage, left.sExtra);
            // Silence overrides both a find and an error: done gets ErrNoAnswer with the text the
            // silent-directory test looks for in the log.
            if (m_script.silent.contains(m_progId))
                done(sdk::PluginError{sdk::ErrNoAnswer, "GET " + m_progId + ": no answer within 8000 ms", m_progId},
                     left);
            else
                done(found, left);
        });
        // The empty success only accepts the request; the answer always arrives through done.
        return {};
    }

private:
    QString m_progId;
    qint16 m_code;
    Script& m_script;
};

// Loaded plug-ins from "Country:ProgID:code" texts, in that order, and the dispatch over them
// with the given one selected.
struct Dispatch {
    // Each holder splits on ':' into country, ProgID and code, so "Germany:De.Lookup:49" gives
    // "Germany", "De.Lookup" and 49.
    Dispatch(const QStringList& holders, const QString& selected)
    {
        QHash<QString, qint16> codes;
        for (const QString& holder : holders)
            codes.insert(holder.section(u':', 1, 1), qint16(holder.section(u':', 2, 2).toInt()));
        // The factory captures the ProgID-to-code map by value and gives each fake the code from
        // its holder.
        plugins = std::make_unique<ColReversePlugins>([this, codes](const QString& progId) {
            return sdk::PluginResult<std::unique_ptr<sdk::IKestrinReversePlugin>>(
                std::make_unique<FakeDirectory>(progId, codes.value(progId), script));
        });
        for (const QString& holder : holders) {
            SaveUserSetting("ReversePlugins\\" + holder.section(u':', 0, 0), holder.section(u':', 1, 1), "Name");
            plugins->Add(holder.section(u':', 0, 0), holder.section(u':', 1, 1));
        }
        // An empty selection adds no item, so nothing is selected and the "nothing selected" row
        // expects no plug-in to be asked.
        if (!selected.isEmpty())
            cmbReversePlugin.setCurrentIndex(cmbReversePlugin.addItem(selected, 0, selected));
    }

    // Without later the direct query is returned as is; with later the callback writes all outputs
    // back and ask waits in the event loop for it.
    bool ask(QString& number, bool later = false)
    {
        if (!later)
            return dispatch.QueryReversePlugin(number, name, image, extra);
        std::optional<bool> result;
        // inside is still true while QueryReversePluginLater runs, so answeredInside tells whether
        // the callback came before that call returned.
        bool inside = true;
        dispatch.QueryReversePluginLater({number, name, image, extra},
                                         [&](bool answered, const sdk::ReverseLookupTexts& texts, bool gaveNone) {
                                             answeredInside = inside;
                                             result = answered;
                                             failed = gaveNone;
                                             number = texts.sNumber;
                                             name = texts.sName;
                                             image = texts.sImage;
                                             extra = texts.sExtra;
                                         });
        inside = false;
        // qWaitFor keeps processing events until the callback has stored a result or its default
        // timeout runs out, which counts as false; the && keeps *result from being read while
        // empty.
        return QTest::qWaitFor([&] { return result.has_value(); }) && *result;
    }

    // Members are destroyed in reverse order, so dispatch goes first and script last, after every
    // fake that refers to it.
    Script script;
    std::unique_ptr<ColReversePlugins> plugins;
    OptionList cmbReversePlugin;
    QStringList log;
    // Declared after plugins, cmbReversePlugin and log so they exist when it is built; the plug-in
    // list is reached through a getter on each use.
    ReverseLookupDispatch dispatch{[this] { return plugins.get(); }, cmbReversePlugin,
                                   [this](const QString& line) { log << line; }};
    QString name;
    QString image;
    QString extra;
    bool answeredInside = false;
    bool failed = false; // the later answer said it failed
};

// The third field is the country code matched against a number's international prefix.
const QString German = QStringLiteral("Germany:De.Lookup:49");
const QString NorthAmerican = QStringLiteral("North America:Na.Lookup:1");

} // namespace

class ReverseLookupDispatchTest : public QObject {
    Q_OBJECT

private slots:
    void asksTheSelectedThenTheNumbersCountry_data();
    void asksTheSelectedThenTheNumbersCountry();
    void pluginErrorIsReportedWithTheResultSoFar_data();
    void pluginErrorIsReportedWithTheResultSoFar();
    void directoryWithoutAnswerFailsTheLookupUnlessOneNames_data();
    void directoryWithoutAnswerFailsTheLookupUnlessOneNames();
    void answerAfterTheDispatchIsGoneIsDropped();
    void webTextComesBackPlain();
    void pictureIsKeptOnlyWhenItReadsAsOne_data();
    void pictureIsKeptOnlyWhenItReadsAsOne();
};

// Numbers with fewer than five digits ask nobody. In these rows a plug-in whose code matches the
// number, and which misses, gives result true with its country in extra, and a later find keeps
// that extra.
void ReverseLookupDispatchTest::asksTheSelectedThenTheNumbersCountry_data()
{
    QTest::addColumn<QStringList>("holders");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("finders");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("extra");

    const QStringList both{German, NorthAmerican};
    const QString de = QStringLiteral("De.Lookup");
    const QString na = QStringLiteral("Na.Lookup");
    QTest::newRow("4 digits") << both << de << "1234" << QStringList() << QStringList() << false << "";
    QTest::newRow("no digits") << both << de << "anonymous" << QStringList() << QStringList() << false << "";
    // Other signs do not count: "+1-2 3/4" holds only the four digits 1234.
    QTest::newRow("4 digits among other signs") << both << de << "+1-2 3/4" << QStringList() << QStringList() << false
                                                << "";
    // Five digits are enough to ask the selected one, but without an international prefix nobody
    // else is asked.
    QTest::newRow("5 digits") << both << de << "12345" << QStringList() << QStringList{de} << false << "";
    QTest::newRow("selected finds") << both << de << "+49301234567" << QStringList{de} << QStringList{de} << true << "";
    QTest::newRow("national miss asks nobody else")
        << both << de << "0301234567" << QStringList() << QStringList{de} << false << "";
    QTest::newRow("+49 miss gives the country") << both << de << "+49301234567" << QStringList() << QStringList{de}
                                                << true << "Germany";
    QTest::newRow("0049 like +49") << both << de << "0049301234567" << QStringList() << QStringList{de} << true
                                   << "Germany";
    QTest::newRow("+1 asks the country's plug-in")
        << both << de << "+12125551234" << QStringList() << QStringList{de, na} << true << "North America";
    QTest::newRow("+1 found by the country's plug-in")
        << both << de << "+12125551234" << QStringList{na} << QStringList{de, na} << true << "";
    // After the '+' the digits begin with 0, so of the non-selected plug-ins only the one with
    // code 0 is asked.
    QTest::newRow("+0049 matches only code 0")
        << QStringList{German, NorthAmerican, "Anywhere:Any.Lookup:0"} << de << "+0049301234567" << QStringList()
        << QStringList{de, "Any.Lookup"} << true << "Anywhere";
    QTest::newRow("code 0 selected is not asked again")
        << QStringList{German, "Anywhere:Any.Lookup:0"} << "Any.Lookup" << "+49301234567" << QStringList()
        << QStringList{"Any.Lookup", de} << true << "Anywhere";
    QTest::newRow("three-digit code") << QStringList{German, "Ireland:Ie.Lookup:353"} << de << "+35312345678"
                                      << QStringList() << QStringList{de, "Ie.Lookup"} << true << "Ireland";
    QTest::newRow("three-digit code, other number")
        << QStringList{German, "Ireland:Ie.Lookup:353"} << de << "+35412345678" << QStringList() << QStringList{de}
        << false << "";
    // Plug-ins that share the selected one's code are not asked after it misses.
    QTest::newRow("same code as the selected skipped")
        << QStringList{German, "Germany:De2.Lookup:49", "Germany:De3.Lookup:49"} << de << "+49301234567"
        << QStringList() << QStringList{de} << true << "Germany";
    // Plug-ins with a matching code are asked in the order they were added, and the asking stops
    // at the first that names the caller.
    QTest::newRow("other matching codes asked in order until one finds")
        << QStringList{German, NorthAmerican, "North America:Na2.Lookup:1", "North America:Na3.Lookup:1"} << de
        << "+12125551234" << QStringList{"Na2.Lookup"} << QStringList{de, na, "Na2.Lookup"} << true
        << "North America";
    QTest::newRow("nothing selected") << both << "" << "+12125551234" << QStringList() << QStringList() << false << "";
    QTest::newRow("selection not loaded") << both << "Gone.Lookup" << "+12125551234" << QStringList() << QStringList()
                                          << false << "";
}

// Each row is run twice, once through the direct query and once through the later path, and both
// must agree.
void ReverseLookupDispatchTest::asksTheSelectedThenTheNumbersCountry()
{
    QFETCH(QStringList, holders);
    QFETCH(QString, selected);
    QFETCH(QString, number);
    QFETCH(QStringList, finders);
    QFETCH(QStringList, asked);
    QFETCH(bool, result);
    QFETCH(QString, extra);
    testing::TestEnvironment env;
    // Plug-ins that can answer later are asked so when the caller goes on meanwhile.
    for (const bool later : {false, true}) {
        // A fresh Dispatch per pass, so asked and log start empty.
        Dispatch dispatch(holders, selected);
        dispatch.script.finders = finders;

        QString variable = number;
        QCOMPARE(dispatch.ask(variable, later), result);
        // Only an answer that no plug-in gave comes at once.
        QCOMPARE(dispatch.answeredInside, later && asked.isEmpty());
        QCOMPARE(dispatch.script.asked, asked);
        QCOMPARE(dispatch.extra, extra);
        // The number passed by reference must come back unchanged.
        QCOMPARE(variable, number);
        // A miss or a short number never opens a message box.
        QCOMPARE(env.boxes().texts(), QStringList());
        QStringList expectedLog;
        for (const QString& progId : asked)
            expectedLog << QStringLiteral("Reverse-Lookup: %1 in %2 (Country: %3)")
                               .arg(number, progId, QString::number(dispatch.plugins->Item(progId)->CountryCode));
        // Non-digits are removed before the count, so "1234" and "+1-2 3/4" both count 4 and
        // expect the too-short line after the asked ones.
        if (QString(number).remove(QRegularExpression("[^0-9]")).size() < 5)
            expectedLog << QStringLiteral("No reverse lookup: CallerID too short for reverse lookup");
        QCOMPARE(dispatch.log, expectedLog);
    }
}

void ReverseLookupDispatchTest::pluginErrorIsReportedWithTheResultSoFar_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("extra");
    QTest::newRow("the selected") << "De.Lookup" << QStringList{"De.Lookup"} << false << "";
    // For "+12125551234" the code-0 plug-in is asked after the selected one and gives "Anywhere";
    // Na.Lookup then fails, yet the result so far (true with "Anywhere") is kept.
    QTest::newRow("a later one") << "Na.Lookup" << QStringList{"De.Lookup", "Any.Lookup", "Na.Lookup"} << true
                                 << "Anywhere";
}

void ReverseLookupDispatchTest::pluginErrorIsReportedWithTheResultSoFar()
{
    QFETCH(QString, failing);
    QFETCH(QStringList, asked);
    QFETCH(bool, result);
    QFETCH(QString, extra);
    testing::TestEnvironment env;
    for (const bool later : {false, true}) {
        // The environment lives across both passes, so its caught boxes are cleared to count one
        // report per pass.
        env.boxes().requests.clear();
        Dispatch dispatch({German, "Anywhere:Any.Lookup:0", NorthAmerican}, "De.Lookup");
        dispatch.script.failing = {failing};

        QString number = QStringLiteral("+12125551234");
        QCOMPARE(dispatch.ask(number, later), result);
        QCOMPARE(dispatch.script.asked, asked);
        QCOMPARE(dispatch.extra, extra);
        const QStringList reports = env.boxes().texts();
        // Each plug-in error shows exactly one box, which carries the error text and its number.
        QCOMPARE(reports.size(), 1);
        QVERIFY2(reports.first().contains("Type mismatch") && reports.first().contains("#13"),
                 qPrintable(reports.first()));
        // Only the later path has a failed flag, so it stays false after the direct query.
        QCOMPARE(dispatch.failed, later);
    }
}

void ReverseLookupDispatchTest::directoryWithoutAnswerFailsTheLookupUnlessOneNames_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QStringList>("silent");
    QTest::addColumn<QStringList>("finders");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("failed");
    const QString de = QStringLiteral("De.Lookup");
    const QString na = QStringLiteral("Na.Lookup");
    // A directory that answers with no name is a plain miss, not a failure.
    QTest::newRow("answered without a name") << "0301234567" << QStringList() << QStringList() << QStringList{de}
                                             << false << "" << false;
    QTest::newRow("selected silent") << "0301234567" << QStringList{de} << QStringList() << QStringList{de} << false
                                     << "" << true;
    // Another plug-in naming the caller clears the failure left by the silent one.
    QTest::newRow("selected silent, the country's names")
        << "+12125551234" << QStringList{de} << QStringList{na} << QStringList{de, na} << true << "" << false;
    // A silent selected plug-in whose code matches "+49" still gives the country, yet the answer
    // says it failed.
    QTest::newRow("selected silent, its country given") << "+49301234567" << QStringList{de} << QStringList()
                                                        << QStringList{de} << true << "Germany" << true;
    QTest::newRow("the country's silent") << "+12125551234" << QStringList{na} << QStringList() << QStringList{de, na}
                                          << true << "North America" << true;
}

// A directory that gave no answer is logged, not reported, and the query goes on as after a
// miss; the answer tells it failed unless a plug-in named the caller.
void ReverseLookupDispatchTest::directoryWithoutAnswerFailsTheLookupUnlessOneNames()
{
    QFETCH(QString, number);
    QFETCH(QStringList, silent);
    QFETCH(QStringList, finders);
    QFETCH(QStringList, asked);
    QFETCH(bool, result);
    QFETCH(QString, extra);
    QFETCH(bool, failed);
    testing::TestEnvironment env;
    Dispatch dispatch({German, NorthAmerican}, "De.Lookup");
    dispatch.script.silent = silent;
    dispatch.script.finders = finders;

    QString variable = number;
    QCOMPARE(dispatch.ask(variable, true), result);
    QCOMPARE(dispatch.failed, failed);
    QCOMPARE(dispatch.script.asked, asked);
    QCOMPARE(dispatch.extra, extra);
    // Each silent directory's message ends up in the dispatch log.
    for (const QString& progId : silent)
        QVERIFY2(dispatch.log.contains("GET " + progId + ": no answer within 8000 ms"),
                 qPrintable(dispatch.log.join('\n')));
    // Silence is logged only; no box appears.
    QCOMPARE(env.boxes().texts(), QStringList());
}

void ReverseLookupDispatchTest::answerAfterTheDispatchIsGoneIsDropped()
{
    testing::TestEnvironment env;
    Script script;
    script.finders = {"De.Lookup"};
    ColReversePlugins plugins([&](const QString& progId) {
        return sdk::PluginResult<std::unique_ptr<sdk::IKestrinReversePlugin>>(
            std::make_unique<FakeDirectory>(progId, 49, script));
    });
    plugins.Add("Germany", "De.Lookup");
    OptionList selection;
    selection.setCurrentIndex(selection.addItem("De.Lookup", 0, "De.Lookup"));
    // Held in a unique_ptr so it can be destroyed while its deferred lookup is still queued.
    auto dispatch = std::make_unique<ReverseLookupDispatch>([&] { return &plugins; }, selection, [](const QString&) {});

    bool answered = false;
    dispatch->QueryReversePluginLater({QStringLiteral("0301234567"), {}, {}, {}},
                                      [&](bool, const sdk::ReverseLookupTexts&, bool) { answered = true; });
    // Destroyed before the event loop has run, so the fake's timer fires after the dispatch is
    // gone.
    dispatch.reset();
    // Waits until the fake actually ran, which shows the plug-in list outlived the dispatch.
    QTRY_COMPARE(script.asked, QStringList{"De.Lookup"});
    // One more pass of events for any answer queued after the lookup, so a late callback would be
    // seen.
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

void ReverseLookupDispatchTest::webTextComesBackPlain()
{
    testing::TestEnvironment env;
    Dispatch dispatch({German}, "De.Lookup");
    dispatch.script.finders = {"De.Lookup"};
    // A tab, a CR LF pair, a DEL character and 10000 letters.
    dispatch.script.name = "A\tB\r\nC\x7f" + QString(10000, u'x');
    dispatch.script.image = env.path("missing.bmp");

    QString number = QStringLiteral("0301234567");
    QVERIFY(dispatch.ask(number));
    // Each of the four control characters becomes one space, and the text is cut to 255
    // characters: "A B  C " is 7, plus 248 'x'.
    QCOMPARE(dispatch.name, "A B  C " + QString(248, u'x'));
    // A path to a file that does not exist is dropped.
    QCOMPARE(dispatch.image, QString());
}

void ReverseLookupDispatchTest::pictureIsKeptOnlyWhenItReadsAsOne_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("kept");
    QTest::newRow("bitmap") << "bitmap" << true;
    QTest::newRow("missing") << "missing" << false;
    QTest::newRow("folder") << "folder" << false;
    QTest::newRow("not a picture") << "text" << false;
    // One byte more than MaxPictureBytes.
    QTest::newRow("over 1 MiB") << "large" << false;
}

void ReverseLookupDispatchTest::pictureIsKeptOnlyWhenItReadsAsOne()
{
    QFETCH(QString, kind);
    QFETCH(bool, kept);
    testing::TestEnvironment env;
    const QString path = env.path("picture.bmp");
    if (kind == u"bitmap") {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::red);
        QVERIFY(image.save(path, "BMP"));
    } else if (kind == u"folder") {
        QVERIFY(QDir().mkpath(path));
    } else if (kind != u"missing") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Either MaxPictureBytes + 1 bytes or a short text, neither of which reads as a picture.
        file.write(kind == u"large" ? QByteArray(ReverseLookupDispatch::MaxPictureBytes + 1, 'x') : "no picture");
    }
    Dispatch dispatch({German}, "De.Lookup");
    dispatch.script.finders = {"De.Lookup"};
    dispatch.script.image = path;

    QString number = QStringLiteral("0301234567");
    QVERIFY(dispatch.ask(number));
    // The path is kept only for the real bitmap; every other kind leaves the picture empty.
    QCOMPARE(dispatch.image, kept ? path : QString());
}

// A GUI-less application still runs an event loop, which the deferred lookups and qWaitFor need.
QTEST_GUILESS_MAIN(ReverseLookupDispatchTest)
#include "tst_reverselookupdispatch.moc"
