/*
 * Tests the error-report path end to end. buildErrorReport turns a context and an optional
 * ErrorInfo into CRLF-separated text, and translated fills placeholders. trapErrors and
 * caughtError turn thrown exceptions into ErrorInfo. RaiseError logs the report and then shows it
 * in a message box. Each raising test builds a testing::TestEnvironment, whose boxes() records
 * every box request, and installs component().mainLogSink to collect log lines. Because
 * component() settings persist between test functions, init resets the box mode before each one.
 */
#include "common/Component.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/testsupport/TestEnvironment.h"
#include "sdk/PluginError.h"

#include <QFile>
#include <QtTest>

#include <functional>
#include <optional>
#include <stdexcept>

using namespace kestrin;

namespace {

// Expected after a blank line when restartHint is set and an error is given. Its inner bare "\r"
// shows that buildErrorReport appends the hint verbatim and only adds the closing CRLF.
const QString hint = QStringLiteral("Restarting or reinstalling the program helps in most cases.\r"
                                    "Sorry for the inconvenience.");

// A backend whose show always throws, used to prove that RaiseError swallows a failing message box
// as well as a failing log.
struct ThrowingBoxes : MessageBoxBackend {
    MessageBoxAnswer show(const MessageBoxRequest&) override { throw std::runtime_error("no display"); }
};

// A file that cannot be opened yields an empty array, so a log file that was never written fails
// the comparison instead of aborting the test.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Registered so QTest data columns can carry an optional error and a callable thrower.
Q_DECLARE_METATYPE(std::optional<kestrin::ErrorInfo>)
Q_DECLARE_METATYPE(std::function<void()>)

class ErrorReportTest : public QObject {
    Q_OBJECT
private slots:
    // Resets the self-confirming box mode so that a row of boxFallsBackToCritical that sets it
    // cannot change how later tests' boxes are shown.
    void init() { component().selfConfirmingErrorBox = false; }

    void reportText_data();
    void reportText();
    void defaultTranslation_data();
    void defaultTranslation();
    void trapCarriesNumberSourceAndLine();
    void caughtErrorKeepsWhatWasThrown_data();
    void caughtErrorKeepsWhatWasThrown();
    void logsThroughSinkOnceInstalled();
    void logsToFileWithoutSink();
    void emptyCallGivesBareLineAndEmptyBox();
    void boxFallsBackToCritical_data();
    void boxFallsBackToCritical();
    void failingLogStillShowsBox();
};

void ErrorReportTest::reportText_data()
{
    QTest::addColumn<QString>("context");
    QTest::addColumn<std::optional<ErrorInfo>>("error");
    QTest::addColumn<bool>("restartHint");
    QTest::addColumn<QString>("expected");

    QTest::newRow("full report") << "Form_Load#Open database" << std::optional(ErrorInfo{5, "Bad call", "Kestrin", 120})
                                 << true
                                 << "Form_Load\r\nOpen database\r\nBad call\r\n#5\r\nSource: Kestrin - Zeile: 120\r\n\r\n"
                                        + hint + "\r\n";
    QTest::newRow("message only: no # line") << "ctx" << std::optional(ErrorInfo{-1, "Unable to open", "Kestrin", 0})
                                             << false << "ctx\r\nUnable to open\r\n";
    QTest::newRow("number 0: no # line") << "" << std::optional(ErrorInfo{0, "d", "lib", 7}) << false
                                         << "d\r\nSource: lib - Zeile: 7\r\n";
    QTest::newRow("line 0: no Source line") << "" << std::optional(ErrorInfo{3, "d", "lib", 0}) << false << "d\r\n#3\r\n";
    QTest::newRow("negative number") << "" << std::optional(ErrorInfo{-2147221504, "d", "x", 0}) << false
                                     << "d\r\n#-2147221504\r\n";
    QTest::newRow("# in context breaks lines") << "a#b" << std::optional<ErrorInfo>() << false << "a\r\nb\r\n";
    QTest::newRow("hint needs an error") << "ctx" << std::optional<ErrorInfo>() << true << "ctx\r\n";
    QTest::newRow("nothing at all") << "" << std::optional<ErrorInfo>() << true << "";
}

void ErrorReportTest::reportText()
{
    QFETCH(QString, context);
    QFETCH(std::optional<ErrorInfo>, error);
    QFETCH(bool, restartHint);
    QFETCH(QString, expected);
    // A pointer is passed only when the optional holds a value, so an empty optional exercises the
    // nullptr branch.
    QCOMPARE(buildErrorReport(context, error ? &*error : nullptr, restartHint), expected);
}

void ErrorReportTest::defaultTranslation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("values");
    QTest::addColumn<QString>("expected");

