/*
 * Tests the North-American reverse-lookup plug-in by loading its module through the real
 * registration path and pointing it at a FakeHttpServer in place of its directory. The tests check
 * the boxes and country code, the display form it writes into the number, the name and address it
 * takes from the first listing, and that numbers outside its plan send no request. Each lookup
 * test asks both at once and later, and expects the same four texts either way. One test
 * environment, made in initTestCase, serves the whole run, and init deletes protocol.log before
 * each test so that a test reads only its own log lines.
 */
#include "plugins/reverse/common/tests/ReversePluginTesting.h"

#include <QtTest>

using namespace kestrin;
using testing::FakeHttpServer;
using testing::Asking;
using testing::LookupVariables;

namespace {

const QByteArray Query212 = "/listings.jsp?SRC=&STYPE=AP&PG=L&PP=N&CB=&A=212&X=555&P=1234&PS=15&search=Find+It";
// The image a found lookup is expected to set: the InstallDir saved in initTestCase followed by
// the plug-in's bitmap name.
const QString Image = QStringLiteral("/opt/kestrin/share/verizonweb_userimage.bmp");

QByteArray listing(const QByteArray& name, const QByteArray& address)
{
    // The marker text from 'src=sp"' up to '>' comes right before the name. The name runs to
    // "</a><br>" and the address runs to the next "</span>", which is where the reader looks for
    // them.
    return "<span class=\"listing\"><a href=\"/x\" src=sp\" target=\"_blank\" rel=\"nofollow\" >" + name + "</a><br>"
        + address + "</span>";
}

QByteArray page(const QByteArray& body)
{
    // The HTML content type with a UTF-8 charset, so the body's bytes are read as UTF-8.
    return testing::httpAnswer(200, "<html><body>" + body + "</body></html>", "text/html; charset=utf-8");
}

} // namespace

class VerizonWebTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void answersAsTheNorthAmericanDirectory();
    void readsTheFirstListing_data();
    void readsTheFirstListing();
    void writesNorthAmericanNumbersInTheirDisplayForm_data();
    void writesNorthAmericanNumbersInTheirDisplayForm();
    void leavesOtherNumbersAlone_data();
    void leavesOtherNumbersAlone();
    void fetchFailureKeepsTheOutputs();

private:
    // The plug-in created through its module, asking server.
    std::unique_ptr<sdk::IKestrinReversePlugin> pluginAsking(const FakeHttpServer& server);

    // One world for the whole run: the module keeps the hive it opened first.
    std::unique_ptr<testing::TestEnvironment> m_env;
};

void VerizonWebTest::initTestCase()
{
    // The environment must exist before the settings are saved, because they go into its machine
    // hive. The module keeps the first hive it opened for the rest of the run.
    m_env = testing::pluginTestEnvironment();
    SaveMachineSetting(QString(), QStringLiteral("InstallDir"), QStringLiteral("/opt/kestrin/share/"));
    // Turns logging on so that the plug-in writes protocol.log, which fetchFailureKeepsTheOutputs
    // reads.
    SaveMachineSetting(QString(), QStringLiteral("Log"), QStringLiteral("1"));
}

void VerizonWebTest::init()
{
    // fetchFailureKeepsTheOutputs calls this again between its two ways of asking, so each pass
    // finds only its own fetch line.
    QFile::remove(m_env->path(QStringLiteral("state/KestVerizonWeb/protocol.log")));
}

std::unique_ptr<sdk::IKestrinReversePlugin> VerizonWebTest::pluginAsking(const FakeHttpServer& server)
{
    return testing::pluginAsking(server, QStringLiteral("KestVerizonWeb.CLookUp"), QStringLiteral(KESTVERIZONWEB_MODULE));
}

