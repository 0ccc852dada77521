/*
 * Tests the call details window on a loaded engine over a fresh call database: each test builds a
 * bench, stores calls, opens the window for one call id, drives its labels, buttons and timers,
 * then checks the window and the stored row. BenchDetailsServices writes each input box and dial
 * request into the bench's AskedAndDialled part and answers with its answer field, so a test sets
 * answer before the double click that asks. The contact manager is recorded, not started; ending a
 * recorded run makes the window look the party up again. One fake HTTP directory serves the whole
 * run and can hold back its page for a number, so tests act while a lookup waits.
 */
#include "main/windows/CallHistoryGrid.h"
#include "main/windows/CallHistoryLauncher.h"
#include "main/windows/CallHistoryModel.h"
#include "main/windows/CallHistoryView.h"
#include "main/windows/FollowLanguage.h"
#include "main/windows/ProgramCallDetailsServices.h"
#include "main/windows/WindowSeams.h"
#include "main/windows/frmCallDetails.h"
#include "main/windows/frmCallHistory.h"

#include "main/windows/tests/LanguageSwitchTexts.h"

#include "main/engine/ContactManagerLauncher.h"
#include "main/engine/MainForm.h"
#include "main/engine/OutlookNumberBuffer.h"
#include "main/engine/tests/EngineWithDirectory.h"

#include "common/FileSystem.h"
#include "common/Paths.h"
#include "common/Settings.h"
#include "common/TextHelpers.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/database/SqlValues.h"
#include "platform/outlook/OutlookItems.h"
#include "platform/outlook/OutlookSession.h"
#include "platform/outlook/testsupport/FakeOutlook.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <optional>

using namespace kestrin;

