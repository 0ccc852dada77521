/*
 * Exercises the contact list (MainForm) and the contact editor (frmEditContact) against a SQLite
 * contacts file. Each test's init writes that file afresh and saves its column mapping as user
 * settings in section Data. Tests drive the forms through public slots and child widgets found by
 * object name, then read the file back through ContactsFile to check what was stored. Message
 * boxes go to the environment's boxes: its script answers questions in order, and its texts record
 * every message shown. A fake plugin module, loaded with dlopen, is reset in init and can be told
 * how to answer feature queries.
 */
#include "contactmanager/core/ContactPicture.h"
#include "contactmanager/windows/ContactListModel.h"
#include "contactmanager/windows/MainForm.h"
#include "contactmanager/windows/frmEditContact.h"

#include "common/MessageBox.h"
#include "common/TextHelpers.h"
#include "common/gui/frmAbout.h"
#include "common/Settings.h"
#include "common/testsupport/SqliteFiles.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"
#include "sdk/host/ComponentRegistration.h"
#include "sdk/tests/fakeplugin/FakePluginControl.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <dlfcn.h>

using namespace kestrin;
using namespace kestrin::contacts;

namespace {

// Gives access to the fake plugin's shared control object, so tests can script its answers and
// init can clear them.
sdk::fake::FakePluginControl& fakeControl()
{
    // The path is made canonical, the same form pluginRefusalClosesTheWindow registers for the
    // plugin. If the module is already loaded, dlopen returns that loaded copy rather than a
    // second one.
    const QString module = QFileInfo(QString::fromUtf8(KESTFAKE_MODULE)).canonicalFilePath();
    // RTLD_NODELETE keeps the module mapped even after a dlclose, so the returned reference stays
    // valid for the whole run.
    void* handle = ::dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_NODELETE);
    Q_ASSERT(handle);
    // The exported entry returns a pointer to the control object, which is dereferenced for the
    // caller.
    auto control = reinterpret_cast<sdk::fake::ControlFunction>(::dlsym(handle, sdk::fake::ControlEntry));
    Q_ASSERT(control);
    return *control();
}

// A contacts file mapped in section Data, with a few rows.
class ContactsFile {
public:
    // Deletes any previous file and creates the Contacts table with four rows. Only a has a
    // Company; a, b and c have a Num1; d has only Num2. No row starts with a picture.
    explicit ContactsFile(testing::TestEnvironment& env)
        : m_file(env.path("contacts.db"))
    {
        QFile::remove(m_file);
        testing::executeSql(m_file, "CREATE TABLE Contacts (ID TEXT, First TEXT, Last TEXT, Company TEXT, Num1 TEXT, "
                                    "Num2 TEXT, Pic BLOB)");
        const QStringList rows{"'a', 'Ann', 'Baker', 'X', '1', NULL", "'b', 'Bo', 'Clark', NULL, '2', NULL",
                               "'c', 'Cy', 'Evans', NULL, '3', NULL", "'d', 'Di', 'Grant', NULL, NULL, '4'"};
        for (const QString& row : rows)
            testing::executeSql(m_file, "INSERT INTO Contacts (ID, First, Last, Company, Num1, Num2) VALUES (" + row + ")");
        // Every mapped setting names a column of the table just created, and the connect string's
        // Data Source points at this file.
        const QList<QPair<QString, QString>> mapping{
            {"ConnectString", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + m_file},
            {"DBTable", "Contacts"}, {"PrimKey", "ID"}, {"FirstName", "First"}, {"LastName", "Last"},
            {"ExtraField", "Company"}, {"Picture", "Pic"}, {"Number1", "Num1"}, {"Number2", "Num2"}};
        for (const auto& [name, value] : mapping)
            SaveUserSetting("Data", name, value);
        // otherContactSourceWarnsOnlyOutsideImports changes this to 2 to get the source warning.
        SaveUserSetting("Options", "DataSource", "1");
    }

