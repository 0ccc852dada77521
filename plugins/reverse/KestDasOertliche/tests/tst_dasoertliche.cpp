/*
 * Drives the German plug-in through its module against a FakeHttpServer that serves canned answers
 * keyed by request path. The tests then check the texts a lookup writes, the requests sent, the
 * boxes shown and the lines in protocol.log. Each test builds its server first, then a
 * GermanPlugin asking it, which also rewrites the machine settings the plug-in reads. init deletes
 * the log before every test so each one reads only its own lines, while one TestEnvironment serves
 * the whole run.
 */
#include "plugins/reverse/common/basReversePlugins.h"
#include "plugins/reverse/common/tests/ReversePluginTesting.h"

#include "common/LanguageStartup.h"
#include "common/LocVesk.h"
#include "common/testsupport/LanguageChecks.h"

#include <QtTest>

using namespace kestrin;
using testing::FakeHttpServer;
using testing::Asking;
using testing::LookupVariables;

namespace {

// Mirrors the order in which queryOf gives its pairs; each test appends the number as it is sent.
const QByteArray QueryPath = "/Controller?context=4&form_name=search_inv&action=43&page=5&ph=";
// InstallDir as GermanPlugin saves it, trailing slash included, followed by the plug-in's picture
// file.
const QString Image = QStringLiteral("/opt/kestrin/share/brivanta_userimage.bmp");

// Status 200 with the body wrapped in html and body tags, so the logged start of such a page
// includes that wrapper too.
QByteArray page(const QByteArray& body)
{
    return testing::httpAnswer(200, "<html><body>" + body + "</body></html>", "text/html; charset=utf-8");
}

// The German plug-in created through its module, asking the given server.
struct GermanPlugin {
    explicit GermanPlugin(const FakeHttpServer& server)
    {
        // Settings are saved before the plug-in is made; Debug "1" is what lets the logging tests
        // find protocol.log written.
        SaveMachineSetting(QString(), QStringLiteral("InstallDir"), QStringLiteral("/opt/kestrin/share/"));
        SaveMachineSetting(QString(), QStringLiteral("Debug"), QStringLiteral("1"));
        plugin = testing::pluginAsking(server, QStringLiteral("KestDasOertliche.CLookUp"),
                                       QStringLiteral(KESTDASOERTLICHE_MODULE));
    }
    std::unique_ptr<sdk::IKestrinReversePlugin> plugin;
};

} // namespace

class DasOertlicheTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void answersAsTheGermanDirectory();
    void readsNameAndAddressFromTheResultPage_data();
    void readsNameAndAddressFromTheResultPage();
    void unusablePagesLeaveTheOutputs_data();
    void unusablePagesLeaveTheOutputs();
    void pageFullOfMarkupGivesItsListing();
    void silentDirectoryGivesNoName();
    void deletedPluginDropsItsLookup();
    void logsOnlyTheStartOfAnUnexpectedPage();
    void logsInTheHostsLanguage();

private:
    QString logFile() const { return m_env->path(QStringLiteral("state/KestDasOertliche/protocol.log")); }

    // One world for the whole run: the module keeps the hive it opened first.
    std::unique_ptr<testing::TestEnvironment> m_env;
};

void DasOertlicheTest::initTestCase()
{
    m_env = testing::pluginTestEnvironment();
}

void DasOertlicheTest::init()
{
    QFile::remove(logFile());
}

// The constructor's details show through the plug-in: country code 49, no options, no box from
// ShowOptions, and an about text that begins with the display name and the first words of the
// description.
void DasOertlicheTest::answersAsTheGermanDirectory()
{
    FakeHttpServer server({});
    GermanPlugin german(server);
    QVERIFY(german.plugin);
    QCOMPARE(german.plugin->CountryCode().value(), qint16(49));
    QCOMPARE(german.plugin->hasOptions().value(), false);

    // Each NextBox is made before the call whose box it records; seen() is empty when no box
    // appeared.
    testing::NextBox options;
    QVERIFY(german.plugin->ShowOptions(nullptr).ok());
    QCOMPARE(options.seen(), QString());
    testing::NextBox about;
    QVERIFY(german.plugin->ShowAbout(nullptr).ok());
    QVERIFY2(about.seen().startsWith(QStringLiteral("dasOertliche: Rückwärtssuche über ")), qPrintable(about.seen()));
    testing::NextBox help;
    QVERIFY(german.plugin->ShowHelp(nullptr).ok());
    QCOMPARE(help.seen(), QStringLiteral("dasOertliche: Sorry, no help available..."));
}