namespace {

// Holds a quote and braces; it is both Kate's key in the contacts table and the CallerGUID stored
// with her calls.
const QString ContactKey = QStringLiteral("O'Brien{1}");

// A window that opens the details window and counts the saves asked of it.
class RecordingOwner : public QWidget, public CallDetailsOwner {
public:
    // Tests compare saves with 0 or 1 to tell whether closing with Ok wrote the call.
    void saveLayoutAndFilter() override { ++saves; }
    int saves = 0;
};

// A small picture as stored in a contacts table.
QByteArray pictureBytes()
{
    // The same bytes go into the contacts table and are decoded again in the tests to compare with
    // what the window shows.
    QImage image(6, 4, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Converted to RGB32 so a comparison does not depend on the pixmap's own pixel format.
QImage shown(const QLabel* picture)
{
    return picture->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage fileImage(const QString& path)
{
    // Same conversion as shown(), so a label's picture and a file compare pixel by pixel.
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// What the test's input box and dial dialog were asked, and the input box's answer.
struct AskedAndDialled {
    // One entry per input box, e.g. "New number|Change the number|0301234".
    QStringList asked; // prompt|title|default of each input box
    // An empty answer stands for a cancelled box, as the "cancelled" row of
    // changedNumberIsWrittenWithHistoryOff uses it.
    QString answer;    // what the input box gives back
    QStringList dialled;
};

// The program's services of the details window, but the input box and the dial dialog are the
// test's.
class BenchDetailsServices : public ProgramCallDetailsServices {
public:
    // Every service but the two overridden here is the program's own.
    BenchDetailsServices(MainForm& form, AskedAndDialled& record)
        : ProgramCallDetailsServices(form)
        , m_record(record)
    {
    }

    // Never shows a dialog: it records the request and returns whatever answer the bench holds at
    // that moment.
    QString InputBox(QWidget*, const QString& prompt, const QString& title, const QString& text) override
    {
        m_record.asked << prompt + "|" + title + "|" + text;
        return m_record.answer;
    }
    // The number is only recorded; nothing is dialled.
    void StartCall(const QString& number) override { m_record.dialled << number; }

private:
    AskedAndDialled& m_record;
};

// Answers the next input dialog with answer once it is open.
void answerInputDialog(const QString& answer)
{
    // A zero-time timer runs only once the event loop turns, which happens inside the modal
    // dialog's own loop, so this must be called before the action that opens the dialog.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        dialog->setTextValue(answer);
        dialog->accept();
    });
}

// A contacts table in env that knows Kate O'Brien (key O'Brien{1}, with a picture) at 0301234,
// mapped in section Data.
void installContactsTable(const testing::TestEnvironment& env)
{
    // The table lives in the test environment's folder, so each bench gets its own.
    const QString contacts = env.path("contacts.db");
    testing::executeSql(contacts, "CREATE TABLE Contacts (ContactGUID TEXT, FirstName TEXT, LastName TEXT, "
                                  "Company TEXT, TelPrivate TEXT, Photo BLOB)");
    // The quote in O'Brien is doubled inside the SQL literal; the key and the picture go in as
    // bound values.
    testing::executeSql(contacts, "INSERT INTO Contacts VALUES (?, 'Kate', 'O''Brien', 'ACME', '0301234', ?)",
                        {ContactKey, pictureBytes()});
    // Maps the program's contact fields to the table's columns: ContactGUID is the key, Company
    // the extra text, TelPrivate the number and Photo the picture.
    const QList<std::pair<QString, QString>> mapping{
        {"ConnectString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + contacts},
        {"DBTable", "Contacts"},
        {"PrimKey", "ContactGUID"},
        {"FirstName", "FirstName"},
        {"LastName", "LastName"},
        {"ExtraField", "Company"},
        {"Number1", "TelPrivate"},
        {"Picture", "Photo"}};
    // Each pair is written as a user setting under Data, where the engine reads its contact source
    // from.
    for (const auto& [name, value] : mapping)
        SaveUserSetting("Data", name, value);
}

// The contact manager of form, looked for in a folder of env's, is recorded, not run.
ContactManagerLauncher& recordContactManager(MainForm& form, const testing::TestEnvironment& env)
{
    ContactManagerLauncher& launcher = ContactManagerLauncher::of(form);
    // The folder must exist before the launcher is pointed at it.
    QDir().mkpath(env.path("bin"));
    launcher.setFolder(env.path("bin"));
    // From here the launcher records each launch with a run number instead of starting a process;
    // tests end runs by hand.
    launcher.recordOnly();
    return launcher;
}

// The contact manager program is there to be started.
void installContactManager(const testing::TestEnvironment& env)
{
    // An empty file of that name is enough to be found; recordOnly keeps it from ever running.
    QFile program(env.path("bin/KestrinContactManager"));
    QVERIFY(program.open(QIODevice::WriteOnly));
}

// Stores a call in form's call database; secondsToEnd < 0 leaves CallEnd empty.
qint32 addCall(MainForm& form, bool incoming, bool answered, int secondsToEnd, const QString& callerId,
               const QString& callerName, const QString& calledId = "5551", const QString& calledName = "Office",
               const QVariant& callerGuid = QVariant())
{
    // Works on the call database the form itself opened, so the window reads the same rows.
    const QSqlDatabase db = form.gCallsConnection().database();
    // Next free CallID of the table, starting at 1 for an empty one.
    const qint32 id = GetNextID(db, "Calls", "CallID", 1);
    // Every call starts at the same fixed moment; only its end varies.
    const QDateTime start(QDate(2024, 5, 6), QTime(9, 30, 0));
    QSqlQuery insert(db);
    insert.prepare("INSERT INTO Calls (CallID, CallerID, CallerName, CallerGUID, CallerExtra, CalledID, "
                   "CalledName, CalledExtra, CalledDevice, Answered, Incoming, New, CallDate, CallEnd, "
                   "CallDuration) VALUES (?, ?, ?, ?, '', ?, ?, '', 'Line 1', ?, ?, ?, ?, ?, ?)");
    // secondsToEnd < 0 marks a call with no end.
    const bool ended = secondsToEnd >= 0;
    // A null string variant makes CallEnd NULL.
    const QVariant end =
        ended ? sqlDateTime(db, start.addSecs(secondsToEnd)) : QVariant(QMetaType::fromType<QString>());
    // Duration in days: 75 seconds gives 75 / 86400 ≈ 0.000868; no end gives a NULL double.
    const QVariant duration = ended ? QVariant(secondsToEnd / 86400.0) : QVariant(QMetaType::fromType<double>());
    for (const QVariant& value :
         QVariantList{id, callerId, callerName, callerGuid, calledId, calledName, sqlBool(answered), sqlBool(incoming),
                      sqlBool(true), sqlDateTime(db, start), end, duration})
        insert.addBindValue(value);
    // qFatal ends the whole run, since a function returning a value cannot use QVERIFY.
    if (!insert.exec())
        qFatal("%s", qPrintable(insert.lastError().text()));
    return id;
}

// The row id of form's call database; empty when there is none.
QSqlRecord storedRow(MainForm& form, qint32 id)
{
    // A failed query and a missing row both give an empty record; directoryAnswerCompletesTheRow
    // relies on that to see a deleted row.
    QSqlQuery query(form.gCallsConnection().database());
    query.prepare("SELECT * FROM Calls WHERE CallID=?");
    query.addBindValue(id);
    if (!query.exec() || !query.next())
        return {};
    return query.record();
}

// A loaded engine over a fresh call database and Kate O'Brien's contacts table; the contact
// manager is recorded, not run.
struct DetailsBench : AskedAndDialled {
    // Declared first, so the environment stands before the form loads and is the last member
    // destroyed.
    testing::TestEnvironment env;
    telephony::VirtualTapiProvider tapi;
    std::unique_ptr<MainForm> form;
    RecordingOwner owner;
    ContactManagerLauncher* launcher = nullptr;
    std::shared_ptr<BenchDetailsServices> services;

    // contactSource is an index of the data connection list; the default chooses no contact
    // source.
    explicit DetailsBench(int contactSource = MainOptions::DataSourceNone)
    {
        // Written before the form is created, so Form_Load reads it.
        SaveUserSetting("Warnings", "WarnSettingsLocked", "1");
        // The contacts table is set up before the form exists, so it is in place when the engine
        // loads its settings.
        installContactsTable(env);
        form = std::make_unique<MainForm>(tapi, QStringList());
        // Built before Form_Load with a reference to this bench, so its input box and dialling
        // land in this bench's fields.
        services = std::make_shared<BenchDetailsServices>(*form, *this);
        form->Form_Load();
        form->options().cmbDataConnection.setCurrentIndex(contactSource);
        // Turned on for every bench; tests that need "Add to call history" off switch it off
        // themselves.
        form->options().cbAddToCallHist.setValue(true);
        launcher = &recordContactManager(*form, env);
    }

    // Deferred deletions of closed windows run first, while the form they use still exists; the
    // form then goes before tapi and env.
    ~DetailsBench()
    {
        settle();
        form.reset();
    }

    void installContactManager() { ::installContactManager(env); }

    qint32 addCall(bool incoming, bool answered, int secondsToEnd, const QString& callerId, const QString& callerName,
                   const QString& calledId = "5551", const QString& calledName = "Office",
                   const QVariant& callerGuid = QVariant())
    {
        return ::addCall(*form, incoming, answered, secondsToEnd, callerId, callerName, calledId, calledName,
                         callerGuid);
    }

    QSqlRecord row(qint32 id) { return storedRow(*form, id); }

    // -1 tells a failed query apart from an empty table.
    int rowCount()
    {
        QSqlQuery query("SELECT COUNT(*) FROM Calls", form->gCallsConnection().database());
        return query.next() ? query.value(0).toInt() : -1;
    }

    // The bench owner is the details window's parent; opening a second call returns the same
    // window filled anew.
    QPointer<frmCallDetails> open(qint32 id) { return frmCallDetails::ShowWithCall(*form, services, id, &owner); }

    // Each launch becomes one string of its arguments joined by spaces, e.g. "/command=open
    // /guid=O'Brien{1}".
    QStringList launches() const
    {
        QStringList found;
        for (const ContactManagerLauncher::Launch& launch : launcher->launches())
            found << launch.arguments.join(u' ');
        return found;
    }

    // A window closed by Ok or Cancel is deleted later, and its destruction can post more events,
    // so three rounds let the test see its QPointer cleared.
    static void settle()
    {
        for (int round = 0; round < 3; ++round) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
};

// qFatal rather than a null pointer, since tests use the result at once.
template <class Control>
Control* control(QWidget* window, const char* name)
{
    auto* found = window->findChild<Control*>(QLatin1String(name));
    if (!found)
        qFatal("no control %s", name);
    return found;
}

QString text(QWidget* window, const char* label)
{
    return control<QLabel>(window, label)->text();
}

void fire(QTimer* timer)
{
    // An active timer proves the click started it.
    QVERIFY(timer->isActive());
    // Stopped and its timeout invoked directly, so the single-click action runs now instead of
    // after the double-click interval.
    timer->stop();
    QMetaObject::invokeMethod(timer, "timeout");
}

// The number the test's directory is slow to name.
const QByteArray DirNumber = "0301111111";

// One directory for the whole run: the plug-in's module, loaded once, keeps the address of its
// first lookup. It names DirNumber and knows nothing of 0309999.
testing::FakeHttpServer& slowDirectory()
{
    // Without proxies the plug-in's requests reach the local server.
    for (const char* name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(name);
    // A function-local static is built on the first call and kept for the whole run.
    static testing::FakeHttpServer directory(
        {{testing::QueryPath + DirNumber, testing::resultPage("<span class=\"preview\">New " + DirNumber + "</span>")},
         {testing::QueryPath + "0309999", testing::resultPage("<p>Kein Treffer</p>")}});
    return directory;
}

// How often the test's directory was asked for path.
int asked(const QByteArray& path)
{
    // The count covers the whole run, so tests take differences against a count read earlier.
    return testing::timesAsked(slowDirectory(), path);
}

// The engine on the virtual lines asking a directory; its contact source is Kate O'Brien's
// table, and the contact manager is there and recorded, not run.
struct SlowDirectoryBench : AskedAndDialled {
    // Declared first: the initializer list builds services and launcher from engine's form and
    // environment, which must already exist.
    testing::EngineWithDirectory engine;
    RecordingOwner owner;
    std::shared_ptr<BenchDetailsServices> services;
    ContactManagerLauncher& launcher;

    explicit SlowDirectoryBench(const testing::FakeHttpServer& directory)
        : engine(directory)
        , services(std::make_shared<BenchDetailsServices>(*engine.form, *this))
        , launcher(recordContactManager(*engine.form, engine.env))
    {
        // The contacts table, the manager file and the data source are set after the engine is
        // built, in its environment.
        installContactsTable(engine.env);
        installContactManager(engine.env);
        engine.form->options().cmbDataConnection.setCurrentIndex(MainOptions::DataSourceDatabase);
    }
};

} // namespace

class CallDetailsTest : public QObject {
    Q_OBJECT
private slots:
    void showsTheStoredCall_data();
    void showsTheStoredCall();
    void composedTextsFollowALanguageSwitch_data();
    void composedTextsFollowALanguageSwitch();
    void contactOfTheKeyIsShownAndMarked();
    void clickOpensTheContactAndDoubleClickAsksForANumber();
    void historyDoubleClickOpensTheCall();
    void changedNumberIsWrittenWithHistoryOff_data();
    void changedNumberIsWrittenWithHistoryOff();
    void lookupRewritesTheParty_data();
    void lookupRewritesTheParty();
    void directoryAnswerCompletesTheRow_data();
    void directoryAnswerCompletesTheRow();
    void addContactStartsTheContactManager();
    void outlookContactIsShownAndOpened_data();
    void outlookContactIsShownAndOpened();
    void storedOutlookIdOpensOnlyTheSameCard_data();
    void storedOutlookIdOpensOnlyTheSameCard();
    void missingContactManagerNamesTheFolderSearched();
    void contactManagerEndingAfterTheWindowClosed();
    void callBackNeedsMonitoring();
    void oneWindowIsFilledAnew();
    void missingRowIsReportedAndNeverAdded();
    void controlsFollowTheWindowSize();
};

void CallDetailsTest::showsTheStoredCall_data()
{
    QTest::addColumn<bool>("incoming");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("callerId");
    QTest::addColumn<QString>("callerName");
    QTest::addColumn<int>("source");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QString>("duration");
    QTest::addColumn<QString>("callerShown");
    QTest::addColumn<bool>("callerButtons");
    QTest::addColumn<bool>("addButtons");

    const QString answered75 = "Duration: " + FormatDuration(75);
    // The caller's name is given with markup-like characters to check it shows as plain text;
    // "source" 1 chooses a contact source, which alone brings up the add-contact buttons.
    QTest::newRow("incoming, answered 75 s") << true << true << 75 << "0301234" << "Ann & Co" << 0 << "Incoming call"
                                             << answered75 << "Ann & Co" << true << false;
    QTest::newRow("outgoing, no end") << false << true << -1 << "0301234" << "Ann" << 0 << "Outgoing call"
                                      << "Not answered" << "Ann" << true << false;
    QTest::newRow("unanswered with an end") << true << false << 30 << "0301234" << "" << 0 << "Incoming call"
                                            << "Not answered" << "" << true << false;
    // No number and no name: the party shows as "(unknown)" and its lookup and call buttons stay
    // hidden.
    QTest::newRow("no name, no number") << true << false << -1 << "" << "" << 0 << "Incoming call" << "Not answered"
                                        << "(unknown)" << false << false;
    QTest::newRow("contact source chosen") << true << true << 75 << "0301234" << "<b>Ann</b>" << 1 << "Incoming call"
                                           << answered75 << "<b>Ann</b>" << true << true;
}

void CallDetailsTest::showsTheStoredCall()
{
    QFETCH(bool, incoming);
    QFETCH(bool, answered);
    QFETCH(int, seconds);
    QFETCH(QString, callerId);
    QFETCH(QString, callerName);
    QFETCH(int, source);
    QFETCH(QString, direction);
    QFETCH(QString, duration);
    QFETCH(QString, callerShown);
    // Each row builds a fresh bench, so calls and settings of one row never reach another.
    DetailsBench bench(source);
    const qint32 id = bench.addCall(incoming, answered, seconds, callerId, callerName);
    QPointer<frmCallDetails> window = bench.open(id);

    // Shown without being modal, and parented to the window that opened it.
    QVERIFY(window && window->isVisible() && !window->isModal());
    QCOMPARE(window->parentWidget(), &bench.owner);
    QCOMPARE(window->windowTitle(), "Call details");
    QCOMPARE(text(window, "lbldirection"), direction);
    QCOMPARE(text(window, "lblDuration"), duration);
    QCOMPARE(text(window, "lblDevice"), "Line 1");
    // Only checked for being filled, not for its form.
    QVERIFY(!text(window, "lblCallTime").isEmpty());
    QCOMPARE(text(window, "lblCallerName"), callerShown);
    // "<b>Ann</b>" must appear as written, not as bold text.
    QCOMPARE(control<QLabel>(window, "lblCallerName")->textFormat(), Qt::PlainText);
    QCOMPARE(text(window, "lblCallerNumber"), callerId);
    QCOMPARE(text(window, "lblCalledName"), "Office");
    QFETCH(bool, callerButtons);
    QCOMPARE(control<QToolButton>(window, "btnLookupCallerName")->isVisible(), callerButtons);
    QCOMPARE(control<QToolButton>(window, "btnCallCaller")->isVisible(), callerButtons);
    QVERIFY(control<QToolButton>(window, "btnCallCalled")->isVisible());
    QFETCH(bool, addButtons);
    QCOMPARE(control<QToolButton>(window, "btnAddNewCallerContact")->isVisible(), addButtons);
    QCOMPARE(control<QToolButton>(window, "btnAddNewCalledContact")->isVisible(), addButtons);

    // The user's own side shows the user's picture; the other side none.
    const QString userPicture = InstallDir() + "user.bmp";
    QVERIFY2(FileExists(userPicture), qPrintable(userPicture));
    // On an incoming call the called side is the user's own; on an outgoing one the caller side
    // is.
    QLabel* own = control<QLabel>(window, incoming ? "imgCalledUser" : "imgCaller");
    QLabel* other = control<QLabel>(window, incoming ? "imgCaller" : "imgCalledUser");
    QCOMPARE(shown(own), fileImage(userPicture));
    // The other side has no contact here, so its picture stays empty.
    QVERIFY(other->pixmap().isNull());
    // No message box may have been asked for while the window opened and filled.
    QVERIFY(bench.env.boxes().requests.isEmpty());
    window->close();
}

void CallDetailsTest::composedTextsFollowALanguageSwitch_data()
{
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("seconds");
    QTest::addColumn<QString>("callerName");
    QTest::addColumn<QStringList>("native");
    QTest::addColumn<QStringList>("german");
    // The same formatted duration appears in both languages; only its caption is translated.
    const QString duration = FormatDuration(75);
    QTest::newRow("answered, named") << true << 75 << "Ann" << QStringList{"Incoming call", "Duration: " + duration, "Ann"}
                                     << QStringList{"Eingehender Anruf", "Dauer: " + duration, "Ann"};
    QTest::newRow("not answered, nobody") << false << -1 << "" << QStringList{"Incoming call", "Not answered", "(unknown)"}
                                          << QStringList{"Eingehender Anruf", "Nicht angenommen", "(unbekannt)"};
}

// Direction, duration and an unknown party are composed in code: they follow a switch there and
// back while the window stays open.
void CallDetailsTest::composedTextsFollowALanguageSwitch()
{
    QFETCH(bool, answered);
    QFETCH(int, seconds);
    QFETCH(QString, callerName);
    DetailsBench bench;
    // The language table knows just the four texts the window composes, the duration one with its
    // %s placeholder.
    testing::TwoLanguages languages(bench.env.path("langdata.db"), {{"Incoming call", "Eingehender Anruf"},
                                                                    {"Duration: %s", "Dauer: %s"},
                                                                    {"Not answered", "Nicht angenommen"},
                                                                    {"(unknown)", "(unbekannt)"}});
    // Without a name the number is dropped too, so the party is unknown and shows "(unknown)".
    const QString number = callerName.isEmpty() ? QString() : QStringLiteral("0301234");
    QPointer<frmCallDetails> window = bench.open(bench.addCall(true, answered, seconds, number, callerName));
    QVERIFY(window);
    const auto shownTexts = [&] {
        return QStringList{text(window, "lbldirection"), text(window, "lblDuration"), text(window, "lblCallerName")};
    };
    QFETCH(QStringList, native);
    QFETCH(QStringList, german);
    // Three snapshots in order: before the switch, in German, and back in the first language.
    QCOMPARE(testing::textsThroughASwitch(languages, shownTexts), (QList<QStringList>{native, german, native}));
    window->close();
}

void CallDetailsTest::contactOfTheKeyIsShownAndMarked()
{
    DetailsBench bench(MainOptions::DataSourceDatabase);
    const qint32 id = bench.addCall(true, true, 75, "0301234", "Kate O'Brien", "5551", "Office", ContactKey);
    // Files of the temporary folder are listed before and after, proving the picture's file was
    // removed once read.
    const auto temporaryFiles = [] { return QDir(GetTempFolder()).entryList(QDir::Files); };
    const QStringList filesBefore = temporaryFiles();
    QPointer<frmCallDetails> window = bench.open(id);

    // Found by its key: its picture is shown, and the file it was read from is gone; no contact
    // is offered to be added.
    QImage stored;
    QVERIFY(stored.loadFromData(pictureBytes()));
    QCOMPARE(shown(control<QLabel>(window, "imgCaller")), stored.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(temporaryFiles(), filesBefore);
    // The caller has a contact, so only the called side offers to add one.
    QVERIFY(!control<QToolButton>(window, "btnAddNewCallerContact")->isVisible());
    QVERIFY(control<QToolButton>(window, "btnAddNewCalledContact")->isVisible());

    // Hovering marks the party that has a contact; the window's background unmarks it.
    auto* number = control<QLabel>(window, "lblCallerNumber");
    // Local, scene and global points are the same; the event is sent straight to the label, so no
    // real mouse is needed.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(number, &enter);
    // Entering any caller label marks all three of the caller's labels: underlined and blue.
    for (const char* label : {"lblCallerName", "lblCallerNumber", "lblCallerExtrainfo"}) {
        QVERIFY(control<QLabel>(window, label)->font().underline());
        QCOMPARE(control<QLabel>(window, label)->palette().color(QPalette::WindowText), QColor(Qt::blue));
    }
    // Bold is checked again after the mark is removed: it does not belong to the hover mark.
    QVERIFY(number->font().bold());
    QCOMPARE(control<QLabel>(window, "imgCaller")->cursor().shape(), Qt::PointingHandCursor);
    // The called party has no contact, so hovering over it marks nothing.
    QCoreApplication::sendEvent(control<QLabel>(window, "lblCalledNumber"), &enter);
    QVERIFY(!control<QLabel>(window, "lblCalledName")->font().underline());
    // Entering the window's own background takes the caller's mark away.
    QCoreApplication::sendEvent(window, &enter);
    QVERIFY(!number->font().underline());
    QVERIFY(number->font().bold());
    QCOMPARE(control<QLabel>(window, "imgCaller")->cursor().shape(), Qt::ArrowCursor);
    window->close();
}

void CallDetailsTest::clickOpensTheContactAndDoubleClickAsksForANumber()
{
    DetailsBench bench(MainOptions::DataSourceDatabase);
    bench.installContactManager();
    const qint32 id = bench.addCall(true, true, 75, "0301234", "Kate O'Brien", "5551", "Office", ContactKey);
    QPointer<frmCallDetails> window = bench.open(id);
    // The click waits one double-click interval on this timer, so that a double click can still
    // cancel the open.
    auto* timer = window->findChild<QTimer*>("tmrOpenCaller");
    QVERIFY(timer);
    QCOMPARE(timer->interval(), QGuiApplication::styleHints()->mouseDoubleClickInterval());

    // A double click asks for a new number and opens nothing.
    auto* number = control<QLabel>(window, "lblCallerNumber");
    // The double click stops the pending open and asks for a number; the bench's empty answer
    // leaves the number as it was.
    QTest::mouseDClick(number, Qt::LeftButton);
    QVERIFY(!timer->isActive());
    QCOMPARE(bench.asked, QStringList{"New number|Change the number|0301234"});
    QVERIFY(bench.launches().isEmpty());

    // A click opens the contact once the double-click time is over.
    QTest::mouseClick(control<QLabel>(window, "lblCallerName"), Qt::LeftButton);
    // fire() runs the pending open at once; the launcher then records one open by the contact's
    // key.
    fire(timer);
    QCOMPARE(bench.launches(), QStringList{"/command=open /guid=" + ContactKey});

    // The party without a contact opens nothing.
    QTest::mouseClick(control<QLabel>(window, "imgCalledUser"), Qt::LeftButton);
    fire(window->findChild<QTimer*>("tmrOpenCalled"));
    QCOMPARE(bench.launches().size(), 1);

    // When the contact manager ends, the party is looked up again and the row saved.
    testing::executeSql(bench.env.path("contacts.db"), "UPDATE Contacts SET Company='Globex'");
    // Ending the recorded run makes the window look the party up again, save the row and ask the
    // owner to save once.
    bench.launcher->endRecordedRun(bench.launcher->launches().first().run);
    QCOMPARE(text(window, "lblCallerExtrainfo"), "Globex");
    QCOMPARE(text(window, "lblCallerName"), "Kate O'Brien");
    QCOMPARE(bench.owner.saves, 1);
    QCOMPARE(bench.row(id).value("CallerExtra").toString(), "Globex");
    QVERIFY(bench.env.boxes().requests.isEmpty());
    window->close();
}

// As the program wires it: a double click in the call history opens that call's details, owned
// by the history window, and an edit there is written with "Add to call history" off.
void CallDetailsTest::historyDoubleClickOpensTheCall()
{
    DetailsBench bench;
    // Turned off to show that editing a stored call does not depend on adding calls to the
    // history.
    bench.form->options().cbAddToCallHist.setValue(false);
    bench.addCall(true, true, 30, "0305555", "Bob");
    const qint32 id = bench.addCall(true, true, -1, "0301234", "Ann");
    // An outgoing call from 5551 to 0307777, so the history holds three different rows around the
    // one chosen.
    bench.addCall(false, false, -1, "5551", "Office", "0307777", "Carl");
    const QSqlRecord before = bench.row(id);
    installWindowSeams(*bench.form);
    CallHistoryLauncher& history = CallHistoryLauncher::of(*bench.form);
    history.ShowCallHistory();
    QPointer<frmCallHistory> list = history.window();
    QVERIFY(list);
    // The model finds the grid row of the call id; exactly one row must match.
    const QModelIndexList rows = list->model()->indexesOfCalls({id});
    QCOMPARE(rows.size(), 1);
    list->grid()->view()->setCurrentIndex(rows.first());
    list->grdCalls_DblClick();

    // The history window opened it as its own child.
    QPointer<frmCallDetails> window = list->findChild<frmCallDetails*>();
    QVERIFY(window && window->isVisible());
    QCOMPARE(text(window, "lblCallerName"), "Ann");
    // The history opens the window with the program's real services, so a real input dialog comes
    // up and must be answered from the event loop.
    answerInputDialog("0309999");
    QTest::mouseDClick(control<QLabel>(window, "lblCallerNumber"), Qt::LeftButton);
    control<QPushButton>(window, "btnOk")->click();
    // Ok closes the window; settle lets its deferred deletion run so the QPointer clears.
    DetailsBench::settle();
    QVERIFY(!window);

    const QSqlRecord after = bench.row(id);
    QCOMPARE(after.value("CallerID").toString(), "0309999");
    // Only the number changes: end and duration stay as stored, here NULL.
    QCOMPARE(after.value("CallEnd"), before.value("CallEnd"));
    QCOMPARE(after.value("CallDuration"), before.value("CallDuration"));
    // The edit updated the row; no row was added.
    QCOMPARE(bench.rowCount(), 3);
    QVERIFY(bench.env.boxes().requests.isEmpty());
    list->close();
}

void CallDetailsTest::changedNumberIsWrittenWithHistoryOff_data()
{
    QTest::addColumn<int>("secondsToEnd");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("written");
    QTest::newRow("ended call") << 75 << "0309999" << "0309999" << true;
    QTest::newRow("answered call without an end") << -1 << "0309999" << "0309999" << true;
    // An empty answer is a cancelled box: the stored number stays and nothing is written.
    QTest::newRow("cancelled") << 75 << "" << "0301234" << false;
    // Answering with the same number counts as no change: the owner is not asked to save.
    QTest::newRow("unchanged") << -1 << "0301234" << "0301234" << false;
}

// The history option governs adding calls; an edit of a stored call is written, and a row read
// back keeps its end as it was.
void CallDetailsTest::changedNumberIsWrittenWithHistoryOff()
{
    QFETCH(int, secondsToEnd);
    QFETCH(QString, answer);
    QFETCH(QString, stored);
    QFETCH(bool, written);
    DetailsBench bench;
    bench.form->options().cbAddToCallHist.setValue(false);
    const qint32 id = bench.addCall(true, true, secondsToEnd, "0301234", "Ann");
    const QSqlRecord before = bench.row(id);
    QPointer<frmCallDetails> window = bench.open(id);

    // Set before the double click, since the bench answers the box synchronously.
    bench.answer = answer;
    QTest::mouseDClick(control<QLabel>(window, "lblCallerNumber"), Qt::LeftButton);
    QCOMPARE(bench.asked.size(), 1);
    // The label shows the answer at once, before Ok.
    QCOMPARE(text(window, "lblCallerNumber"), stored);
    control<QPushButton>(window, "btnOk")->click();
    DetailsBench::settle();
    QVERIFY(!window);

    const QSqlRecord after = bench.row(id);
    QCOMPARE(after.value("CallerID").toString(), stored);
    // The edit touches only the number; every other column checked keeps its value, NULL included.
    for (const char* column : {"CallEnd", "CallDuration", "CallDate", "CallerName", "Answered"})
        QCOMPARE(after.value(column), before.value(column));
    // The owner saves only when a changed number was written.
    QCOMPARE(bench.owner.saves, written ? 1 : 0);
    QCOMPARE(bench.rowCount(), 1);
    QVERIFY(bench.env.boxes().requests.isEmpty());
}

void CallDetailsTest::lookupRewritesTheParty_data()
{
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("guid");
    // "": the contacts table is the source; else the mail-client store, whose file of Kate's card
    // stands so at the click.
    QTest::addColumn<QString>("store");
    // The contacts table knows 0301234, so the lookup brings Kate's name, company and key.
    QTest::newRow("known number") << "0301234" << "Kate O'Brien" << "ACME" << ContactKey << "";
    // An unknown number clears name, extra and key.
    QTest::newRow("unknown number") << "0309999" << "" << "" << "" << "";
    const QString kate = "Contacts/export.vcf#{kate}";
    // The card id is the file of cards with Kate's UID after the hash.
    QTest::newRow("store: the card's file gone") << "0301234" << "Old name" << "old extra" << kate << "gone";
    QTest::newRow("store: the card's file being written")
        << "0301234" << "Old name" << "old extra" << kate << "being written";
    QTest::newRow("store: the card's folder out of reach")
        << "0301234" << "Old name" << "old extra" << kate << "folder out of reach";
}

// A look-up-again gives the party what the source says of its number; a store that cannot be
// read says nothing of it, and the window and the row keep the party.
void CallDetailsTest::lookupRewritesTheParty()
{
    QFETCH(QString, number);
    QFETCH(QString, name);
    QFETCH(QString, extra);
    QFETCH(QString, guid);
    QFETCH(QString, store);
    // Reached at the start, the store is listed as a contact source; the file store from then on.
    std::optional<outlook::testing::FakeOutlook> reachedAtStart;
    if (!store.isEmpty())
        reachedAtStart.emplace().install();
    DetailsBench bench(store.isEmpty() ? MainOptions::DataSourceDatabase : MainOptions::DataSourceOutlook);
    const QString folder = bench.env.path("data/outlook/Contacts");
    const QString cardFile = folder + "/export.vcf";
    const QByteArray kateCard = "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:kate\r\nN:O'Brien;Kate;;;\r\nORG:ACME\r\n"
                                "TEL;TYPE=home:0301234\r\nEND:VCARD\r\n";
    const auto writeCards = [&](const QByteArray& text) {
        QFile file(cardFile);
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    };
    QString storedGuid = "{old}";
    if (!store.isEmpty()) {
        // With the application factory cleared, the program reads cards from the folder set up
        // below.
        outlook::setApplicationFactory({});
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeCards(kateCard));
        // The contact buffer is rebuilt from the card file; the test waits for it to finish so
        // Kate's card is known before the window opens.
        QSignalSpy buffered(&bench.form->outlookBuffer().rebuild(), &ContactBufferRebuild::finished);
        bench.form->outlookBuffer().rebuild().start();
        QTRY_COMPARE(buffered.count(), 1);
        // For store rows the call already names Kate's card, so only an unreadable store can make
        // the lookup fail.
        storedGuid = guid;
    }
    const qint32 id = bench.addCall(true, true, 75, number, "Old name", "5551", "Office", storedGuid);
    // The update has no WHERE: every row gets the extra text, and the table holds only this call.
    QSqlQuery("UPDATE Calls SET CallerExtra='old extra'", bench.form->gCallsConnection().database());
    // The card file is changed only after the window has read the call, so the change is seen at
    // the click.
    QPointer<frmCallDetails> window = bench.open(id);
    if (store == "gone") {
        QVERIFY(QFile::remove(cardFile));
    } else if (store == "being written") {
        // Half of the card: a file cut off in the middle, as one being written.
        QVERIFY(writeCards(kateCard.left(kateCard.size() / 2)));
    } else if (store == "folder out of reach") {
        // A share that is not mounted.
        QVERIFY(QDir().rename(folder, folder + "-away"));
        // A link to a folder that does not exist stands where the contacts folder was.
        QVERIFY(QFile::link(bench.env.path("unmounted/Contacts"), folder));
    }

    control<QToolButton>(window, "btnLookupCallerName")->click();
    QCOMPARE(text(window, "lblCallerName"), name);
    QCOMPARE(text(window, "lblCallerExtrainfo"), extra);
    // A language switch shows the party as looked up, not as read.
    announceLanguageChange();
    QCOMPARE(text(window, "lblCallerName"), name);
    // The add button shows only when the party ended up without a key.
    QCOMPARE(control<QToolButton>(window, "btnAddNewCallerContact")->isVisible(), guid.isEmpty());
    // A party without a contact gets the installed unknown picture.
    if (guid.isEmpty())
        QCOMPARE(shown(control<QLabel>(window, "imgCaller")), fileImage(InstallDir() + "unknown.bmp"));
    // Nothing is written before Ok.
    QCOMPARE(bench.row(id).value("CallerName").toString(), "Old name");
    control<QPushButton>(window, "btnOk")->click();
    DetailsBench::settle();

    const QSqlRecord row = bench.row(id);
    QCOMPARE(row.value("CallerName").toString(), name);
    QCOMPARE(row.value("CallerExtra").toString(), extra);
    // A store that could not be read keeps Kate's key; an unknown number leaves it empty.
    QCOMPARE(row.value("CallerGUID").toString(), guid);
    QCOMPARE(row.value("CalledName").toString(), "Office");
    QVERIFY(bench.env.boxes().requests.isEmpty());
}

void CallDetailsTest::directoryAnswerCompletesTheRow_data()
{
    QTest::addColumn<QStringList>("whileHeld");
    QTest::addColumn<QStringList>("afterAnswer");
    QTest::addColumn<QString>("rowWhileHeld");
    QTest::addColumn<QString>("rowAtEnd");
    QTest::addColumn<bool>("answers"); // false: the directory stays silent until the lookup's time-out
    // Rows as "number|name": stored is the call as added, named the call once the directory's page
    // went into it.
    const QString stored = "0301111111|Dir 0301111111";
    const QString named = "0301111111|New 0301111111";
    // While the page is held, Ok, Cancel or a contact manager run leave the row's name as stored.
    QTest::newRow("Ok after the answer") << QStringList{} << QStringList{"ok"} << stored << named << true;
    QTest::newRow("Ok before the answer") << QStringList{"ok"} << QStringList{} << stored << named << true;
    QTest::newRow("contact manager, then Ok") << QStringList{"contact manager", "ok"} << QStringList{} << stored
                                              << named << true;
    QTest::newRow("contact manager, then Cancel")
        << QStringList{"contact manager", "cancel"} << QStringList{} << stored << named << true;
    // Cancel alone writes nothing, and the page that comes later is not saved.
    QTest::newRow("Cancel") << QStringList{"cancel"} << QStringList{} << stored << stored << true;
    // The number changed in the window: the page is for the old number and never reaches the row.
    QTest::newRow("number changed in the window") << QStringList{"number"} << QStringList{"ok"}
                                                  << "0302222|Dir 0301111111" << "0302222|Dir 0301111111" << true;
    // A row deleted after Ok stays deleted; the page does not add it back.
    QTest::newRow("Ok, then the row deleted elsewhere")
        << QStringList{"ok", "delete"} << QStringList{} << QString() << QString() << true;
    QTest::newRow("Ok, then the number changed elsewhere") << QStringList{"ok", "renumber"} << QStringList{}
                                                           << "0305555|Dir 0301111111" << "0305555|Dir 0301111111"
                                                           << true;
    // Without any page the row keeps its stored name, Ok or not.
    QTest::newRow("no answer in time, then Ok") << QStringList{} << QStringList{"ok"} << stored << stored << false;
    QTest::newRow("contact manager, then Ok, no answer in time")
        << QStringList{"contact manager", "ok"} << QStringList{} << stored << stored << false;
    QTest::newRow("contact manager, then Cancel, no answer in time")
        << QStringList{"contact manager", "cancel"} << QStringList{} << stored << stored << false;
}

// A stored name looked up again in a directory slow to answer: the click returns at once and a
// ring is taken meanwhile. The row keeps its name until the page comes; the page's name then
// goes to the row once Ok or the refresh after the contact manager saved the party, and only
// while the row holds the number asked for. A directory that gives no page at all says nothing
// of the party: the row and the window keep it.
void CallDetailsTest::directoryAnswerCompletesTheRow()
{
    QFETCH(QStringList, whileHeld);
    QFETCH(QStringList, afterAnswer);
    QFETCH(QString, rowWhileHeld);
    QFETCH(QString, rowAtEnd);
    QFETCH(bool, answers);
    // The directory's path for DirNumber, held back so the lookup waits.
    const QByteArray held = testing::QueryPath + DirNumber;
    testing::FakeHttpServer& directory = slowDirectory();
    directory.hold(held);
    // The server lives for the whole run, so the hold must end even when the test returns early.
    const auto release = qScopeGuard([&] { directory.release(held); });
    SlowDirectoryBench bench(directory);
    MainForm& form = *bench.engine.form;
    // The stored name differs from the directory's, so the rows show which one reached the table.
    const qint32 id = addCall(form, true, true, 75, DirNumber, "Dir " + DirNumber);
    // A missing row gives an empty string, matching the data rows for a deleted call.
    const auto row = [&] {
        const QSqlRecord stored = storedRow(form, id);
        return stored.isEmpty() ? QString()
                                : stored.value("CallerID").toString() + '|' + stored.value("CallerName").toString();
    };
    // The count is captured when the lambda is made, so pagesAsked counts this test's requests
    // only.
    const auto pagesAsked = [&, before = asked(held)] { return asked(held) - before; };
    QPointer<frmCallDetails> window = frmCallDetails::ShowWithCall(form, bench.services, id, &bench.owner);

    control<QToolButton>(window, "btnLookupCallerName")->click();
    // Waits until the request reached the server, then shows the engine still takes a ring
    // meanwhile.
    QTRY_COMPARE(pagesAsked(), 1);
    bench.engine.ringMeanwhile();
    // While the page is held, the caller's name label is empty.
    QCOMPARE(text(window, "lblCallerName"), QString());

    const auto perform = [&](const QString& step) {
        if (step == "ok" || step == "cancel") {
            control<QPushButton>(window, step == "ok" ? "btnOk" : "btnCancel")->click();
        } else if (step == "contact manager") {
            control<QToolButton>(window, "btnAddNewCallerContact")->click();
            // Ending the manager's run looks the party up again, so one more request must reach
            // the held path.
            const int asking = pagesAsked() + 1;
            // The last recorded launch is the one the add button just started.
            bench.launcher.endRecordedRun(bench.launcher.launches().last().run);
            QTRY_COMPARE(pagesAsked(), asking);
            // Filled anew from the row, the party still shows it is being looked up.
            QCOMPARE(text(window, "lblCallerName"), QString());
        } else if (step == "number") {
            // Goes through the bench's input box, which answers 0302222 for the double click that
            // follows.
            bench.answer = "0302222";
            QTest::mouseDClick(control<QLabel>(window, "lblCallerNumber"), Qt::LeftButton);
        } else {
            // "delete" and "renumber" change the row directly in the database, as another program
            // would.
            QSqlQuery edit(form.gCallsConnection().database());
            edit.prepare(step == "delete" ? "DELETE FROM Calls WHERE CallID=?"
                                          : "UPDATE Calls SET CallerID='0305555' WHERE CallID=?");
            edit.addBindValue(id);
            QVERIFY2(edit.exec(), qPrintable(edit.lastError().text()));
        }
        // Each step's closing and refreshes finish before the next step or the row check.
        DetailsBench::settle();
    };
    for (const QString& step : whileHeld) {
        perform(step);
        // A failed QVERIFY inside the lambda returns only from it, so the loop stops the test
        // itself.
        if (QTest::currentTestFailed())
            return;
    }
    QCOMPARE(row(), rowWhileHeld);

    // Each page asked for has come, or its time-out, and was taken or dropped.
    if (answers)
        directory.release(held);
    // One log line is expected per page asked: for an answer, the name found; for silence, the
    // unanswered address.
    const QString pageCame = answers ? "Found contact by reverse lookup for " + DirNumber + ": New " + DirNumber
                                     : directory.url(QString::fromLatin1(held)) + ": no answer within";
    // The plug-in gives up on a silent directory after 8 s.
    QTRY_COMPARE_WITH_TIMEOUT(form.mainLog().model()->lines().filter(pageCame).size(), pagesAsked(), 30000);
    // The window may already be closed by a step before the answer.
    if (window)
        QCOMPARE(text(window, "lblCallerName"), rowAtEnd.section('|', 1));
    for (const QString& step : afterAnswer) {
        perform(step);
        if (QTest::currentTestFailed())
            return;
    }
    // By the end some step has closed the window.
    QVERIFY(!window);
    QCOMPARE(row(), rowAtEnd);
    QVERIFY(bench.engine.env.boxes().requests.isEmpty());
}

void CallDetailsTest::addContactStartsTheContactManager()
{
    DetailsBench bench(MainOptions::DataSourceDatabase);
    bench.installContactManager();
    // Quotes in the name and a space in the extra text must reach the manager as single arguments,
    // unquoted.
    const qint32 id = bench.addCall(true, true, 75, "0307777", "Ann \"Big\" Lee", "5551", "Office");
    // The update has no WHERE, and this is the only row.
    QSqlQuery("UPDATE Calls SET CallerExtra='a b'", bench.form->gCallsConnection().database());
    QPointer<frmCallDetails> window = bench.open(id);

    control<QToolButton>(window, "btnAddNewCallerContact")->click();
    const QList<ContactManagerLauncher::Launch> launches = bench.launcher->launches();
    QCOMPARE(launches.size(), 1);
    QCOMPARE(launches[0].program, bench.env.path("bin/KestrinContactManager"));
    // The number, name and extra go as /number=, /name= and /extra= arguments of the /command=new
    // launch.
    QCOMPARE(launches[0].arguments,
             (QStringList{"/command=new", "/number=0307777", "/name=Ann \"Big\" Lee", "/extra=a b"}));

    // The new contact is found once the contact manager ends.
    testing::executeSql(bench.env.path("contacts.db"),
                        "INSERT INTO Contacts VALUES ('{g2}', 'Ann', 'Lee', 'Initech', '0307777', NULL)");
    // Ending the run looks the party up again and finds the new contact by its number.
    bench.launcher->endRecordedRun(launches[0].run);
    QCOMPARE(text(window, "lblCallerName"), "Ann Lee");
    QVERIFY(!control<QToolButton>(window, "btnAddNewCallerContact")->isVisible());
    // The new key is in the row as soon as the refresh after the run has saved it, with the window
    // still open.
    QCOMPARE(bench.row(id).value("CallerGUID").toString(), "{g2}");
    QVERIFY(bench.env.boxes().requests.isEmpty());
    window->close();
}

void CallDetailsTest::outlookContactIsShownAndOpened_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<bool>("picture");
    QTest::newRow("contact with a picture") << "16.0" << false << true;
    // With version 9.0 the contact's picture is not shown.
    QTest::newRow("old version: no picture") << "9.0" << false << false;
    // A stored key that names no item in the store.
    QTest::newRow("contact gone from the store") << "16.0" << true << false;
}

// As the program wires it: the party's key is the EntryID of an Outlook contact.
void CallDetailsTest::outlookContactIsShownAndOpened()
{
    QFETCH(QString, version);
    QFETCH(bool, stale);
    QFETCH(bool, picture);
    outlook::testing::FakeOutlook store;
    // Installed before the bench, so the store is offered as the contact source.
    store.install();
    store.setVersion(version);
    const auto kate = store.addContact("Contacts", "Kate", "O'Brien", "ACME", {{outlook::PhoneField::Home, "0301234"}});
    // The contact says it has a picture, and the attachment under the picture name holds the same
    // bytes as pictureBytes().
    kate->setHasPicture(true);
    store.addAttachment(*kate, outlook::ContactPictureName, pictureBytes());
    DetailsBench bench(MainOptions::DataSourceOutlook);
    // Wires the program's windows as it does itself.
    installWindowSeams(*bench.form);
    // "item:999" names no item the store gave out.
    const QString key = stale ? QString("item:999") : kate->EntryID();
    const qint32 id = bench.addCall(true, true, 75, "0301234", "Kate O'Brien", "5551", "Office", key);
    QPointer<frmCallDetails> window = bench.open(id);

    QLabel* callerPicture = control<QLabel>(window, "imgCaller");
    if (picture) {
        QImage stored;
        QVERIFY(stored.loadFromData(pictureBytes()));
        QCOMPARE(shown(callerPicture), stored.convertToFormat(QImage::Format_RGB32));
    } else {
        QVERIFY(callerPicture->pixmap().isNull());
    }
    // Only a party whose key names no contact offers to add one.
    QCOMPARE(control<QToolButton>(window, "btnAddNewCallerContact")->isVisible(), stale);

    // A click on the party opens its contact item; a key that names none opens nothing and says so.
    QTest::mouseClick(control<QLabel>(window, "lblCallerName"), Qt::LeftButton);
    fire(window->findChild<QTimer*>("tmrOpenCaller"));
    // The open shows the contact item once; a stale key shows nothing.
    QCOMPARE(store.displayCalls(), stale ? 0 : 1);
    if (!stale)
        QCOMPARE(store.displayed().front(), kate);
    // A stale key brings up one message box, saying the contact no longer matches.
    QCOMPARE(bench.env.boxes().texts().size(), stale ? 1 : 0);
    if (stale)
        QVERIFY(bench.env.boxes().texts().first().contains("no longer bears its name or number"));

    // Adding the callee shows a new contact, which the user saves or not.
    store.resetCounters();
    control<QToolButton>(window, "btnAddNewCalledContact")->click();
    QCOMPARE(store.displayCalls(), 1);
    const auto added = std::dynamic_pointer_cast<outlook::ContactItem>(store.displayed().front());
    QVERIFY(added);
    QCOMPARE(added->LastName(), "Office");
    QCOMPARE(added->HomeTelephoneNumber(), "5551");
    // The new contact is only shown; the Contacts folder still holds Kate alone.
    QCOMPARE(store.itemsOf("Contacts").size(), size_t(1));
    // The only box, if any, is the one the stale key raised before.
    QCOMPARE(bench.env.boxes().requests.size(), stale ? 1 : 0);
    window->close();
}

void CallDetailsTest::storedOutlookIdOpensOnlyTheSameCard_data()
{
    QTest::addColumn<bool>("uids");
    // Letters of "after" name cards in file order; e.g. "DABC" puts Di before Bo, moving Bo from
    // second to third place.
    QTest::addColumn<QString>("storedId");  // kept with Bo's call; empty: the id the store gave Bo
    // The cards another program leaves: Ann, Bo, Cy, Di; b is Bo renumbered, N Bo with a new UID,
    // H Bo's housemate Ben on Bo's number.
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("opensBo");      // else nothing, with a message
    QTest::addColumn<bool>("longName");     // Bo's name is longer than the call's column keeps
    // An id that names a card by its place in the file, the second card.
    const QString oldForm = QStringLiteral("Contacts/export.vcf#2");
    QTest::newRow("UIDs, a card added before") << true << "" << "DABC" << true << false;
    QTest::newRow("no UIDs, a card added before") << false << "" << "DABC" << false << false;
    QTest::newRow("no UIDs, a card added after") << false << "" << "ABCD" << true << false;
    QTest::newRow("no UIDs, Bo renumbered in place") << false << "" << "AbC" << true << false;
    QTest::newRow("an older version's id, the card in its place") << true << oldForm << "ABC" << true << false;
    QTest::newRow("an older version's id, the card moved") << true << oldForm << "DABC" << false << false;
    QTest::newRow("new UIDs: the id names nothing") << true << "" << "ANC" << false << false;
    QTest::newRow("no UIDs, a housemate on the number in Bo's place") << false << "" << "AHC" << false << false;
    QTest::newRow("UIDs, a housemate on the number before") << true << "" << "HABC" << true << false;
    QTest::newRow("no UIDs, a name longer than its column") << false << "" << "ABC" << true << true;
}

// Another program rewrites the file of cards after Bo's call was stored with his id: the window
// shows and opens Bo's card, or no card at all, never the one that now stands at his old place.
void CallDetailsTest::storedOutlookIdOpensOnlyTheSameCard()
{
    QFETCH(bool, uids);
    QFETCH(QString, storedId);
    QFETCH(QString, after);
    QFETCH(bool, opensBo);
    QFETCH(bool, longName);
    // Reached at the start, the store is listed as a contact source; the file store from then on.
    outlook::testing::FakeOutlook reachedAtStart;
    reachedAtStart.install();
    DetailsBench bench(MainOptions::DataSourceOutlook);
    // From here the program reads the card file written below.
    outlook::setApplicationFactory({});
    const QString path = bench.env.path("data/outlook/Contacts/export.vcf");
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    // With longName Bo's first name is "Bo" and 300 more letters.
    const QByteArray bo = longName ? "Bo" + QByteArray(300, 'o') : "Bo";
    const QMap<QChar, QByteArray> cards{
        {u'A', "UID:ann\r\nN:Able;Ann;;;\r\nTEL;TYPE=home:030 111111\r\nPHOTO;ENCODING=b;TYPE=PNG:" + pictureBytes().toBase64()},
        {u'B', "UID:bo\r\nN:Baker;" + bo + ";;;\r\nTEL;TYPE=home:030 222222"},
        {u'b', "UID:bo\r\nN:Baker;" + bo + ";;;\r\nTEL;TYPE=home:030 999999"},
        {u'N', "UID:bo-2\r\nN:Baker;" + bo + ";;;\r\nTEL;TYPE=home:030 222222"},
        {u'H', "UID:ben\r\nN:Baker;Ben;;;\r\nTEL;TYPE=home:030 222222"},
        {u'C', "UID:cy\r\nN:Cole;Cy;;;\r\nTEL;TYPE=home:030 333333"},
        {u'D', "UID:di\r\nN:Dean;Di;;;\r\nTEL;TYPE=home:030 444444"}};
    const auto write = [&](const QString& letters) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        for (const QChar letter : letters) {
            // Without UIDs each card drops its first line, the UID line.
            const QByteArray lines = uids ? cards[letter] : cards[letter].mid(cards[letter].indexOf('\n') + 1);
            file.write("BEGIN:VCARD\r\nVERSION:3.0\r\n" + lines + "\r\nEND:VCARD\r\n");
        }
    };
    // Ann, Bo and Cy, so Bo's card is the second, "#2".
    write("ABC");
    const auto ns = outlook::GetOutlookApplication()->GetNamespace("MAPI");
    // Bo's id as the store gives it for the second card, unless the data row names a stored id.
    const QString boId = storedId.isEmpty() ? ns->GetItemFromID("Contacts/export.vcf#2")->EntryID() : storedId;
    // The name as a call keeps it: the Calls column holds 255 characters.
    const QString boName = QString::fromLatin1(bo + " Baker").left(255);
    const qint32 id = bench.addCall(true, true, 75, "030 222222", boName, "5551", "Office", boId);
    // Rewritten after the call was stored, so the stored id may now point elsewhere.
    write(after);
    std::vector<std::shared_ptr<outlook::Item>> shown;
    // Every item the program asks to show is collected here instead of displayed.
    outlook::setDisplayHandler([&shown](const std::shared_ptr<outlook::Item>& item) { shown.push_back(item); });

    QPointer<frmCallDetails> window = bench.open(id);
    // Only Ann's card has a photo, so a picture here would be another person's.
    QVERIFY(control<QLabel>(window, "imgCaller")->pixmap().isNull());  // no one else's picture
    QTest::mouseClick(control<QLabel>(window, "lblCallerName"), Qt::LeftButton);
    fire(window->findChild<QTimer*>("tmrOpenCaller"));
    // Cleared before the checks, so a failure cannot leave the handler on a destroyed vector.
    outlook::setDisplayHandler({});
    if (opensBo) {
        QCOMPARE(shown.size(), std::size_t(1));
        QCOMPARE(std::dynamic_pointer_cast<outlook::ContactItem>(shown.front())->LastName(), "Baker");
        QVERIFY(bench.env.boxes().requests.isEmpty());
    } else {
        QVERIFY(shown.empty());
        QCOMPARE(bench.env.boxes().texts().size(), 1);
        QVERIFY2(bench.env.boxes().texts().first().contains("no longer bears its name or number"),
                 qPrintable(bench.env.boxes().texts().first()));
    }
    window->close();
}

void CallDetailsTest::missingContactManagerNamesTheFolderSearched()
{
    DetailsBench bench(MainOptions::DataSourceDatabase);
    const qint32 id = bench.addCall(true, true, 75, "0307777", "Ann");
    QPointer<frmCallDetails> window = bench.open(id);
    // No program file in bin, so nothing is launched and a message box comes up instead.
    control<QToolButton>(window, "btnAddNewCallerContact")->click();
    QVERIFY(bench.launcher->launches().isEmpty());
    QCOMPARE(bench.env.boxes().requests.size(), 1);
    const QString message = bench.env.boxes().texts().first();
    // The message names both the program and the folder searched, each in quotes.
    QVERIFY2(message.contains("\"KestrinContactManager\" in \"" + bench.env.path("bin") + "\""), qPrintable(message));
    window->close();
}

void CallDetailsTest::contactManagerEndingAfterTheWindowClosed()
{
    DetailsBench bench(MainOptions::DataSourceDatabase);
    bench.installContactManager();
    const qint32 id = bench.addCall(true, true, 75, "0307777", "Ann");
    QPointer<frmCallDetails> window = bench.open(id);
    control<QToolButton>(window, "btnAddNewCallerContact")->click();
    const quint64 run = bench.launcher->launches().first().run;
    window->close();
    // The closed window is deleted while the manager's run goes on.
    DetailsBench::settle();
    QVERIFY(!window);
    QVERIFY(bench.launcher->isRunning(run));
    // Ending the run after the window is gone asks no save and leaves the row as stored.
    bench.launcher->endRecordedRun(run);
    QCOMPARE(bench.owner.saves, 0);
    QCOMPARE(bench.row(id).value("CallerName").toString(), "Ann");
}

void CallDetailsTest::callBackNeedsMonitoring()
{
    DetailsBench bench;
    const qint32 id = bench.addCall(true, true, 75, "0301234", "Ann");
    QPointer<frmCallDetails> window = bench.open(id);
    // Not monitoring yet: calling back brings one message and dials nothing.
    control<QToolButton>(window, "btnCallCaller")->click();
    QCOMPARE(bench.env.boxes().requests.size(), 1);
    // Compared after trimming, as the box's text may carry surrounding white space.
    QCOMPARE(bench.env.boxes().texts().first().trimmed(), "Please start Kestrin serivces first from the main window.");
    QVERIFY(bench.dialled.isEmpty());

    // Checking the first virtual line and pressing Start begins monitoring.
    bench.form->options().lstTapiDevices.setChecked(0, true);
    bench.form->btnStartStop_Click();
    QVERIFY(bench.form->monitoring().Active());
    // With monitoring on, the called number goes to the bench's dialling, with no further box.
    control<QToolButton>(window, "btnCallCalled")->click();
    QCOMPARE(bench.dialled, QStringList{"5551"});
    QCOMPARE(bench.env.boxes().requests.size(), 1);
    window->close();
}

void CallDetailsTest::oneWindowIsFilledAnew()
{
    DetailsBench bench;
    const qint32 first = bench.addCall(true, true, 75, "0301234", "Ann");
    const qint32 second = bench.addCall(false, false, -1, "5551", "Office", "0307777", "Bob");
    QPointer<frmCallDetails> window = bench.open(first);
    // Moved so that a placement exists to be saved when the window closes.
    window->move(40, 50);
    // Opening another call reuses the same window object.
    QCOMPARE(bench.open(second).data(), window.data());
    QCOMPARE(text(window, "lbldirection"), "Outgoing call");
    QCOMPARE(text(window, "lblCalledName"), "Bob");

    // Cancel writes nothing and keeps the placement.
    bench.answer = "0300000";
    QTest::mouseDClick(control<QLabel>(window, "lblCalledNumber"), Qt::LeftButton);
    // The answered number is in the row as soon as the box answers, before Ok or Cancel.
    QCOMPARE(bench.row(second).value("CalledID").toString(), "0300000");
    control<QPushButton>(window, "btnCancel")->click();
    DetailsBench::settle();
    QVERIFY(!window);
    // The window's placement was stored under CallDetailsWin on closing.
    QVERIFY(!userText("CallDetailsWin", "Left").isEmpty());
    QCOMPARE(bench.row(first).value("CallerID").toString(), "0301234");

    // A new window for the first call reads it from the row again.
    QPointer<frmCallDetails> again = bench.open(first);
    QCOMPARE(text(again, "lblCallerName"), "Ann");
    again->close();
}

// Saving a call that could not be read would add a row for it.
void CallDetailsTest::missingRowIsReportedAndNeverAdded()
{
    DetailsBench bench;
    bench.addCall(true, true, 75, "0301234", "Ann");
    // Call 99 was never stored.
    QPointer<frmCallDetails> window = bench.open(99);
    QCOMPARE(bench.env.boxes().requests.size(), 1);
    // Opening reports the missing call in one box.
    QVERIFY(bench.env.boxes().texts().first().contains("Call 99 not found in the call history"));
    control<QToolButton>(window, "btnLookupCallerName")->click();
    bench.answer = "0309999";
    QTest::mouseDClick(control<QLabel>(window, "lblCallerNumber"), Qt::LeftButton);
    control<QPushButton>(window, "btnOk")->click();
    DetailsBench::settle();
    // Neither the lookup, the number change nor Ok added a row for call 99.
    QCOMPARE(bench.rowCount(), 1);
}

void CallDetailsTest::controlsFollowTheWindowSize()
{
    DetailsBench bench;
    QPointer<frmCallDetails> window = bench.open(bench.addCall(true, true, 75, "0301234", "Ann"));
    QWidget* ok = control<QPushButton>(window, "btnOk");
    QWidget* calledFrame = control<QGroupBox>(window, "fraCalled");
    QWidget* name = control<QLabel>(window, "lblCallerName");
    QWidget* lookup = control<QToolButton>(window, "btnLookupCallerName");
    // Taken before the resize, to compare each control's move and growth.
    const QRect okAt = ok->geometry(), frameAt = calledFrame->geometry(), nameAt = name->geometry(),
                lookupAt = lookup->geometry();
    // e.g. 60 wider and 40 higher: Ok moves by both, the called frame moves down and widens, the
    // caller's name widens, its lookup button moves right.
    window->resize(window->width() + 60, window->height() + 40);
    QCOMPARE(ok->geometry(), okAt.translated(60, 40));
    QCOMPARE(calledFrame->geometry(), QRect(frameAt.x(), frameAt.y() + 40, frameAt.width() + 60, frameAt.height()));
    QCOMPARE(name->geometry(), QRect(nameAt.topLeft(), QSize(nameAt.width() + 60, nameAt.height())));
    QCOMPARE(lookup->geometry(), lookupAt.translated(60, 0));
    window->close();
}

QTEST_MAIN(CallDetailsTest)
#include "tst_calldetails.moc"