    // The value of a column of the row with the key; "<none>" without such a row, "<null>" for NULL.
    QString value(const QString& key, const QString& column) const
    {
        QString result = "<none>";
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture-read");
            db.setDatabaseName(m_file);
            db.open();
            QSqlQuery query(db);
            // The column is pasted into the SQL text, so callers may pass an expression such as
            // hex(Pic). The key is bound as a value.
            query.prepare("SELECT " + column + " FROM Contacts WHERE ID = ?");
            query.addBindValue(key);
            if (query.exec() && query.next())
                result = query.isNull(0) ? "<null>" : query.value(0).toString();
        }
        QSqlDatabase::removeDatabase("fixture-read");
        return result;
    }
    // The number of rows in Contacts, or -1 if the query fails. It uses the same open-and-remove
    // pattern as value.
    int count() const
    {
        int result = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "fixture-read");
            db.setDatabaseName(m_file);
            db.open();
            QSqlQuery query(db);
            if (query.exec("SELECT COUNT(*) FROM Contacts") && query.next())
                result = query.value(0).toInt();
        }
        QSqlDatabase::removeDatabase("fixture-read");
        return result;
    }

private:
    QString m_file;
};

// Keys in source-model row order, not in the order of the sorted view.
QStringList modelKeys(const MainForm& form)
{
    QStringList keys;
    for (int row = 0; row < form.model().rowCount(); ++row)
        keys << form.model().keyAt(row).toString();
    return keys;
}

// Makes the contact with this key the grid's current row, then presses Edit and returns the editor
// that btnEdit_Click hands back.
frmEditContact* openEditor(MainForm& form, const QString& key)
{
    QSortFilterProxyModel& sorted = form.sortedModel();
    // The source index, taken at column 2 of the key's row, is mapped through the sort proxy
    // because the grid shows the proxy.
    form.grid().setCurrentIndex(sorted.mapFromSource(form.model().index(form.model().rowOfKey(key), 2)));
    return form.btnEdit_Click();
}

// Returns null if the editor has no line edit with that object name.
QLineEdit* box(QWidget* editor, const char* name)
{
    return editor->findChild<QLineEdit*>(QString::fromLatin1(name));
}

// Describes the next modal editor (owner, Delete shown, last name) into seen, then rejects it.
void describeAndRejectNextEditor(QStringList& seen)
{
    // A zero-delay timer fires only once an event loop runs. Here that loop is the modal editor's
    // own, so the editor is already the active modal widget. The caller's list must outlive that
    // loop.
    QTimer::singleShot(0, [&seen] {
        auto* editor = qobject_cast<frmEditContact*>(QApplication::activeModalWidget());
        if (!editor)
            return;
        seen << (editor->parentWidget() ? "owned" : "own window")
             << (editor->findChild<QPushButton*>("btnDelete")->isVisible() ? "Delete shown" : "Delete hidden")
             << box(editor, "txtLastName")->text();
        // Rejecting ends the modal loop, so the caller's run can return.
        editor->done(QDialog::Rejected);
    });
}

} // namespace

class ContactWindowsTest : public QObject {
    Q_OBJECT

private slots:
    // Every test gets a new environment, a rewritten contacts file, and a fake plugin with no
    // scripted answers.
    void init()
    {
        m_env = std::make_unique<testing::TestEnvironment>();
        m_contacts = std::make_unique<ContactsFile>(*m_env);
        fakeControl().reset();
    }
    void cleanup()
    {
        // Members are released in reverse order of creation.
        m_contacts.reset();
        m_env.reset();
    }