void DasOertlicheTest::readsNameAndAddressFromTheResultPage_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QByteArray>("query"); // the number as sent
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("sNumber");
    QTest::addColumn<QString>("sName");
    QTest::addColumn<QString>("sExtra");

    // Rows without this address, or with one that has no end, expect sExtra to keep "extra
    // before", the value a call starts with.
    const QByteArray address = "<div class=\"strasse\">Musterweg 1,&nbsp;12345 M&#252;nster</div>";
    QTest::newRow("national number")
        << "030/1234567" << QByteArray("0301234567")
        << "<span class=\"preview\">Erika Mustermann</span>" + address << true << "0301234567" << "Erika Mustermann"
        << "Musterweg 1, 12345 Münster";
    // The plus survives in sNumber but is percent-encoded in the query.
    QTest::newRow("international number encoded")
        << "+49 30 1234567" << QByteArray("%2B49301234567") << "<span class=\"preview\">Erika</span>" + address
        << true << "+49301234567" << "Erika" << "Musterweg 1, 12345 Münster";
    // All markers are searched case-insensitively.
    QTest::newRow("marker in capitals") << "0301234567" << QByteArray("0301234567")
                                        << QByteArray("<SPAN CLASS=\"PREVIEW\">Erika</SPAN>") << true << "0301234567"
                                        << "Erika" << "extra before";
    // The name marker lacks its closing quote, so a class list such as "preview hit" still
    // matches; tags inside the name are stripped.
    QTest::newRow("tags in the name cell")
        << "0301234567" << QByteArray("0301234567") << QByteArray("<span class=\"preview hit\"><b>Beispiel</b> GmbH</span>")
        << true << "0301234567" << "Beispiel GmbH" << "extra before";
    // Unlike the address, the name is not entity-decoded; &nbsp; and the line breaks become
    // blanks, and the ends are trimmed.
    QTest::newRow("name not decoded, nbsp and line breaks blank")
        << "0301234567" << QByteArray("0301234567")
        << QByteArray("<span class=\"preview\">\r\n Meier &amp;&nbsp;S\xc3\xb6hne\r\n</span>") << true << "0301234567"
        << "Meier &amp; Söhne" << "extra before";
    // A blank name trims to empty, so the call reports false, yet the answer has already written
    // the image and the address.
    QTest::newRow("empty name keeps image and address")
        << "0301234567" << QByteArray("0301234567") << "<span class=\"preview\"> </span>" + address << false
        << "0301234567" << "" << "Musterweg 1, 12345 Münster";
    // The address end is sought from the address marker on, so an earlier "</div>" is ignored.
    QTest::newRow("div end before the address marker")
        << "0301234567" << QByteArray("0301234567")
        << "<span class=\"preview\">Erika</span><div>Anzeige</div>" + address << true << "0301234567" << "Erika"
        << "Musterweg 1, 12345 Münster";
    QTest::newRow("address far into the page")
        << "0301234567" << QByteArray("0301234567")
        << "<span class=\"preview\">Erika</span>" + QByteArray(40000, 'x') + address << true << "0301234567"
        << "Erika" << "Musterweg 1, 12345 Münster";
    // References are decoded before tags are stripped, so "&lt;b&gt;" turns into a tag and
    // vanishes.
    QTest::newRow("references of any size")
        << "0301234567" << QByteArray("0301234567")
        << QByteArray("<span class=\"preview\">Erika</span><div class=\"strasse\">&#338;ufstra&szlig;e &#8364; "
                      "&lt;b&gt;1&lt;/b&gt;</div>")
        << true << "0301234567" << "Erika" << "Œufstraße € 1";
    // No "</div>" after the marker means no address at all, not a partial one.
    QTest::newRow("address without end") << "0301234567" << QByteArray("0301234567")
                                         << QByteArray("<span class=\"preview\">Erika</span><div class=\"strasse\">x")
                                         << true << "0301234567" << "Erika" << "extra before";
}

