/*
 * Checks how the form walker translates a window's texts through a LocVesk and writes a window's
 * native texts into an export database. Each test gets a fresh TestEnvironment in init. The
 * database helpers build a language table with createLanguageTable the first time they are asked
 * for it. A test opens that table on a LocVesk with a table name and foreign column, then walks a
 * window from makeWindow or a small hand-built one. Export results are read back with queryColumn
 * over the bIsUsed flag. Message boxes are answered from a script and recorded through
 * m_env->boxes().
 */
#include "common/Error.h"
#include "common/LocVesk.h"
#include "common/gui/TranslateForm.h"
#include "common/testsupport/TestEnvironment.h"
#include "common/tests/fixtures/LanguageFixture.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace kestrin;
using kestrin::testing::createLanguageTable;
using kestrin::testing::fixture;
using kestrin::testing::queryColumn;

namespace {

// Each native phrase is paired with its German translation; the list fills both language databases
// and covers every text makeWindow shows.
const QList<std::pair<QString, QString>> german = {
    {"Main window", "Hauptfenster"}, {"Hello", "Hallo"}, {"Tip", "Hinweis"}, {"&Clear", "&Leeren"},
    {"One", "Eins"}, {"Two", "Zwei"}, {"Choose", "Wählen"}, {"First", "Erste"}, {"First tab", "Erster Reiter"},
    {"&File", "&Datei"}, {"Export texts", "Texte exportieren"}, {"E&xit", "&Beenden"}, {"Leave", "Verlassen"},
    {"Databases (*.db)", "Datenbanken (*.db)"}, {"Alpha", "Alfa"}, {"Number", "Nummer"}, {"Group", "Gruppe"},
    {"Keep me", "Nicht mich"}, {"Typed", "Getippt"}, {"Line{\\r}break", "Zeilen{\\r}umbruch"},
};

// A window with one control of each kind the walker knows.
std::unique_ptr<QMainWindow> makeWindow()
{
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle("Main window");
    auto* central = new QWidget(window.get());
    auto* layout = new QVBoxLayout(central);
    window->setCentralWidget(central);

    auto* label = new QLabel("Hello", central);
    label->setObjectName("label");
    label->setToolTip("Tip");
    auto* button = new QPushButton("&Clear", central);
    button->setObjectName("button");
    auto* combo = new QComboBox(central);
    combo->setObjectName("combo");
    combo->addItems({"One", "Two"});
    combo->setToolTip("Choose");
    auto* tabs = new QTabWidget(central);
    tabs->setObjectName("tabs");
    tabs->addTab(new QWidget, "First");
    tabs->setTabToolTip(0, "First tab");
    auto* tagged = new QLabel("Keep me", central);
    tagged->setObjectName("tagged");
    // The "!fixed" tag is expected to keep this label's caption out of translation and export,
    // while its tool tip is still handled.
    tagged->setProperty("tag", "!fixed");
    tagged->setToolTip("Tip");
    auto* list = new QListWidget(central);
    list->setObjectName("list");
    list->addItem("Alpha");
    auto* tree = new QTreeWidget(central);
    tree->setObjectName("tree");
    tree->setHeaderLabels({"Number", "Hello"});
    auto* group = new QGroupBox("Group", central);
    group->setObjectName("group");
    auto* edit = new QLineEdit("Typed", central);
    edit->setObjectName("edit");
    // The {\r} line mark is stored as written, so translation must turn it into a real break while
    // export keeps it unchanged.
    auto* lines = new QLabel("Line{\\r}break", central);
    lines->setObjectName("lines");
    for (QWidget* widget : std::initializer_list<QWidget*>{label, button, combo, tabs, tagged, list, tree, group, edit, lines})
        layout->addWidget(widget);

    QMenu* file = window->menuBar()->addMenu("&File");
    file->setObjectName("file");
    file->addAction("Export texts")->setObjectName("export");
    file->addSeparator();
    QAction* exit = file->addAction("E&xit");
    exit->setObjectName("exit");
    exit->setToolTip("Leave");
    window->addToolBar("")->addAction(exit);

    auto* dialog = new QFileDialog(window.get(), "Export texts");
    dialog->setObjectName("dialog");
    // A non-native dialog is a real child widget, so both the walker and findChildren can reach
    // its title and name filter.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter("Databases (*.db)");
    return window;
}

// Every text a window shows, in a stable order.
QStringList shownTexts(QWidget& window)
{
    // Two windows built by makeWindow have the same child structure, so their lists line up item
    // by item and can be compared whole.
    QStringList texts{window.windowTitle()};
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // Prefixing the object name ties each tool tip to its widget, so a tool tip that ends up
        // on another widget shows as a difference.
        texts << widget->objectName() + ": " + widget->toolTip();
        if (auto* label = qobject_cast<QLabel*>(widget))
            texts << label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            texts << button->text();
        if (auto* group = qobject_cast<QGroupBox*>(widget))
            texts << group->title();
        if (auto* menu = qobject_cast<QMenu*>(widget))
            texts << menu->title();
        if (auto* combo = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
        }
        // Only the first tab, the first list item and the two header columns are read, matching
        // what makeWindow creates.
        if (auto* tabs = qobject_cast<QTabWidget*>(widget))
            texts << tabs->tabText(0) << tabs->tabToolTip(0);
        if (auto* list = qobject_cast<QListWidget*>(widget))
            texts << list->item(0)->text();
        if (auto* tree = qobject_cast<QTreeWidget*>(widget))
            texts << tree->headerItem()->text(0) << tree->headerItem()->text(1);
        if (auto* dialog = qobject_cast<QFileDialog*>(widget))
            texts << dialog->windowTitle() << dialog->nameFilters();
    }
    for (QAction* action : window.findChildren<QAction*>())
        texts << action->text() << action->toolTip();
    return texts;
}