    // Only the exact lower-case marks {\r} and {\n} become CR and LF. Each %s takes the next value
    // from left to right. Unmatched placeholders stay, surplus values are dropped, and inserted
    // values are never searched again for %s or marks.
    QTest::newRow("marks") << "a{\\r}b{\\n}c{\\r}{\\n}d" << QStringList() << "a\rb\nc\r\nd";
    QTest::newRow("marks are case-sensitive") << "a{\\R}b{ \\n}" << QStringList() << "a{\\R}b{ \\n}";
    QTest::newRow("values in order") << "%s called %s" << QStringList{"Ann", "Bob"} << "Ann called Bob";
    QTest::newRow("surplus placeholder stays") << "%s and %s" << QStringList{"x"} << "x and %s";
    QTest::newRow("surplus value dropped") << "only %s" << QStringList{"x", "y"} << "only x";
    QTest::newRow("inserted text is not searched") << "%s and %s" << QStringList{"%s", "y"} << "%s and y";
    QTest::newRow("marks inside values stay") << "[%s]" << QStringList{"{\\r}"} << "[{\\r}]";
}

void ErrorReportTest::defaultTranslation()
{
    QFETCH(QString, text);
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    QCOMPARE(translated(text, values), expected);
}

void ErrorReportTest::trapCarriesNumberSourceAndLine()
{
    testing::TestEnvironment env;
    QStringList logged;
    component().mainLogSink = [&](const QString& line) { logged << line; };

    // Captured as the number of the next line, so the expected Source line proves that Error
    // records the line where it was thrown, with component().name as the source.
    const int throwLine = __LINE__ + 1;
    QVERIFY(!trapErrors("ctx", [] { throw Error(42, "boom"); }));
    QCOMPARE(logged.size(), 1);
    QCOMPARE(logged.first(), QString("RaiseError: ctx\r\nboom\r\n#42\r\nSource: %1 - Zeile: %2\r\n")
                                 .arg(component().name)
                                 .arg(throwLine));

    // A plain std::exception contributes only its what() text. The normal return on the next call
    // gives true and logs nothing, which keeps both the log count and the box count at two.
    QVERIFY(!trapErrors("", [] { throw std::runtime_error("plain"); }));
    QCOMPARE(logged.last(), "RaiseError: plain\r\n");
    QVERIFY(trapErrors("", [] {}));
    QCOMPARE(logged.size(), 2);
    QCOMPARE(env.boxes().requests.size(), 2);
}

void ErrorReportTest::caughtErrorKeepsWhatWasThrown_data()
{
    QTest::addColumn<std::function<void()>>("thrower");
    QTest::addColumn<qint32>("number");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("logged");

    const QString noMember = "Object doesn't support this property or method";
    // What a plug-in member answered, thrown in the host by value().
    QTest::newRow("plug-in error")
        << std::function<void()>([=] {
               sdk::PluginResult<bool>(sdk::PluginError{sdk::ErrMemberNotSupported, noMember, "KestFake.Lookup"}).value();
           })
        << 438 << "KestFake.Lookup" << "RaiseError: " + noMember + "\r\n#438\r\n";
    QTest::newRow("plug-in error without a source")
        << std::function<void()>([] { sdk::PluginResult<void>(sdk::PluginError{9, "Subscript out of range", {}}).value(); })
        << 9 << component().name << "RaiseError: Subscript out of range\r\n#9\r\n";
    QTest::newRow("standard exception") << std::function<void()>([] { throw std::runtime_error("plain"); }) << 0
                                        << component().name << "RaiseError: plain\r\n";
}

void ErrorReportTest::caughtErrorKeepsWhatWasThrown()
{
    QFETCH(std::function<void()>, thrower);
    QFETCH(QString, logged);
    testing::TestEnvironment env;
    QStringList lines;
    component().mainLogSink = [&](const QString& line) { lines << line; };

    ErrorInfo caught;
    try {
        thrower();
    } catch (...) {
        // caughtError is called inside catch(...), so it reads the exception currently being
        // handled.
        caught = caughtError();
    }
    QTEST(caught.number, "number");
    QTEST(caught.source, "source");
    QCOMPARE(caught.line, 0);

    // Running the same thrower through trapErrors must log exactly one line that matches the row.
    QVERIFY(!trapErrors("", thrower));
    QCOMPARE(lines, QStringList{logged});
}

