#include "main/windows/LogPage.h"
#include "main/windows/MainWindow.h"
#include "main/windows/NotificationHost.h"
#include "main/windows/frmStartCall.h"
#include "main/windows/frmAbout.h"
#include "main/windows/frmCall.h"
#include "main/windows/frmCallDetails.h"
#include "main/windows/frmCallHistory.h"
#include "main/windows/frmDevice.h"
#include "main/windows/frmMSN.h"
#include "main/windows/frmSimulateCall.h"

#include "main/engine/ContactManagerLauncher.h"
#include "main/engine/MainForm.h"

#include "common/Component.h"
#include "common/LanguageTextForm.h"
#include "common/LocVesk.h"
#include "common/gui/TranslateForm.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <functional>
#include <memory>

using namespace kestrin;

namespace {

// An engine that is not loaded, as the language export finds it.
struct Engine {
    explicit Engine(MainForm& engine)
        : form(engine)
    {
    }

    // What a notification window reaches of it.
    struct Host : NotificationHost {
        explicit Host(MainForm& engine)
            : form(engine)
        {
        }
        const MainOptions& options() override { return form.options(); }
        DatabaseConnection& contactsConnection() override { return form.gContactsConnection(); }
        ContactManagerLauncher& contactManager() override { return ContactManagerLauncher::of(form); }
        void LogStr(const QString&) override {}
        std::shared_ptr<CCall> callShownBy(const CallNotificationWindow&) override { return {}; }
        void RaiseNotificationAction(QString&, const std::shared_ptr<CCall>&) override {}
        MainForm& form;
    };

    MainForm& form;
    Host notificationHost{form};
};

// Builds a window as the language export does: constructed and translated, no data loaded.
using WindowFactory = std::function<std::unique_ptr<QWidget>(Engine& engine)>;

// Every window of the main program.
const QList<std::pair<QString, WindowFactory>>& programWindows()
{
    static const QList<std::pair<QString, WindowFactory>> windows{
        {"MainWindow", [](Engine& engine) { return std::make_unique<MainWindow>(engine.form); }},
        {"LogPage", [](Engine& engine) { return std::make_unique<LogPage>(engine.form.mainLog()); }},
        {"frmDevice", [](Engine&) { return std::make_unique<frmDevice>(nullptr); }},
        {"frmMSN", [](Engine&) { return std::make_unique<frmMSN>(nullptr); }},
        {"frmSimulateCall",
         [](Engine& engine) { return std::make_unique<frmSimulateCall>(engine.form.callSimulation(), nullptr); }},
        {"frmCall", [](Engine& engine) { return std::make_unique<frmCall>(engine.notificationHost); }},
        {"frmCallHistory",
         [](Engine& engine) {
             MainForm& form = engine.form;
             return std::make_unique<frmCallHistory>(form.gCallsConnection(), form.callHistory(), form.mainLog(),
                                                     nullptr);
         }},
        {"frmCallDetails", [](Engine& engine) { return std::make_unique<frmCallDetails>(engine.form, nullptr); }},
        {"frmAbout", [](Engine&) { return std::make_unique<frmAbout>(nullptr); }},
        {"frmStartCall", [](Engine& engine) { return std::make_unique<frmStartCall>(engine.form, nullptr); }},
    };
    return windows;
}

// The native phrases of the shipped language text.
QStringList shippedPhrases()
{
    LanguageTextForm form(qEnvironmentVariable("KESTRIN_TEST_DATA") + "/../../data/langdata.txt");
    QString native = "Native";
    QStringList phrases;
    if (!form.readSection(native, native, phrases))
        qWarning("%s", qPrintable(form.errorDescription()));
    return phrases;
}

// The texts a window exports, as the text form writes them.
QStringList exportedTexts(QWidget& window, const QString& database)
{
    testing::executeSql(database, "CREATE TABLE resstrings (Native TEXT, bSkip INTEGER, bIsUsed INTEGER)");
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    if (!loc.OpenLanguageDatabase(database, false, LocVesk::TableForm))
        qFatal("%s", qPrintable(loc.sErrDescription()));
    ExportFormStrings(window, loc);
    loc.CloseLanguageDatabase();

    QStringList texts;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "exported-texts");
        db.setDatabaseName(database);
        QSqlQuery query(db);
        if (db.open() && query.exec("SELECT Native FROM resstrings WHERE bIsUsed = 1 ORDER BY Native")) {
            while (query.next())
                texts << query.value(0).toString().replace('\r', "{\\r}").replace('\n', "{\\n}");
        }
    }
    QSqlDatabase::removeDatabase("exported-texts");
    return texts;
}

} // namespace

// Each window's texts can be translated: every one has its row in data/langdata.txt.
class WindowTextsTest : public QObject {
    Q_OBJECT
private slots:
    void everyTextIsShipped_data();
    void everyTextIsShipped();
};

void WindowTextsTest::everyTextIsShipped_data()
{
    QTest::addColumn<int>("window");
    for (int i = 0; i < programWindows().size(); ++i)
        QTest::newRow(qPrintable(programWindows()[i].first)) << i;
}

void WindowTextsTest::everyTextIsShipped()
{
    QFETCH(int, window);
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    MainForm form(tapi, QStringList());
    Engine engine(form);
    const auto& [name, build] = programWindows()[window];
    std::unique_ptr<QWidget> built = build(engine);
    const QStringList texts = exportedTexts(*built, env.path("export.db"));
    built.reset();
    QVERIFY(!texts.isEmpty());

    const QStringList shipped = shippedPhrases();
    QVERIFY(!shipped.isEmpty());
    QStringList missing;
    for (const QString& text : texts) {
        // The program's title is its name, the same in every language.
        if (!shipped.contains(text) && text != component().title) {
            missing << text;
            qWarning("%s: not in data/langdata.txt: %s", qPrintable(name), qPrintable(text));
        }
    }
    QVERIFY2(missing.isEmpty(),
             qPrintable(QString("%1 texts of %2 missing, see the warnings").arg(missing.size()).arg(name)));
    QVERIFY(env.boxes().requests.isEmpty());
}

QTEST_MAIN(WindowTextsTest)
#include "tst_windowtexts.moc"