template <class T>
T* child(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(name);
    // qFatal stops the whole run when a child is missing, so callers dereference the result
    // without a null check.
    if (!found)
        qFatal("no %s", name);
    return found;
}

} // namespace

class TranslateFormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void translatesEveryKnownText();
    void nothingWithoutOpenDatabase();
    void switchesFromAnyLanguageToAny_data();
    void switchesFromAnyLanguageToAny();
    void exportTakesTheNativeTexts();
    void directionSettingSkipsObjectsWithoutOne();
    void exportCollectsOnePhraseEach();
    void exportRunOverSeveralWindows();
    void exportNeedsTheTableForm();
    void previousTextFormTranslatesAfterExport_data();
    void previousTextFormTranslatesAfterExport();
    void askedExport_data();
    void askedExport();

private:
    QString germanDatabase() const;
    QString languagesDatabase() const;
    QString exportDatabase() const;

    std::unique_ptr<testing::TestEnvironment> m_env;
};

void TranslateFormTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
}

void TranslateFormTest::cleanup()
{
    m_env.reset();
}

QString TranslateFormTest::germanDatabase() const
{
    const QString path = m_env->path("german.db");
    // The table is built only when the file is absent, so later calls within one test reuse the
    // same database.
    if (!QFile::exists(path)) {
        QList<QVariantList> rows;
        for (const auto& [native, translation] : german)
            rows.append({native, translation});
        createLanguageTable(path, "resstrings", {"Native TEXT", "German TEXT"}, rows);
    }
    return path;
}

// Native, German and French; some phrases lack their French.
QString TranslateFormTest::languagesDatabase() const
{
    const QString path = m_env->path("languages.db");
    if (!QFile::exists(path)) {
        QList<QVariantList> rows;
        // "Tip" gets a null French entry, so the French rows must cope with a phrase that has no
        // translation; every other phrase gets "fr " before its native text.
        for (const auto& [native, translation] : german)
            rows.append({native, translation, native == "Tip" ? QString() : "fr " + native});
        createLanguageTable(path, "resstrings", {"Native TEXT", "German TEXT", "French TEXT"}, rows);
    }
    return path;
}

QString TranslateFormTest::exportDatabase() const
{
    const QString path = m_env->path("export.db");
    // The seeded "Unused" row already has bIsUsed set. ExportFormStrings alone leaves that flag in
    // place, while a fresh ExportTexts run clears it, as exportRunOverSeveralWindows shows.
    if (!QFile::exists(path))
        createLanguageTable(path, "resstrings", {"Native TEXT", "German TEXT", "bSkip INTEGER", "bIsUsed INTEGER"},
                            {{"Unused", "", 0, 1}});
    return path;
}