    void listShowsMappedColumns_data()
    {
        QTest::addColumn<QString>("extraColumn");
        QTest::addColumn<QString>("pictureColumn");
        QTest::addColumn<QVariant>("extraCaption"); // null: not stored
        QTest::addColumn<QString>("shownCaption");
        QTest::newRow("all mapped, default caption") << "Company" << "Pic" << QVariant() << "Extra info";
        QTest::newRow("stored caption") << "Company" << "Pic" << QVariant("Firma") << "Firma";
        // An empty stored caption is kept as empty rather than replaced by the default. Only a
        // caption that was never stored falls back to "Extra info".
        QTest::newRow("caption saved empty stays empty") << "Company" << "Pic" << QVariant("") << "";
        QTest::newRow("extra and picture unmapped") << "" << "" << QVariant() << "Extra info";
    }
    void listShowsMappedColumns()
    {
        QFETCH(QString, extraColumn);
        QFETCH(QString, pictureColumn);
        QFETCH(QVariant, extraCaption);
        QFETCH(QString, shownCaption);
        SaveUserSetting("Data", "ExtraField", extraColumn);
        SaveUserSetting("Data", "Picture", pictureColumn);
        if (!extraCaption.isNull())
            SaveUserSetting("Data", "CaptionExtraInfo", extraCaption.toString());
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        QCOMPARE(modelKeys(form), (QStringList{"a", "b", "c", "d"}));
        QVERIFY(form.findChild<QToolButton*>("btnNew")->isEnabled());
        const int extra = ContactListModel::fieldColumn(ExtraInfoField);
        // An unmapped extra or picture column hides its grid column.
        QCOMPARE(form.grid().isColumnHidden(extra), extraColumn.isEmpty());
        QCOMPARE(form.grid().isColumnHidden(ContactListModel::PictureColumn), pictureColumn.isEmpty());
        QVERIFY(form.grid().isColumnHidden(ContactListModel::KeyColumn));
        QVERIFY(form.grid().isColumnHidden(ContactListModel::fieldColumn(Number1Field + 2)));
        QCOMPARE(form.model().headerData(extra, Qt::Horizontal).toString(), shownCaption);
        QVERIFY(m_env->boxes().texts().isEmpty());
    }