void DasOertlicheTest::readsNameAndAddressFromTheResultPage()
{
    QFETCH(QString, number);
    QFETCH(QByteArray, query);
    QFETCH(QByteArray, body);
    QFETCH(bool, found);
    QFETCH(QString, sNumber);
    QFETCH(QString, sName);
    QFETCH(QString, sExtra);
    FakeHttpServer server({{QueryPath + query, page(body)}});
    GermanPlugin german(server);
    QVERIFY(german.plugin);

    // Both ways of asking must give the same texts; each sends its own request, hence two on the
    // server.
    for (const Asking asking : {Asking::AtOnce, Asking::Later}) {
        LookupVariables call{number};
        QCOMPARE(call.askOf(*german.plugin, asking).value(), found);
        QVERIFY(!call.answeredInsideTheCall);
        QCOMPARE(server.requestLines().last(), "GET " + QueryPath + query + " HTTP/1.1");
        QCOMPARE(call.number, sNumber);
        QCOMPARE(call.name, sName);
        QCOMPARE(call.extra, sExtra);
        QCOMPARE(call.image, Image);
    }
    QCOMPARE(server.requests().size(), 2);
}

// logged is a fragment expected in protocol.log; noAnswer marks the rows expected to be reported
// as ErrNoAnswer when asked later.
void DasOertlicheTest::unusablePagesLeaveTheOutputs_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("logged"); // in protocol.log
    QTest::addColumn<bool>("noAnswer");  // the directory said nothing of the number
    QTest::newRow("no marker") << page("<p>Kein Treffer</p>") << "<p>Kein Treffer</p>" << false;
    // No ">" after the marker makes readResultPage throw; readPage catches it, and the answer logs
    // it with the "RaiseError: " prefix.
    QTest::newRow("marker without its tag end") << page("<span class=\"preview") << "RaiseError: " << false;
    QTest::newRow("marker without a name end") << page("<span class=\"preview\">Erika") << "RaiseError: " << false;
    // Content-Length promises 1000 bytes but only 34 follow, the length of "<span
    // class=\"preview\">Erika</span>": 22 for the tag, 5 for the name and 7 for the end tag.
    QTest::newRow("cut off") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<span class=\"preview\">Erika</span>")
                             << ": the answer (status 200) was cut off after 34 bytes" << true;
    // A 404 is not read, even though its body would yield a name.
    QTest::newRow("not found") << testing::httpAnswer(404, "<span class=\"preview\">Erika</span>") << ": 404" << false;
    QTest::newRow("server error") << testing::httpAnswer(503, "busy") << ": 503" << true;
}

void DasOertlicheTest::unusablePagesLeaveTheOutputs()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, logged);
    QFETCH(bool, noAnswer);
    FakeHttpServer server({{QueryPath + "0301234567", answer}});
    GermanPlugin german(server);
    QVERIFY(german.plugin);

    for (const Asking asking : {Asking::AtOnce, Asking::Later}) {
        // Cleared on each pass so that the second pass cannot succeed on the first pass's log.
        QFile::remove(logFile());
        testing::NextBox box;
        // Written with a blank, the number still comes back pure, even though the lookup fails.
        LookupVariables call{QStringLiteral("030 1234567")};
        const sdk::PluginResult<bool> found = call.askOf(*german.plugin, asking);
        // Asked later, a directory that said nothing is told apart from one that named nobody.
        if (asking == Asking::Later && noAnswer) {
            QCOMPARE(found.error().number, sdk::ErrNoAnswer);
            QVERIFY2(found.error().description.startsWith("GET " + server.url(QString::fromLatin1(QueryPath)))
                         && found.error().description.contains(logged),
                     qPrintable(found.error().description));
        } else {
            QCOMPARE(found.value(), false);
        }
        // No box appears, and every output other than the number keeps the value the call started
        // with.
        QCOMPARE(box.seen(), QString());
        QCOMPARE(call.number, QStringLiteral("0301234567"));
        QCOMPARE(call.name, QStringLiteral("name before"));
        QCOMPARE(call.image, QStringLiteral("image before"));
        QCOMPARE(call.extra, QStringLiteral("extra before"));
        const QString log = testing::readFile(logFile());
        QVERIFY2(log.contains(logged), qPrintable(log));
    }
}