void TranslateFormTest::translatesEveryKnownText()
{
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    loc.sForeignColumnName = "German";
    // With true the database serves translation; nothingWithoutOpenDatabase shows that opening it
    // with false, for writing, leaves the window untranslated.
    QVERIFY(loc.OpenLanguageDatabase(germanDatabase(), true, LocVesk::TableForm));
    const auto window = makeWindow();
    TranslateForm(*window, loc);

    QCOMPARE(window->windowTitle(), QString("Hauptfenster"));
    QCOMPARE(child<QLabel>(*window, "label")->text(), QString("Hallo"));
    QCOMPARE(child<QLabel>(*window, "label")->toolTip(), QString("Hinweis"));
    QCOMPARE(child<QPushButton>(*window, "button")->text(), QString("&Leeren"));
    auto* combo = child<QComboBox>(*window, "combo");
    QCOMPARE(combo->itemText(0) + "," + combo->itemText(1), QString("Eins,Zwei"));
    QCOMPARE(combo->toolTip(), QString("Wählen"));
    auto* tabs = child<QTabWidget>(*window, "tabs");
    QCOMPARE(tabs->tabText(0), QString("Erste"));
    QCOMPARE(tabs->tabToolTip(0), QString("Erster Reiter"));
    QCOMPARE(child<QListWidget>(*window, "list")->item(0)->text(), QString("Alfa"));
    QCOMPARE(child<QTreeWidget>(*window, "tree")->headerItem()->text(0), QString("Nummer"));
    QCOMPARE(child<QGroupBox>(*window, "group")->title(), QString("Gruppe"));
    QCOMPARE(child<QMenu>(*window, "file")->title(), QString("&Datei"));
    QCOMPARE(child<QAction>(*window, "export")->text(), QString("Texte exportieren"));
    QCOMPARE(child<QAction>(*window, "exit")->text(), QString("&Beenden"));
    QCOMPARE(child<QAction>(*window, "exit")->toolTip(), QString("Verlassen"));
    auto* dialog = child<QFileDialog>(*window, "dialog");
    QCOMPARE(dialog->windowTitle(), QString("Texte exportieren"));
    QCOMPARE(dialog->nameFilters(), QStringList{"Datenbanken (*.db)"});
    // Qt shows a line break only for LF.
    QCOMPARE(child<QLabel>(*window, "lines")->text(), QString("Zeilen\numbruch"));
    // The tagged control keeps its caption; its tool tip is translated.
    QCOMPARE(child<QLabel>(*window, "tagged")->text(), QString("Keep me"));
    QCOMPARE(child<QLabel>(*window, "tagged")->toolTip(), QString("Hinweis"));
    // Text is not among the default properties.
    QCOMPARE(child<QLineEdit>(*window, "edit")->text(), QString("Typed"));

    // Spaces around the comma-separated names are accepted, and adding Text makes the walker
    // translate the line edit's text as well.
    loc.setProperties(" Text , Caption");
    TranslateForm(*window, loc);
    QCOMPARE(child<QLineEdit>(*window, "edit")->text(), QString("Getippt"));
}

void TranslateFormTest::nothingWithoutOpenDatabase()
{
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    loc.sForeignColumnName = "German";
    QVERIFY(loc.OpenLanguageDatabase(germanDatabase(), false, LocVesk::TableForm)); // opened for writing
    const auto window = makeWindow();
    TranslateForm(*window, loc);
    // With the database open for writing, the window keeps its native title.
    QCOMPARE(window->windowTitle(), QString("Main window"));

    loc.CloseLanguageDatabase();
    // With no database open and bTestStrWidth set, the walk pads the caption instead of
    // translating it; the label is expected to gain four W.
    loc.bTestStrWidth = true;
    TranslateForm(*window, loc);
    QCOMPARE(child<QLabel>(*window, "label")->text(), QString("HelloWWWW"));
}

void TranslateFormTest::switchesFromAnyLanguageToAny_data()
{
    QTest::addColumn<QStringList>("columns"); // the languages shown one after the other
    // Each row is a sequence of columns: "" leaves no database open, and "Native" opens the
    // database on its native column.
    QTest::newRow("native, German, French") << QStringList{"", "German", "French"};
    QTest::newRow("German, French") << QStringList{"German", "French"};
    QTest::newRow("French, German, native") << QStringList{"French", "German", "Native"};
    QTest::newRow("German, German") << QStringList{"German", "German"};
}

// A window translated into one language and then into others shows what a window opened in the
// last one shows; "" stands for no database open.
void TranslateFormTest::switchesFromAnyLanguageToAny()
{
    QFETCH(QStringList, columns);
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    const auto open = [&](const QString& column) {
        loc.CloseLanguageDatabase();
        loc.sForeignColumnName = column;
        if (!column.isEmpty())
            QVERIFY(loc.OpenLanguageDatabase(languagesDatabase(), true, LocVesk::TableForm));
    };
    const auto switched = makeWindow();
    switched->show();
    // This window is shown but never passed to TranslateForm, and the final check expects
    // RetranslateOpenWindows to leave it untouched.
    const auto neverTranslated = makeWindow();
    neverTranslated->show();
    const QStringList native = shownTexts(*neverTranslated);
    // The first language is applied with TranslateForm; each later one reaches the window only
    // through RetranslateOpenWindows.
    open(columns.first());
    TranslateForm(*switched, loc);
    for (const QString& column : columns.mid(1)) {
        open(column);
        RetranslateOpenWindows(loc);
    }

    // The fresh window is translated once into the last language and is the reference the switched
    // window must match.
    const auto fresh = makeWindow();
    TranslateForm(*fresh, loc);
    QCOMPARE(shownTexts(*switched), shownTexts(*fresh));
    QCOMPARE(shownTexts(*neverTranslated), native);
}