    void namesTheSchemaLacksGiveOneErrorAndAnEmptyList_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        // Both values name something the schema lacks: a table name with extra SQL text, and a
        // column that does not exist.
        QTest::newRow("table with a condition") << "DBTable" << "Contacts WHERE 1=1 --";
        QTest::newRow("unknown column") << "LastName" << "Nachname";
    }
    void namesTheSchemaLacksGiveOneErrorAndAnEmptyList()
    {
        QFETCH(QString, setting);
        QFETCH(QString, value);
        SaveUserSetting("Data", setting, value);
        MainForm form(false, false);
        form.Form_Load();
        QCOMPARE(form.model().rowCount(), 0);
        QCOMPARE(m_env->boxes().texts().size(), 1);
        // The single message quotes the offending value.
        QVERIFY2(m_env->boxes().texts().first().contains(value), qPrintable(m_env->boxes().texts().first()));
        // The editor of an editor-only run does not say it again.
        StartPlan plan;
        plan.mode = StartPlan::EditContact;
        plan.key = "a";
        // The editor-only run after the failed load adds no second message.
        form.runEditorAlone(plan);
        QCOMPARE(m_env->boxes().texts().size(), 1);
        // The table still holds its four rows after both runs.
        QCOMPARE(m_contacts->count(), 4);
    }

    // Without a database, or with one that cannot be reached, the list says so once and stays
    // open and empty; later refreshes and an editor-only run add nothing.
    void unreachedDatabaseIsReportedOnce_data()
    {
        QTest::addColumn<QString>("connectString"); // "": a fresh home, no section Data at all
        QTest::addColumn<QString>("report");
        QTest::newRow("fresh home") << "" << "No contacts database is set up yet.";
        QTest::newRow("configured database fails") << "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/nonexistent/dir/c.db"
                                                   << "Unable to connect to database.";
    }
    void unreachedDatabaseIsReportedOnce()
    {
        QFETCH(QString, connectString);
        QFETCH(QString, report);
        // The empty row removes section Data entirely, as on a first start.
        if (connectString.isEmpty())
            registry::RegDeleteKey(registry::Root::CurrentUser, "Software\\Dulcamo\\Kestrin", "Data");
        else
            SaveUserSetting("Data", "ConnectString", connectString);
        MainForm form(false, false);
        // Form_Load still returns true, and the window stays open with an empty list.
        QVERIFY(form.Form_Load());
        QVERIFY(!form.tableReached());
        // A later refresh must not add a message either.
        form.RefreshGrid();
        // A new contact would have no table to go to.
        QVERIFY(!form.findChild<QToolButton*>("btnNew")->isEnabled());
        StartPlan plan;
        plan.mode = StartPlan::NewContact;
        form.runEditorAlone(plan);
        QCOMPARE(form.model().rowCount(), 0);
        const QStringList texts = m_env->boxes().texts();
        // One message in all, across load, refresh and the editor-only run.
        QCOMPARE(texts.size(), 1);
        QVERIFY2(texts.first().startsWith(report), qPrintable(texts.first()));
        // A first start is no failure: no error number, no source line.
        if (connectString.isEmpty())
            QVERIFY2(!texts.first().contains('#') && !texts.first().contains("Source:"), qPrintable(texts.first()));
    }

    void otherContactSourceWarnsOnlyOutsideImports()
    {
        SaveUserSetting("Options", "DataSource", "2");
        {
            MainForm form(false, false);
            form.Form_Load();
        }
        QCOMPARE(m_env->boxes().texts().size(), 1);
        QVERIFY(m_env->boxes().texts().first().contains("\"Database\" is not set as source"));
        // Built with true as its first argument, this form adds no second warning.
        MainForm importing(true, false);
        importing.Form_Load();
        QCOMPARE(m_env->boxes().texts().size(), 1);
    }

    void savedContactChangesItsRowInPlace()
    {
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        // Counts model resets, so the test can show the edit updated one row rather than reloading
        // the list.
        QSignalSpy resets(&form.model(), &QAbstractItemModel::modelReset);
        frmEditContact* editor = openEditor(form, "a");
        QVERIFY(editor);
        QLineEdit* last = box(editor, "txtLastName");
        last->selectAll();
        // Typing replaces the selected "Baker" with "Foster".
        QTest::keyClicks(last, "Foster");
        QVERIFY(editor->Changed());
        QVERIFY(editor->save());
        QCOMPARE(m_contacts->value("a", "Last"), QString("Foster"));
        QCOMPARE(resets.count(), 0);
        // "Foster" sorts between Evans and Grant, so row a moved to third place without a reset.
        QCOMPARE(modelKeys(form), (QStringList{"b", "c", "a", "d"}));
        // The view's current row followed the contact.
        QCOMPARE(form.model().keyAt(form.sortedModel().mapToSource(form.grid().currentIndex()).row()).toString(), "a");
        editor->close();
    }

    void deleteRemovesExactlyTheSelectedRanges()
    {
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        // Sorted by first name, descending: Di, Cy, Bo, Ann.
        const int firstName = ContactListModel::fieldColumn(FirstNameField);
        // Per the comment above, the first click sorts ascending and the second descending, giving
        // Di, Cy, Bo, Ann.
        form.grid().header()->sectionClicked(firstName);
        form.grid().header()->sectionClicked(firstName);
        QSortFilterProxyModel& sorted = form.sortedModel();
        QCOMPARE(sorted.data(sorted.index(0, firstName)).toString(), QString("Di"));
        QItemSelection selection;
        // Rows 0 and 2 of the sorted view are Di (key d) and Bo (key b). These are the two ranges
        // to delete.
        selection.select(sorted.index(0, 0), sorted.index(0, firstName));
        selection.select(sorted.index(2, 0), sorted.index(2, firstName));
        form.grid().selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The confirmation question is answered Yes.
        m_env->boxes().script = {{vbYes, false}};
        QSignalSpy resets(&form.model(), &QAbstractItemModel::modelReset);
        form.btnDelete_Click();
        QCOMPARE(m_contacts->count(), 2);
        QCOMPARE(m_contacts->value("d", "Last"), QString("<none>"));
        QCOMPARE(m_contacts->value("b", "Last"), QString("<none>"));
        QCOMPARE(modelKeys(form), (QStringList{"a", "c"}));
        // Rows left the model one by one; there was no reset.
        QCOMPARE(resets.count(), 0);

        // Answered No, nothing goes.
        form.grid().selectAll();
        m_env->boxes().script = {{vbNo, false}};
        form.btnDelete_Click();
        QCOMPARE(m_contacts->count(), 2);
    }

    void closingAChangedEditor_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("blankNames");
        QTest::addColumn<bool>("stillOpen");
        QTest::addColumn<QString>("stored");
        // Typing "a" appends to "Ann". So "Anna" is stored only when the answer is Yes and the
        // names are valid.
        QTest::newRow("No") << int(vbNo) << false << false << "Ann";
        QTest::newRow("Yes, valid") << int(vbYes) << false << false << "Anna";
        QTest::newRow("Yes, names blank") << int(vbYes) << true << true << "Ann";
    }
    void closingAChangedEditor()
    {
        QFETCH(int, answer);
        QFETCH(bool, blankNames);
        QFETCH(bool, stillOpen);
        QFETCH(QString, stored);
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        QPointer<frmEditContact> editor = openEditor(form, "a");
        QLineEdit* first = box(editor, "txtFirstName");
        QTest::keyClicks(first, "a");
        // Clearing all three name boxes makes the save check fail even though the answer is Yes.
        if (blankNames) {
            for (const char* name : {"txtFirstName", "txtLastName", "txtExtra"})
                box(editor, name)->clear();
        }
        m_env->boxes().script = {{answer, false}};
        editor->close();
        // Runs pending deleteLater calls so a closed editor is really destroyed and the QPointer
        // becomes null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(!editor.isNull() && editor->isVisible(), stillOpen);
        QCOMPARE(m_contacts->value("a", "First"), stored);
        if (stillOpen) {
            QCOMPARE(m_env->boxes().texts().last(), QString("Please enter either Firstname, Lastname or Extra info"));
            QCOMPARE(box(editor, "txtFirstName")->text(), QString());
            QCOMPARE(box(editor, "txtLastName")->text(), QString());
            QVERIFY(editor->Changed());
            // Answering No lets the still-open editor close without saving.
            m_env->boxes().script = {{vbNo, false}};
            editor->close();
        }
    }

    void saveChecksNumbers()
    {
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        // Contact d has no Num1 and Num2 is "4", so any save depends on Num2 alone.
        frmEditContact* editor = openEditor(form, "d");
        // Only Number 2 filled in: that is enough.
        QTest::keyClicks(box(editor, "txtFirstName"), "x");
        QVERIFY(editor->save());
        // A number made only of spaces counts as empty. With Num1 empty too, the save is refused.
        box(editor, "txtNumber2")->setText("  ");
        QVERIFY(!editor->save());
        QCOMPARE(m_env->boxes().texts().last(), QString("Please enter at least one telephone-number"));
        QCOMPARE(m_contacts->value("d", "Num2"), QString("4"));
        // Clearing the change flag lets close proceed without asking a question.
        editor->setChanged(false);
        editor->close();
    }

    // A save the database refuses is reported once; the window keeps its edits.
    void failedSaveKeepsTheEdits()
    {
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        QPointer<frmEditContact> editor = openEditor(form, "a");
        QTest::keyClicks(box(editor, "txtFirstName"), "x");
        // Renaming Company under the open form leaves the mapped ExtraField column missing, so the
        // save fails.
        testing::executeSql(m_env->path("contacts.db"), "ALTER TABLE Contacts RENAME COLUMN Company TO Firm");
        m_env->boxes().script = {{vbYes, false}};
        editor->close();
        QVERIFY(editor && editor->isVisible());
        // The close asked its question, answered Yes, and the failed save added one error naming
        // the missing column.
        QCOMPARE(m_env->boxes().texts().size(), 2); // the question, then one error
        QVERIFY(m_env->boxes().texts().last().contains("Company"));
        // The typed "x" is still in the box after the failure.
        QCOMPARE(box(editor, "txtFirstName")->text(), QString("Annx"));
        QVERIFY(editor->Changed());
        QCOMPARE(m_contacts->value("a", "First"), QString("Ann"));
        editor->setChanged(false);
        editor->close();
    }

    void longStoredValueSurvivesSavingAnotherField()
    {
        // Forty sevens, stored directly in b's Num1 before the form loads.
        const QString longNumber(40, u'7');
        testing::executeSql(QFileInfo(m_env->path("contacts.db")).filePath(), "UPDATE Contacts SET Num1 = ? WHERE ID = 'b'",
                            {longNumber});
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        frmEditContact* editor = openEditor(form, "b");
        QTest::keyClicks(box(editor, "txtFirstName"), "b");
        QVERIFY(editor->save());
        // Saving only the first name ("Bo" plus "b" gives "Bob") writes the long number back
        // unchanged.
        QCOMPARE(m_contacts->value("b", "Num1"), longNumber);
        QCOMPARE(m_contacts->value("b", "First"), QString("Bob"));
        editor->close();
    }

    void unknownKeyOpensANewContact_data()
    {
        QTest::addColumn<QString>("key");
        // A key containing quotes and an OR clause must match no row.
        QTest::newRow("injection") << "x' OR '1'='1";
        QTest::newRow("unknown") << "{00000000-0000-0000-0000-000000000000}";
    }
    void unknownKeyOpensANewContact()
    {
        QFETCH(QString, key);
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        // Built directly, with the list as parent, and shown for a key no row has.
        auto* editor = new frmEditContact(form.database(), &form, false);
        editor->ShowWithContact(key, false);
        QVERIFY(editor->isVisible());
        // With no stored contact behind it, Delete is disabled.
        QVERIFY(!editor->findChild<QPushButton*>("btnDelete")->isEnabled());
        QVERIFY(box(editor, "txtLastName")->text().isEmpty());
        QTest::keyClicks(box(editor, "txtLastName"), "Lee");
        QTest::keyClicks(box(editor, "txtNumber1"), "030");
        QSignalSpy saved(editor, &frmEditContact::contactSaved);
        QVERIFY(editor->save());
        QCOMPARE(m_contacts->count(), 5);
        const QString newKey = saved.first().first().toString();
        // The contactSaved signal carries the new key. It is in braces and is not the key the
        // editor was opened with.
        QVERIFY(newKey.startsWith(u'{') && newKey != key);
        QCOMPARE(m_contacts->value(newKey, "Last"), QString("Lee"));
        // Contact a is untouched, so the key's text did not reach any other row.
        QCOMPARE(m_contacts->value("a", "Last"), QString("Baker"));
        editor->close();
    }

    void pictures()
    {
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        frmEditContact* editor = openEditor(form, "c");
        // A file that is no picture: one error, nothing changes.
        const QString text = m_env->path("note.jpg");
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("no picture");
        file.close();
        // Replacing the file chooser returns the prepared path without showing a dialog.
        editor->choosePictureFile = [&](QWidget*) { return text; };
        editor->findChild<QToolButton*>("btnPicture")->click();
        QCOMPARE(m_env->boxes().texts().size(), 1);
        // A file that fails to load as an image gives one error and leaves the editor unchanged.
        QVERIFY(!editor->Changed());

        // A wide picture with a marked corner is stored whole at the work size.
        QImage wide(400, 100, QImage::Format_RGB32);
        wide.fill(Qt::white);
        // Marks a 40x20 red block in the bottom-right corner of the 400x100 image.
        for (int y = 80; y < 100; ++y)
            for (int x = 360; x < 400; ++x)
                wide.setPixelColor(x, y, Qt::red);
        const QString picture = m_env->path("wide.png");
        QVERIFY(wide.save(picture));
        editor->choosePictureFile = [&](QWidget*) { return picture; };
        editor->findChild<QToolButton*>("btnPicture")->click();
        QVERIFY(editor->Changed());
        QVERIFY(editor->save());
        QImage stored;
        // hex(Pic) reads the blob as text, which is then decoded back into bytes to load the
        // image.
        QVERIFY(stored.loadFromData(QByteArray::fromHex(m_contacts->value("c", "hex(Pic)").toLatin1())));
        QCOMPARE(stored.size(), QSize(204, 252));
        // The red corner lands on the last pixel of the 204x252 result, so no part of the 400x100
        // image was cut off.
        QCOMPARE(stored.pixelColor(203, 251), QColor(Qt::red));

        // Removed and saved: NULL.
        editor->removePicture();
        QVERIFY(editor->save());
        QCOMPARE(m_contacts->value("c", "Pic"), QString("<null>"));
        editor->close();
    }

    // Every row is as high as the whole thumbnail, whatever the first row holds.
    void pictureColumnShowsWholeThumbnails_data()
    {
        QTest::addColumn<QString>("withPicture");
        QTest::newRow("first row has a picture") << "a";
        QTest::newRow("first row has none") << "b";
    }
    void pictureColumnShowsWholeThumbnails()
    {
        QFETCH(QString, withPicture);
        QImage picture(100, 100, QImage::Format_RGB32);
        picture.fill(Qt::blue);
        // The picture is written in the same byte form the program stores, via storedPictureBytes.
        testing::executeSql(m_env->path("contacts.db"),
                            "UPDATE Contacts SET Pic = X'" + storedPictureBytes(picture).toHex() + "' WHERE ID = '" + withPicture + "'");
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        form.show();
        QTreeView& grid = form.grid();
        QCOMPARE(grid.iconSize(), ThumbnailSize);
        QVERIFY(grid.columnWidth(ContactListModel::PictureColumn) >= ThumbnailSize.width());
        const QModelIndex first = grid.model()->index(0, ContactListModel::PictureColumn);
        const QModelIndex second = grid.model()->index(1, ContactListModel::PictureColumn);
        // Whichever row holds the picture, its decoration is exactly ThumbnailSize.
        QCOMPARE(grid.model()->data(withPicture == "a" ? first : second, Qt::DecorationRole).value<QPixmap>().size(),
                 ThumbnailSize);
        QVERIFY(grid.visualRect(first).height() >= ThumbnailSize.height());
        // The row without a picture is as high as the row with one.
        QCOMPARE(grid.visualRect(second).height(), grid.visualRect(first).height());
    }

    // Each kind of file shows its patterns once; JPEG pictures have two suffixes.
    void pictureFilterNamesEachPatternOnce()
    {
        // Qt file filters separate kinds with ";;". A single '(' in a kind means one pattern list.
        const QStringList kinds = frmEditContact::pictureFileFilter().split(";;");
        QVERIFY(kinds.first().contains("*.jpeg"));
        for (const QString& kind : kinds)
            QVERIFY2(kind.count('(') == 1, qPrintable(kind));
    }

    void placementIsWrittenOnlyByAShownList()
    {
        // The editor-only run must leave this "1" alone and write no Left.
        SaveUserSetting("MainForm", "Visible", "1");
        {
            MainForm form(false, false);
            QVERIFY(form.Form_Load());
            StartPlan plan;
            plan.mode = StartPlan::EditContact;
            plan.key = "a";
            QStringList seen;
            describeAndRejectNextEditor(seen);
            form.runEditorAlone(plan);
            // The editor had no parent, hid Delete, and showed contact a's last name.
            QCOMPARE(seen, (QStringList{"own window", "Delete hidden", "Baker"}));
        }
        QCOMPARE(userText("MainForm", "Visible"), QString("1"));
        QCOMPARE(userText("MainForm", "Left", "<none>"), QString("<none>"));

        // Starting from "0", closing a list that was really shown writes Visible "1" and a Left
        // position.
        SaveUserSetting("MainForm", "Visible", "0");
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.close();
        QCOMPARE(userText("MainForm", "Visible"), QString("1"));
        QVERIFY(userText("MainForm", "Left", "<none>") != "<none>");
    }

    void aboutBoxNamesTheContactManager()
    {
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        QStringList seen;
        // Runs inside the About box's modal loop and records what the box shows before accepting
        // it.
        QTimer::singleShot(0, [&] {
            auto* about = qobject_cast<frmAbout*>(QApplication::activeModalWidget());
            if (!about)
                return;
            seen << about->windowTitle() << about->findChild<QLabel*>("lblTitle")->text()
                 << about->findChild<QLabel*>("lblDescription")->text() << about->findChild<QLabel*>("lblVersion")->text()
                 << (about->parentWidget() == &form ? "owned by the list" : "not owned");
            about->accept();
        });
        form.findChild<QAction*>("mnuAbout")->trigger();
        QCOMPARE(seen, (QStringList{"About Kestrin ContactManager", "Kestrin ContactManager",
                                    "With Kestrin ContactManager, you can edit, import and manage all contacts "
                                    "available in Kestrin.",
                                    "Version " + AppVersionText(), "owned by the list"}));
    }

    void hostServesPlugins()
    {
        MainForm form(false, false);
        QVERIFY(form.Form_Load());
        // The row is inserted behind the form's back; the host's RefreshGrid must pick it up and
        // give 5 rows.
        testing::executeSql(m_env->path("contacts.db"), "INSERT INTO Contacts (ID, Last) VALUES ('e', 'Abel')");
        QVERIFY(form.host().RefreshGrid().ok());
        QCOMPARE(form.model().rowCount(), 5);
        QCOMPARE(form.host().OwnerWindow().value(), &form);
        QCOMPARE(form.host().getTranslation("Unable to init plugin %s", "P").value(), QString("Unable to init plugin P"));
        QCOMPARE(form.host().objDataConn().error().number, 438);
        // The mail client's item shows; with no mail store its window reports that and stays shut.
        QVERIFY(form.findChild<QMenu*>("mnuImport")->menuAction()->isVisible());
        QVERIFY(form.findChild<QAction*>("mnuImportOutlook")->isVisible());
        // The import action still returns ok, while the window shows one message saying the mail
        // client's store was not found.
        QVERIFY(form.host().mnuImportOutlook_Click().ok());
        QCOMPARE(m_env->boxes().texts().size(), 1);
        QVERIFY(m_env->boxes().texts().first().contains("Unable to find Microsoft Outlook(R)"));
    }

    void pluginRefusalClosesTheWindow_data()
    {
        QTest::addColumn<bool>("editorOnly");
        QTest::newRow("list") << false;
        QTest::newRow("editor only") << true;
    }
    void pluginRefusalClosesTheWindow()
    {
        QFETCH(bool, editorOnly);
        const QString module = QFileInfo(QString::fromUtf8(KESTFAKE_MODULE)).canonicalFilePath();
        // Registers the fake module under its component key, at the canonical path fakeControl
        // also loads.
        registry::RegSetText(registry::Root::LocalMachine, sdk::registrationKey("KestFake.Notification"),
                             sdk::LibraryValueName, module);
        // The user setting lists the fake as a notification plugin named "Fake".
        SaveUserSetting("NotificationPlugins\\KestFake.Notification", "Name", "Fake");
        // The fake claims the EditContacts feature. Form_Load then returns false and shows exactly
        // one message.
        fakeControl().setAnswer("Notification.HandlesFeature.EditContacts", true);

        MainForm form(false, false);
        QSignalSpy unloaded(&form, &MainForm::unloaded);
        QVERIFY(!form.Form_Load());
        QCOMPARE(m_env->boxes().texts().size(), 1);
        if (editorOnly) {
            StartPlan plan;
            plan.mode = StartPlan::NewContact;
            form.runEditorAlone(plan);
            // In the editor-only run, no editor window may exist, and the unloaded signal fires
            // once.
            for (QWidget* window : QApplication::topLevelWidgets())
                QVERIFY(!qobject_cast<frmEditContact*>(window));
            QCOMPARE(unloaded.count(), 1);
            return;
        }
        form.show();
        // In the list run, the form closes some time after show. The test waits up to 1000 ms for
        // unloaded, then checks the form is hidden.
        QTRY_COMPARE_WITH_TIMEOUT(unloaded.count(), 1, 1000);
        QVERIFY(!form.isVisible());
    }

private:
    // Recreated by init for every test and released by cleanup.
    std::unique_ptr<testing::TestEnvironment> m_env;
    std::unique_ptr<ContactsFile> m_contacts;
};

QTEST_MAIN(ContactWindowsTest)
#include "tst_contactwindows.moc"