// Megabytes of tags after the name and of references in the address: only the start of each
// region is read.
void DasOertlicheTest::pageFullOfMarkupGivesItsListing()
{
    // 200000 tags after the name push its end far beyond the first characters pageRegion reads.
    QByteArray tags;
    for (int i = 0; i < 200000; ++i)
        tags += "<t" + QByteArray::number(i) + '>';
    const QByteArray body = "<span class=\"preview\">Erika" + tags + "</span><div class=\"strasse\">Musterweg 1 "
        + QByteArray("&#65;").repeated(200000) + "</div>";
    FakeHttpServer server({{QueryPath + "0301234567", page(body)}});
    GermanPlugin german(server);
    QVERIFY(german.plugin);

    LookupVariables call{QStringLiteral("0301234567")};
    QCOMPARE(call.askOf(*german.plugin, Asking::Later).value(), true);
    QCOMPARE(call.name, QStringLiteral("Erika"));
    QVERIFY2(call.extra.startsWith(QStringLiteral("Musterweg 1 AAAA")), qPrintable(call.extra.left(100)));
    // The address region is cut to its first 4096 characters before decoding, so the result stays
    // below that size.
    QVERIFY(call.extra.size() < 4096);
    // A name beyond the cut would be lost: the log says where the page was cut.
    const QString log = testing::readFile(logFile());
    // The name region is "Erika" plus the tags, 5 + tags.size() characters; the address is 12 for
    // "Musterweg 1 " plus 5 for each of the 200000 references, 1000012 in all.
    QVERIFY2(log.contains(QStringLiteral("The name in the page is %1 characters long; only its first ").arg(5 + tags.size())),
             qPrintable(log.left(1000)));
    QVERIFY2(log.contains(QStringLiteral("The address in the page is %1 characters long; only its first 4096 were read")
                              .arg(12 + 5 * 200000)),
             qPrintable(log.left(1000)));
}

void DasOertlicheTest::silentDirectoryGivesNoName()
{
    // Given no answers, the server stays silent; the lookup ends with false after a single request
    // and logs the URL with "no answer within".
    FakeHttpServer server({});
    GermanPlugin german(server);
    QVERIFY(german.plugin);

    LookupVariables call{QStringLiteral("0301234567")};
    QCOMPARE(call.askOf(*german.plugin).value(), false);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(call.name, QStringLiteral("name before"));
    QCOMPARE(call.extra, QStringLiteral("extra before"));
    QCOMPARE(call.image, QStringLiteral("image before"));
    const QString log = testing::readFile(logFile());
    QVERIFY2(log.contains(server.url(QString::fromLatin1(QueryPath) + QStringLiteral("0301234567: no answer within"))),
             qPrintable(log));
}

void DasOertlicheTest::deletedPluginDropsItsLookup()
{
    FakeHttpServer server({});
    GermanPlugin german(server);
    QVERIFY(german.plugin);
    auto* later = dynamic_cast<sdk::IKestrinReverseLookupLater*>(german.plugin.get());
    QVERIFY(later);

    bool answered = false;
    QVERIFY(later->BeginReverseLookup({QStringLiteral("0301234567"), {}, {}, {}},
                                      [&](const sdk::PluginResult<bool>&, const sdk::ReverseLookupTexts&) {
                                          answered = true;
                                      })
                .ok());
    // Once the request has reached the server, the plug-in is deleted; after pending events run,
    // the callback must never have been called.
    QTRY_COMPARE(server.requests().size(), 1);
    german.plugin.reset();
    QCoreApplication::processEvents();
    QVERIFY(!answered);
}