void VerizonWebTest::answersAsTheNorthAmericanDirectory()
{
    // No routes are needed, because this test makes no lookup.
    FakeHttpServer server({});
    auto plugin = pluginAsking(server);
    QVERIFY(plugin);
    QCOMPARE(plugin->CountryCode().value(), qint16(1));
    QCOMPARE(plugin->hasOptions().value(), false);
    // The NextBox must be made before the call shows its box, since its timer closes whatever
    // modal box is up when the event loop runs. ShowOptions shows nothing, so the box seen stays
    // "".
    testing::NextBox options;
    QVERIFY(plugin->ShowOptions(nullptr).ok());
    QCOMPARE(options.seen(), QString());
    testing::NextBox about;
    QVERIFY(plugin->ShowAbout(nullptr).ok());
    QVERIFY2(about.seen().startsWith(QStringLiteral("verizonWeb: verizon® Website Reverse Lookup Grabber Plugin\n")),
             qPrintable(about.seen()));
    testing::NextBox help;
    QVERIFY(plugin->ShowHelp(nullptr).ok());
    QCOMPARE(help.seen(), QStringLiteral("verizonWeb: Sorry, no help available..."));
}

void VerizonWebTest::readsTheFirstListing_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("sName");
    QTest::addColumn<QString>("sExtra");
    QTest::addColumn<QString>("sImage");

    // Only the first listing is read. Its address "1 Main St<br>\r\nNew York, NY" loses the tag,
    // and its CR LF becomes one blank, giving "1 Main St New York, NY".
    QTest::newRow("two listings") << listing("John Doe", "1 Main St<br>\r\nNew York, NY") + listing("Jane Roe", "2 Elm St")
                                  << true << "John Doe" << "1 Main St New York, NY" << Image;
    // Only the line break and the tab at the ends are removed, so the blanks inside them stay: "
    // John Doe ".
    QTest::newRow("line break and tab around the name")
        << listing("\n John Doe \t", "1 Main St") << true << " John Doe " << "1 Main St" << Image;
    QTest::newRow("address lines") << listing("John Doe", "line1<br>\r\nline2") << true << "John Doe" << "line1 line2"
                                   << Image;
    QTest::newRow("marker in capitals") << QByteArray("SRC=SP\" TARGET=\"_BLANK\" REL=\"NOFOLLOW\" >Acme</A><BR>x</SPAN>")
                                        << true << "Acme" << "x" << Image;
    // The 20000-character address is cut to its first 4096 characters, so the "<br>" and the "b"
    // beyond them are never read.
    QTest::newRow("long address stretch: its start") << listing("John Doe", QByteArray(20000, 'a') + "<br>\r\nb") << true
                                                     << "John Doe" << QString(4096, u'a') << Image;
    // With no "</span>" anywhere, the name is still read but the address is expected to be empty.
    QTest::newRow("many listings without an end")
        << QByteArray("src=sp\" target=\"_blank\" rel=\"nofollow\" >John Doe</a><br>x").repeated(50000) << true
        << "John Doe" << "" << Image;
    // "&amp;" and the decimal reference stay as written; only "&nbsp;" becomes a blank.
    QTest::newRow("references stay encoded") << listing("Smith &amp; Sons", "5&nbsp;Oak &#8364;") << true
                                             << "Smith &amp; Sons" << "5 Oak &#8364;" << Image;
    // A page without a listing gives false and an empty name, while extra and image keep their
    // values from before the call.
    QTest::newRow("no listing") << QByteArray("<p>No results</p>") << false << "" << "extra before" << "image before";
}

void VerizonWebTest::readsTheFirstListing()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, found);
    QFETCH(QString, sName);
    QFETCH(QString, sExtra);
    QFETCH(QString, sImage);
    FakeHttpServer server({{Query212, page(body)}});
    auto plugin = pluginAsking(server);
    QVERIFY(plugin);

    // answeredInsideTheCall must stay false: a later answer comes through the event loop, never
    // inside BeginReverseLookup.
    for (const Asking asking : {Asking::AtOnce, Asking::Later}) {
        LookupVariables call{QStringLiteral("212-555-1234")};
        QCOMPARE(call.askOf(*plugin, asking).value(), found);
        QVERIFY(!call.answeredInsideTheCall);
        QCOMPARE(call.name, sName);
        QCOMPARE(call.extra, sExtra);
        QCOMPARE(call.image, sImage);
        QCOMPARE(call.number, QStringLiteral("(212) 555-1234"));
    }
}