// The walk gives the native text back for what it translated, and takes a text the program set
// since as the new native one.
void TranslateFormTest::exportTakesTheNativeTexts()
{
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    loc.sForeignColumnName = "German";
    QVERIFY(loc.OpenLanguageDatabase(germanDatabase(), true, LocVesk::TableForm));
    const auto window = makeWindow();
    TranslateForm(*window, loc);
    // The label is changed after translation, as a program would change a caption. Export must
    // take "Set later" as native and no longer list the replaced "Line{\r}break".
    child<QLabel>(*window, "lines")->setText("Set later");

    const QString path = exportDatabase();
    // Opening the export database with false makes it writable for ExportFormStrings, and it
    // replaces the German database on the same LocVesk.
    QVERIFY(loc.OpenLanguageDatabase(path, false, LocVesk::TableForm));
    ExportFormStrings(*window, loc);
    const QVariantList used = queryColumn(path, "SELECT Native FROM resstrings WHERE bIsUsed = 1");
    QVERIFY(used.contains("Main window"));
    QVERIFY(used.contains("Set later"));
    QVERIFY(used.contains("One"));
    // The title showed its German text at export time, yet only native phrases may be flagged.
    QVERIFY(!used.contains("Hauptfenster"));
    QVERIFY(!used.contains("Line{\\r}break"));
}