void ErrorReportTest::logsThroughSinkOnceInstalled()
{
    testing::TestEnvironment env;
    // With logMode on and a sink installed, the line goes only to the sink and no log file
    // appears. The box uses the information style and the component title, with timeout 0.
    component().logMode = true;
    QStringList logged;
    component().mainLogSink = [&](const QString& line) { logged << line; };
    const ErrorInfo error{7, "d", "src", 0};

    RaiseError("a#b", &error);

    QCOMPARE(logged, QStringList{"RaiseError: a\r\nb\r\nd\r\n#7\r\n"});
    QVERIFY(!QFile::exists(GetLogfilename()));
    QCOMPARE(env.boxes().requests.size(), 1);
    const MessageBoxRequest& box = env.boxes().requests.first();
    QCOMPARE(box.text, "a\r\nb\r\nd\r\n#7\r\n");
    QCOMPARE(box.title, component().title);
    QCOMPARE(box.style, int(vbInformation));
    QCOMPARE(box.timeoutMs, 0);
}

void ErrorReportTest::logsToFileWithoutSink()
{
    testing::TestEnvironment env;
    component().debugMode = true;
    // A fixed clock makes the timestamp predictable. Without a sink, debugMode writes timestamp,
    // ": " and the report, followed by one more CRLF, to GetLogfilename(). The clock is reset to
    // nullptr before the comparison so that later tests are not affected.
    setClock([] { return QDateTime(QDate(2024, 3, 9), QTime(8, 7, 6)); });

    RaiseError("one#two");

    setClock(nullptr);
    // The file keeps the report's line breaks.
    QCOMPARE(readAll(GetLogfilename()),
             (logTimestamp(QDateTime(QDate(2024, 3, 9), QTime(8, 7, 6))) + ": RaiseError: one\r\ntwo\r\n\r\n").toUtf8());
}

void ErrorReportTest::emptyCallGivesBareLineAndEmptyBox()
{
    testing::TestEnvironment env;
    QStringList logged;
    component().mainLogSink = [&](const QString& line) { logged << line; };

    // An empty context still logs the bare prefix and still requests a box, with empty text.
    RaiseError("");

    QCOMPARE(logged, QStringList{"RaiseError: "});
    QCOMPARE(env.boxes().requests.size(), 1);
    QCOMPARE(env.boxes().requests.first().text, QString());
}

void ErrorReportTest::boxFallsBackToCritical_data()
{
    QTest::addColumn<bool>("selfConfirming");
    QTest::addColumn<int>("firstAnswer");
    QTest::addColumn<QList<int>>("styles");
    QTest::addColumn<QList<int>>("timeouts");

    // Self-confirming mode gives the first box a 10000 ms timeout. When the first answer is
    // vbNoButton, a second vbCritical box with timeout 0 follows. Any other answer ends with the
    // single box.
    QTest::newRow("time-out box answered") << true << int(vbOK) << QList<int>{vbInformation} << QList<int>{10000};
    QTest::newRow("time-out box not shown") << true << int(vbNoButton) << QList<int>{vbInformation, vbCritical}
                                            << QList<int>{10000, 0};
    QTest::newRow("plain box answered") << false << int(vbOK) << QList<int>{vbInformation} << QList<int>{0};
    QTest::newRow("plain box not shown") << false << int(vbNoButton) << QList<int>{vbInformation, vbCritical}
                                         << QList<int>{0, 0};
}

void ErrorReportTest::boxFallsBackToCritical()
{
    QFETCH(bool, selfConfirming);
    QFETCH(int, firstAnswer);
    QFETCH(QList<int>, styles);
    QFETCH(QList<int>, timeouts);

    testing::TestEnvironment env;
    component().selfConfirmingErrorBox = selfConfirming;
    env.boxes().script = {MessageBoxAnswer{firstAnswer, false}};
    const ErrorInfo error{-1, "x", "", 0};

    RaiseError("", &error);

    QList<int> shownStyles, shownTimeouts;
    for (const MessageBoxRequest& request : env.boxes().requests) {
        shownStyles << request.style;
        shownTimeouts << request.timeoutMs;
        QCOMPARE(request.title, component().title);
        QCOMPARE(request.text, "x\r\n");
    }
    QCOMPARE(shownStyles, styles);
    QCOMPARE(shownTimeouts, timeouts);
}

void ErrorReportTest::failingLogStillShowsBox()
{
    testing::TestEnvironment env;
    // The throwing sink must not stop the box. After that, the throwing backend must not escape
    // RaiseError, and the test passes simply because no exception propagates.
    component().mainLogSink = [](const QString&) { throw std::runtime_error("log gone"); };
    RaiseError("ctx");
    QCOMPARE(env.boxes().requests.size(), 1);

    // A backend that throws is swallowed too.
    setMessageBoxBackend(std::make_shared<ThrowingBoxes>());
    RaiseError("ctx");
}

QTEST_GUILESS_MAIN(ErrorReportTest)
#include "tst_errorreport.moc"