void VerizonWebTest::writesNorthAmericanNumbersInTheirDisplayForm_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("display");
    // A ten-digit number gets no country prefix. A leading "+1", "001" or "1" gives "+1 " before
    // the same form, and every row sends the same request.
    QTest::newRow("ten digits") << "2125551234" << "(212) 555-1234";
    QTest::newRow("written with blanks and brackets") << "(212) 555 1234" << "(212) 555-1234";
    QTest::newRow("+1") << "+12125551234" << "+1 (212) 555-1234";
    QTest::newRow("001") << "0012125551234" << "+1 (212) 555-1234";
    QTest::newRow("1") << "12125551234" << "+1 (212) 555-1234";
}

void VerizonWebTest::writesNorthAmericanNumbersInTheirDisplayForm()
{
    QFETCH(QString, number);
    QFETCH(QString, display);
    FakeHttpServer server({{Query212, page(listing("John Doe", "1 Main St"))}});
    auto plugin = pluginAsking(server);
    QVERIFY(plugin);

    LookupVariables call{number};
    QCOMPARE(call.askOf(*plugin).value(), true);
    // Exactly one request, to the 212/555/1234 query, whatever way the number was written.
    QCOMPARE(server.requestLines(), QList<QByteArray>{"GET " + Query212 + " HTTP/1.1"});
    QCOMPARE(call.number, display);
}

void VerizonWebTest::leavesOtherNumbersAlone_data()
{
    QTest::addColumn<QString>("number");
    // These rows fall outside the North-American plan, or have no digits at all. No request is
    // sent, the result is false and all four texts are left as they were.
    QTest::newRow("German") << "0049301234567";
    QTest::newRow("seven digits") << "5551234";
    QTest::newRow("eleven digits, not 1") << "22125551234";
    QTest::newRow("+1 with eleven digits") << "+121255512345";
    QTest::newRow("no digits") << "anonymous";
}

void VerizonWebTest::leavesOtherNumbersAlone()
{
    QFETCH(QString, number);
    FakeHttpServer server({});
    auto plugin = pluginAsking(server);
    QVERIFY(plugin);

    for (const Asking asking : {Asking::AtOnce, Asking::Later}) {
        LookupVariables call{number};
        QCOMPARE(call.askOf(*plugin, asking).value(), false);
        QVERIFY(!call.answeredInsideTheCall);
        QVERIFY(server.requests().isEmpty());
        QCOMPARE(call.number, number);
        QCOMPARE(call.name, QStringLiteral("name before"));
        QCOMPARE(call.extra, QStringLiteral("extra before"));
        QCOMPARE(call.image, QStringLiteral("image before"));
    }
}

void VerizonWebTest::fetchFailureKeepsTheOutputs()
{
    // The 404 body holds a valid listing, yet the lookup must be false with the texts unchanged.
    // The status 404 is below 500 and no failure is reported, so the result is a plain false
    // rather than ErrNoAnswer, in both modes.
    FakeHttpServer server({{Query212, testing::httpAnswer(404, listing("John Doe", "1 Main St"))}});
    auto plugin = pluginAsking(server);
    QVERIFY(plugin);

    for (const Asking asking : {Asking::AtOnce, Asking::Later}) {
        init();
        LookupVariables call{QStringLiteral("+12125551234")};
        QCOMPARE(call.askOf(*plugin, asking).value(), false);
        // The number is still rewritten to its display form, since that happens before the fetch.
        QCOMPARE(call.number, QStringLiteral("+1 (212) 555-1234"));
        QCOMPARE(call.name, QStringLiteral("name before"));
        QCOMPARE(call.extra, QStringLiteral("extra before"));
        QCOMPARE(call.image, QStringLiteral("image before"));
        const QString log = testing::readFile(m_env->path(QStringLiteral("state/KestVerizonWeb/protocol.log")));
        // The log line comes from fetchLine, "GET <url>: 404", so this checks its tail.
        QVERIFY2(log.contains(server.url(QString::fromLatin1(Query212)) + QStringLiteral(": 404")), qPrintable(log));
    }
}

QTEST_MAIN(VerizonWebTest)
#include "tst_verizonweb.moc"