void TranslateFormTest::directionSettingSkipsObjectsWithoutOne()
{
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    loc.sForeignColumnName = "German";
    loc.eSetRightToLeft = 1;
    QVERIFY(loc.OpenLanguageDatabase(germanDatabase(), true, LocVesk::TableForm));
    const auto window = makeWindow();
    TranslateForm(*window, loc);
    QCOMPARE(child<QLabel>(*window, "label")->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(child<QLabel>(*window, "label")->text(), QString("Hallo"));
    // The QAction has no layout direction to set, and the test expects it to be skipped entirely:
    // its text stays native, while the label is both mirrored and translated.
    QCOMPARE(child<QAction>(*window, "exit")->text(), QString("E&xit"));
}

void TranslateFormTest::exportCollectsOnePhraseEach()
{
    const QString path = exportDatabase();
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    QVERIFY(loc.OpenLanguageDatabase(path, false, LocVesk::TableForm));
    const auto window = makeWindow();
    // These add captions that differ only in case, plus another copy of "Hello", to show how
    // phrases are merged.
    new QLabel("Abc", window->centralWidget());
    new QLabel("abc", window->centralWidget());
    new QLabel("Hello", window->centralWidget());
    ExportFormStrings(*window, loc);

    QStringList natives;
    for (const QVariant& value : queryColumn(path, "SELECT Native FROM resstrings WHERE bIsUsed = 1"))
        natives.append(value.toString());
    natives.sort();
    // Case matters, so "Abc" and "abc" both stay, while "Hello" appears once. "Keep me" and
    // "Typed" are absent because of the tag and the default properties. "Line{\r}break" keeps its
    // mark, and "Unused" keeps its seeded flag. Both lists are sorted, so database row order does
    // not matter.
    QStringList expected{"&Clear", "&File", "Abc", "Alpha", "Choose", "Databases (*.db)", "E&xit", "Export texts", "First",
                         "First tab", "Group", "Hello", "Leave", "Line{\\r}break", "Main window", "Number", "One", "Tip",
                         "Two", "Unused", "abc"};
    expected.sort();
    QCOMPARE(natives, expected);
}

void TranslateFormTest::exportRunOverSeveralWindows()
{
    const QString path = exportDatabase();
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // With the third argument of ExportTexts false, no dialog or question is shown and the
    // preselected file is used.
    dialog.selectFile(path);
    QWidget first;
    new QLabel("First window", &first);
    new QLabel("Shared", &first);
    QWidget second;
    new QLabel("Second window", &second);
    new QLabel("Shared", &second);
    first.show();

    QVERIFY(ExportTexts(first, dialog, false, loc));
    // A run that does not ask hides the window it walked.
    QVERIFY(!first.isVisible());
    // The trailing true adds to the previous run: the first window's phrases stay flagged and
    // "Shared" is stored once, as the count query checks.
    QVERIFY(ExportTexts(second, dialog, false, loc, true));
    const QString used = "SELECT Native FROM resstrings WHERE bIsUsed = 1 ORDER BY Native";
    QCOMPARE(queryColumn(path, used), (QVariantList{"First window", "Second window", "Shared"}));
    QCOMPARE(queryColumn(path, "SELECT count(*) FROM resstrings WHERE Native = 'Shared'"), QVariantList{1});

    // Without the trailing argument the run starts over, so only the second window's phrases stay
    // flagged. None of the three runs asks for a message box.
    QVERIFY(ExportTexts(second, dialog, false, loc));
    QCOMPARE(queryColumn(path, used), (QVariantList{"Second window", "Shared"}));
    QVERIFY(m_env->boxes().requests.isEmpty());
}

void TranslateFormTest::exportNeedsTheTableForm()
{
    LocVesk loc;
    loc.sForeignColumnName = "German";
    QVERIFY(loc.OpenLanguageDatabase(fixture("textform.txt"), true, LocVesk::TextForm));
    QWidget window;
    window.setWindowTitle("Title");
    // A text-form language source cannot take exported phrases, so ExportFormStrings throws Error.
    QVERIFY_THROWS_EXCEPTION(Error, ExportFormStrings(window, loc));
}

void TranslateFormTest::previousTextFormTranslatesAfterExport_data()
{
    QTest::addColumn<bool>("exportFileExists");
    QTest::newRow("export succeeds") << true;
    QTest::newRow("export fails") << false;
}

void TranslateFormTest::previousTextFormTranslatesAfterExport()
{
    QFETCH(bool, exportFileExists);
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    loc.sForeignColumnName = "German";
    QVERIFY(loc.OpenLanguageDatabase(fixture("textform.txt"), true, LocVesk::TextForm));
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // An absent file makes the export fail, and that failure must show exactly one message box.
    dialog.selectFile(exportFileExists ? exportDatabase() : m_env->path("absent.db"));
    QWidget window;
    new QLabel("Hello", &window);

    QCOMPARE(ExportTexts(window, dialog, false, loc), exportFileExists);
    QCOMPARE(m_env->boxes().requests.size(), exportFileExists ? 0 : 1);
    // Whether or not the export worked, the LocVesk must be back on its earlier text-form source
    // and still translate from it.
    QCOMPARE(loc.sLanguageDB(), fixture("textform.txt"));
    QCOMPARE(loc.getTranslation("Apple"), QString("APFEL"));
}

void TranslateFormTest::askedExport_data()
{
    QTest::addColumn<bool>("accept");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("exported");
    QTest::newRow("picked and confirmed") << true << int(vbYes) << true;
    QTest::newRow("picked, declined") << true << int(vbNo) << false;
    QTest::newRow("cancelled") << false << int(vbYes) << false;
}

void TranslateFormTest::askedExport()
{
    QFETCH(bool, accept);
    QFETCH(int, answer);
    QFETCH(bool, exported);
    const QString path = exportDatabase();
    // The scripted box gives the row's answer to the confirmation question.
    m_env->boxes().script = {{answer, false}};
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    QString title;
    // The zero-delay timer fires once the dialog's event loop runs inside ExportTexts. It reads
    // the title, then accepts or cancels the dialog as a user would.
    QTimer::singleShot(0, qApp, [&] {
        title = dialog.windowTitle();
        if (accept) {
            dialog.selectFile(path);
            // accept is called through the QDialog reference, where it is public, and virtual
            // dispatch still reaches the file dialog's own accept.
            static_cast<QDialog&>(dialog).accept();
        } else {
            dialog.reject();
        }
    });
    QWidget window;
    new QLabel("Asked", &window);
    window.show();

    QCOMPARE(ExportTexts(window, dialog, true, loc), exported);
    QCOMPARE(title, QString("Export texts"));
    // ExportTexts is expected to set this name filter on the dialog before showing it.
    QCOMPARE(dialog.nameFilters(), QStringList{"(*.db) (*.db)"});
    // The question is asked only after a file was picked: cancelling skips it, and answering No
    // stops the export after it.
    QCOMPARE(m_env->boxes().requests.size(), accept ? 1 : 0);
    if (accept)
        QCOMPARE(m_env->boxes().requests.first().text, "Export to " + QFileInfo(path).absoluteFilePath() + "?");
    QCOMPARE(queryColumn(path, "SELECT count(*) FROM resstrings WHERE Native = 'Asked'"), QVariantList{exported ? 1 : 0});
    QVERIFY(window.isVisible()); // the asked export keeps its window
}

QTEST_MAIN(TranslateFormTest)
#include "tst_translateform.moc"