void DasOertlicheTest::logsOnlyTheStartOfAnUnexpectedPage()
{
    // 4096 a's then 10000 b's: the checks below hold only while LoggedPageChars is at most 4096.
    const QByteArray changedPage = QByteArray(4096, 'a') + QByteArray(10000, 'b');
    FakeHttpServer server({{QueryPath + "0301234567", testing::httpAnswer(200, changedPage)}});
    GermanPlugin german(server);
    QVERIFY(german.plugin);

    LookupVariables call{QStringLiteral("0301234567")};
    QCOMPARE(call.askOf(*german.plugin).value(), false);
    const QString log = testing::readFile(logFile());
    QVERIFY2(log.contains(QString(reverse::LoggedPageChars, u'a')), qPrintable(log.left(300)));
    // Nothing of the page past its start: no more a's, none of the b's after them.
    QVERIFY(!log.contains(QString(reverse::LoggedPageChars + 1, u'a')));
    QVERIFY(!log.contains(QStringLiteral("abb")));

    // Without Debug and Log the plug-in writes nothing.
    SaveMachineSetting(QString(), QStringLiteral("Debug"), QStringLiteral("0"));
    QFile::remove(logFile());
    // The reused call already holds the pure number.
    QCOMPARE(call.askOf(*german.plugin).value(), false);
    QVERIFY(!QFile::exists(logFile()));
}

// The plug-in's lines follow the language the host shows, switched between two lookups too.
void DasOertlicheTest::logsInTheHostsLanguage()
{
    // A private install directory holding a copy of the shipped language database; InstallDir is
    // switched to it only after the plug-in exists, and the guard restores both settings for the
    // tests that follow.
    const QString install = m_env->path(QStringLiteral("install/"));
    QVERIFY(QDir().mkpath(install));
    QVERIFY(QFile::copy(testing::shippedLanguageDatabase(), install + QLatin1String(LanguageDatabaseFile)));
    const QByteArray body = "<p>Kein Treffer</p>";
    FakeHttpServer server({{QueryPath + "0301234567", page(body)}});
    GermanPlugin german(server);
    QVERIFY(german.plugin);
    SaveMachineSetting(QString(), QStringLiteral("InstallDir"), install);
    const auto restore = qScopeGuard([] {
        SaveMachineSetting(QString(), QStringLiteral("InstallDir"), QStringLiteral("/opt/kestrin/share/"));
        SaveUserSetting(QString(), QStringLiteral("LanguageColumn"), QStringLiteral("Native"));
    });

    // Every menu language and Native in turn, switched through LanguageColumn between lookups of
    // the same plug-in; host opens the same language to give the expected line.
    for (const QString& language : testing::menuLanguages() + QStringList{QStringLiteral("Native")}) {
        SaveUserSetting(QString(), QStringLiteral("LanguageColumn"), language);
        LocVesk host;
        QVERIFY2(testing::openShippedLanguage(host, language), qPrintable(host.sErrDescription()));
        QFile::remove(logFile());
        LookupVariables call{QStringLiteral("0301234567")};
        QCOMPARE(call.askOf(*german.plugin, Asking::Later).value(), false);
        const QString log = testing::readFile(logFile());
        // The expected line is the translated template with %s replaced by the page as served,
        // wrapper included.
        const QString line = host.getTranslation(QStringLiteral("No listing in the page: %s"),
                                                 {QStringLiteral("<html><body>") + body + QStringLiteral("</body></html>")});
        QVERIFY2(log.contains(line), qPrintable(language + u'\n' + log));
    }
}

// QTEST_MAIN supplies main; the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(DasOertlicheTest)
#include "tst_dasoertliche.moc"
