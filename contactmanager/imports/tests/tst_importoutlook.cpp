/*
 * Tests the mail-client import window against a fake client, which each test fills with folders,
 * contacts, distribution lists, attachments and unreadable items. init installs a new fake and
 * blanks the recorded boxes, the scripted answers, the Import options and the stored folder, so
 * every window starts from its defaults. whileShown queues the checks to run inside the window's
 * own loop and closes the window afterwards, because ShowImport returns only then. Results are
 * read from the boxes, the log and ImportFixture's dump. Each dump line holds the key, first and
 * last name, city, the five numbers and the picture, with "new" standing for a generated key.
 */
#include "ImportFixture.h"

#include "contactmanager/core/ContactPicture.h"
#include "contactmanager/imports/frmImportOutlook.h"

#include "common/Component.h"
#include "common/FileSystem.h"
#include "common/Log.h"
#include "platform/outlook/testsupport/FakeOutlook.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace kestrin;
using namespace kestrin::contacts;
using kestrin::outlook::PhoneField;
using kestrin::testing::ImportFixture;

namespace {

// Settings section holding the UniqueKey, Update and DelAl options.
const QString ImportSection = QStringLiteral("Import");

// Shows the window and runs during() once it is up; the window is then closed.
void whileShown(frmImportOutlook& window, const std::function<void()>& during)
{
    // Queued before ShowImport, so it fires once the window's loop runs. When ShowImport opens no
    // window, the timer never fires and during() is never called.
    QTimer::singleShot(0, &window, [&window, during] {
        during();
        window.close();
    });
    window.ShowImport();
}

// A real 40×20 PNG, so the import has an image it can decode.
QByteArray pngBytes()
{
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

class ImportOutlookTest : public QObject {
    Q_OBJECT

private:
    // The environment's recorded message boxes, shared by all tests and cleared in init.
    RecordingMessageBoxes& boxes() { return m_env.boxes(); }

    // One environment for the whole test object; each test builds its own ImportFixture in it.
    testing::TestEnvironment m_env;
    std::unique_ptr<outlook::testing::FakeOutlook> m_fake;

private slots:
    void init();
    void cleanup();
    void missingOutlookOpensNoWindow();
    void importsFolderAndDirectSubfolders();
    void numberModeLooksForTheHomeNumber();
    void pictures_data();
    void pictures();
    void escapeThenAnswer_data();
    void escapeThenAnswer();
    void startTwiceRestartsCounts();
    void failedRunAfterDeleteAllKeepsTable();
    void autoImportShowsNoResult();
};

void ImportOutlookTest::init()
{
    // cleanup has released the previous fake; installing this one before any window is built lets
    // the window find it.
    m_fake = std::make_unique<outlook::testing::FakeOutlook>();
    m_fake->install();
    boxes().requests.clear();
    boxes().script.clear();
    // Empty values stand for unsaved options, so the window falls back to its defaults.
    for (const char* name : {"UniqueKey", "Update", "DelAl"})
        SaveUserSetting(ImportSection, QString::fromLatin1(name), QString());
    // With no stored folder, the window preselects Contacts.
    SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("ContactsStoreID"), QString());
}

void ImportOutlookTest::cleanup()
{
    m_fake.reset();
}

void ImportOutlookTest::missingOutlookOpensNoWindow()
{
    ImportFixture fixture(m_env, false);
    // The client cannot be reached, so no window opens and one box says so.
    m_fake->setReachable(false);
    frmImportOutlook window(fixture.db(), false, nullptr);
    bool shown = false;
    whileShown(window, [&] { shown = true; });
    QVERIFY(!shown);
    QCOMPARE(boxes().requests.size(), 1);
    QVERIFY(boxes().texts().first().contains(QStringLiteral("Unable to find Microsoft Outlook(R)")));
}

// The chosen folder and its direct subfolders; a distribution list and deeper folders are passed
// over; a contact without primary number gives its home number; a matched row keeps Number5.
void ImportOutlookTest::importsFolderAndDirectSubfolders()
{
    ImportFixture fixture(m_env, false);
    fixture.insert(QStringLiteral("k1"), QStringLiteral("Ben"), QStringLiteral("Bush"), QStringLiteral("0"),
                   QStringLiteral("keep"));
    // Ann has a primary number, so her home number is not written. The dump shows Primary,
    // Business, Mobile and BusinessFax in Num1 to Num4, with Num5 empty.
    m_fake->addContact(QStringLiteral("Contacts"), QStringLiteral("Ann"), QStringLiteral("Able"), QStringLiteral("Co"),
                       {{PhoneField::Primary, QStringLiteral("111")},
                        {PhoneField::Business, QStringLiteral("222")},
                        {PhoneField::Mobile, QStringLiteral("333")},
                        {PhoneField::BusinessFax, QStringLiteral("444")},
                        {PhoneField::Home, QStringLiteral("999")}});
    m_fake->addDistributionList(QStringLiteral("Contacts"));
    m_fake->addContact(QStringLiteral("Contacts"), QStringLiteral("Ben"), QStringLiteral("Bush"), {},
                       {{PhoneField::Home, QStringLiteral("555")}});
    // Deep sits two levels below Contacts, beyond the direct subfolders that are taken.
    m_fake->addFolder(QStringLiteral("Contacts/Family/Deep"));
    m_fake->addContact(QStringLiteral("Contacts/Family"), QStringLiteral("Cat"), QStringLiteral("Cole"));
    m_fake->addContact(QStringLiteral("Contacts/Family/Deep"), QStringLiteral("Dan"), QStringLiteral("Deep"));

    frmImportOutlook window(fixture.db(), false, nullptr);
    // Counts the contactsChanged signals the run emits.
    QSignalSpy changed(&window, &ImportDialog::contactsChanged);
    whileShown(window, [&] {
        QCOMPARE(window.cmbContactsFolder()->currentText(), QStringLiteral("Contacts"));
        // A direct subfolder follows its parent in the combo, indented by four blanks.
        QCOMPARE(window.cmbContactsFolder()->itemText(window.cmbContactsFolder()->currentIndex() + 1),
                 QStringLiteral("    Family"));
        window.btnGo_Click();
        // The window stays for another run.
        QVERIFY(window.isVisible());
        QVERIFY(window.btnGo()->isEnabled());
        QVERIFY(window.btnCancel()->isHidden());
        QCOMPARE(window.pbProgress()->maximum(), 4);
        // Progress ends at three, one for each contact imported.
        QCOMPARE(window.pbProgress()->value(), 3);
    });
    QCOMPARE(boxes().texts(), QStringList{QStringLiteral("3 contacts imported")});
    // One run gives one signal.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(fixture.dump(), (QStringList{QStringLiteral("k1|Ben|Bush||555||||keep|NULL"),
                                          QStringLiteral("new|Ann|Able|Co|111|222|333|444||NULL"),
                                          QStringLiteral("new|Cat|Cole|||||||NULL")}));
    QCOMPARE(userText(ImportSection, QStringLiteral("UniqueKey")), QStringLiteral("0"));
    QCOMPARE(userText(ImportSection, QStringLiteral("Update")), QStringLiteral("1"));
    QCOMPARE(userText(ImportSection, QStringLiteral("DelAl")), QStringLiteral("0"));
}

void ImportOutlookTest::numberModeLooksForTheHomeNumber()
{
    ImportFixture fixture(m_env, false);
    fixture.insert(QStringLiteral("k1"), QStringLiteral("Old"), QStringLiteral("Name"), QStringLiteral("+49 555 1"));
    fixture.insert(QStringLiteral("k2"), QStringLiteral("Other"), QStringLiteral("Row"), QStringLiteral("111"));
    // Ann's primary number 111 would match k2; in number mode her home number 555 is what is
    // looked for, and it is found inside k1's Number1.
    m_fake->addContact(QStringLiteral("Contacts"), QStringLiteral("Ann"), QStringLiteral("Able"), {},
                       {{PhoneField::Primary, QStringLiteral("111")}, {PhoneField::Home, QStringLiteral("555")}});
    // UniqueKey 2 selects comparing by number.
    SaveUserSetting(ImportSection, QStringLiteral("UniqueKey"), QStringLiteral("2"));
    frmImportOutlook window(fixture.db(), false, nullptr);
    whileShown(window, [&] { window.btnGo_Click(); });
    // The home number was found inside a longer Number1, which keeps its digits.
    QCOMPARE(fixture.dump(), (QStringList{QStringLiteral("k1|Ann|Able||+49 555 1|||||NULL"),
                                          QStringLiteral("k2|Other|Row||111|||||NULL")}));
}

void ImportOutlookTest::pictures_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("pathName");
    QTest::addColumn<bool>("stored");
    // The two oldest versions store no picture; 11.0 stores the saved attachment and 12.0 the file
    // the attachment links to.
    QTest::newRow("9.0") << "9.0" << "" << false;
    QTest::newRow("10.0") << "10.0" << "" << false;
    QTest::newRow("11.0, saved attachment") << "11.0" << "" << true;
    QTest::newRow("12.0, linked file") << "12.0" << "linked.png" << true;
}

void ImportOutlookTest::pictures()
{
    QFETCH(QString, version);
    QFETCH(QString, pathName);
    QFETCH(bool, stored);
    ImportFixture fixture(m_env, false);
    m_fake->setVersion(version);
    QString linked;
    if (!pathName.isEmpty()) {
        linked = m_env.path(pathName);
        QFile file(linked);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(pngBytes());
    }
    const auto contact = m_fake->addContact(QStringLiteral("Contacts"), QStringLiteral("Pia"), QStringLiteral("Pic"));
    // The attachment holds PNG bytes under a .jpg name; linked stays empty except in the 12.0 row.
    m_fake->addAttachment(*contact, QStringLiteral("ContactPicture.jpg"), pngBytes(), linked);
    // The contact reports a picture, so the import looks for one.
    contact->setHasPicture(true);

    frmImportOutlook window(fixture.db(), false, nullptr);
    whileShown(window, [&] { window.btnGo_Click(); });
    QCOMPARE(boxes().texts(), QStringList{QStringLiteral("1 contacts imported")});
    QSqlQuery query(fixture.db());
    QVERIFY(query.exec(QStringLiteral("SELECT Pic FROM Contacts")) && query.next());
    // Pic is NULL exactly in the rows where no picture is expected.
    QCOMPARE(!query.value(0).isNull(), stored);
    if (stored) {
        // The stored picture must read back as BMP at the work size.
        const QImage picture = QImage::fromData(query.value(0).toByteArray(), "BMP");
        QCOMPARE(picture.size(), WorkPictureSize);
    }
    // Copies made for the import are gone; the mail client's own file stays.
    QCOMPARE(QDir(GetTempFolder()).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
    if (!linked.isEmpty())
        QVERIFY(QFile::exists(linked));
}

// Escape in the chosen folder: Yes ends that folder after the saved entry, its subfolder still
// comes; No goes on.
// The close box asks the same; its Yes ends the whole run and closes the window.
void ImportOutlookTest::escapeThenAnswer_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("lastNames");
    const QStringList all{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("A3"), QStringLiteral("S1")};
    // Escape then Yes ends Contacts after A1, but Sub still yields S1.
    QTest::newRow("escape, yes") << false << int(vbYes) << QStringList{QStringLiteral("A1"), QStringLiteral("S1")};
    QTest::newRow("escape, no") << false << int(vbNo) << all;
    // Yes in the close box ends the whole run after A1 and closes the window.
    QTest::newRow("close box, yes") << true << int(vbYes) << QStringList{QStringLiteral("A1")};
    QTest::newRow("close box, no") << true << int(vbNo) << all;
}

void ImportOutlookTest::escapeThenAnswer()
{
    QFETCH(bool, closeBox);
    QFETCH(int, answer);
    QFETCH(QStringList, lastNames);
    ImportFixture fixture(m_env, false);
    for (const char* name : {"A1", "A2", "A3"})
        m_fake->addContact(QStringLiteral("Contacts"), QString(), QString::fromLatin1(name));
    m_fake->addFolder(QStringLiteral("Contacts/Sub"));
    m_fake->addContact(QStringLiteral("Contacts/Sub"), QString(), QStringLiteral("S1"));
    // The scripted answer goes to the confirmation box that Escape or close brings up.
    boxes().script.append({answer, false});

    frmImportOutlook window(fixture.db(), false, nullptr);
    whileShown(window, [&] {
        // Pressed while the first entry is shown.
        QTimer::singleShot(0, &window, [&window, closeBox] { closeBox ? void(window.close()) : window.pressEscape(); });
        window.btnGo_Click();
        // The window closes only when the close box is answered Yes.
        QCOMPARE(window.isVisible(), !(closeBox && answer == vbYes));
    });
    // Two boxes come up: the question, then the result, which counts the rows kept for each
    // answer.
    QCOMPARE(boxes().texts(), (QStringList{QStringLiteral("Really cancel current operation?"),
                                           QStringLiteral("%1 contacts imported").arg(lastNames.size())}));
    QStringList stored;
    // Field 2 of a dump line is the last name.
    for (const QString& row : fixture.dump())
        stored << row.section(u'|', 2, 2);
    stored.sort();
    QCOMPARE(stored, lastNames);
}

void ImportOutlookTest::startTwiceRestartsCounts()
{
    ImportFixture fixture(m_env, false);
    m_fake->addContact(QStringLiteral("Contacts"), QStringLiteral("Ann"), QStringLiteral("Able"));
    // One item that cannot be read makes each run report one error.
    m_fake->addUnreadableItem(QStringLiteral("Contacts"));

    frmImportOutlook window(fixture.db(), false, nullptr);
    whileShown(window, [&] {
        window.btnGo_Click();
        // A second run on the same window starts its counts from zero. Both boxes report one
        // import and one error, and Ann's row is matched rather than added a second time.
        window.btnGo_Click();
        QCOMPARE(window.pbProgress()->value(), 1);
    });
    const QString result = QStringLiteral("1 contacts imported. 1 Errors occured.");
    QCOMPARE(boxes().texts(), (QStringList{result, result}));
    // The details name the folder that holds the unreadable item.
    QVERIFY(boxes().requests.last().details.contains(QStringLiteral("Contacts")));
    QCOMPARE(fixture.dump().size(), 1);
}

// The chosen folder is gone when Start is pressed with "Delete all": the table stays as it was,
// the options are not written and the window closes.
void ImportOutlookTest::failedRunAfterDeleteAllKeepsTable()
{
    ImportFixture fixture(m_env, false);
    fixture.insert(QStringLiteral("k1"), QStringLiteral("Ann"), QStringLiteral("Able"));
    fixture.insert(QStringLiteral("k2"), QStringLiteral("Ben"), QStringLiteral("Bush"));
    const QStringList before = fixture.dump();
    // addFolder returns the folder's id; saved as the stored folder, it makes the window preselect
    // Gone.
    SaveUserSetting(QStringLiteral("Outlook"), QStringLiteral("ContactsStoreID"), m_fake->addFolder(QStringLiteral("Contacts/Gone")));
    m_fake->addContact(QStringLiteral("Contacts/Gone"), QStringLiteral("Cat"), QStringLiteral("Cole"));
    // UniqueKey 1 and DelAl 1 are saved before the window opens.
    SaveUserSetting(ImportSection, QStringLiteral("UniqueKey"), QStringLiteral("1"));
    SaveUserSetting(ImportSection, QStringLiteral("DelAl"), QStringLiteral("1"));

    frmImportOutlook window(fixture.db(), false, nullptr);
    whileShown(window, [&] {
        QCOMPARE(window.cmbContactsFolder()->currentText(), QStringLiteral("    Gone"));
        // Delete all comes checked from the saved option and disables Update existing.
        QVERIFY(window.cbEmptyFirst()->isChecked());
        QVERIFY(!window.cbUpdateExisting()->isEnabled());
        // The compare choice is changed, yet the saved UniqueKey must still be 1 afterwards, since
        // a failed run writes no options.
        window.cmbCompare()->setCurrentIndex(2);
        // The folder disappears after the window has listed it, so the run fails on Start.
        m_fake->removeFolder(QStringLiteral("Contacts/Gone"));
        window.btnGo_Click();
        QVERIFY(!window.isVisible());
    });
    QCOMPARE(boxes().requests.size(), 1);
    // The single box reports the failure, not a result.
    QVERIFY(!boxes().texts().first().contains(QStringLiteral("contacts imported")));
    // Even with Delete all, the table is unchanged.
    QCOMPARE(fixture.dump(), before);
    QCOMPARE(userText(ImportSection, QStringLiteral("UniqueKey")), QStringLiteral("1"));
}

// Unattended: no result box, the window closes; with Debug on, the result and each rejected
// entry are logged.
void ImportOutlookTest::autoImportShowsNoResult()
{
    ImportFixture fixture(m_env, false);
    m_fake->addContact(QStringLiteral("Contacts"), QStringLiteral("Ann"), QStringLiteral("Able"));
    m_fake->addUnreadableItem(QStringLiteral("Contacts"));
    // Debug mode makes the run write to the log; it is reset before the log is read.
    component().debugMode = true;
    frmImportOutlook window(fixture.db(), true, nullptr);
    whileShown(window, [&] {
        // The auto-start timer runs once an unattended window is shown; pressing Start first stops
        // it.
        QVERIFY(window.tmrAutoStart().isActive());
        window.btnGo_Click();
        QVERIFY(!window.tmrAutoStart().isActive());
        // Unattended, the window closes after its run.
        QVERIFY(!window.isVisible());
    });
    component().debugMode = false;
    // Unattended, no box comes up, not even for the error.
    QCOMPARE(boxes().requests.size(), 0);
    QCOMPARE(fixture.dump().size(), 1);
    QFile log(GetLogfilename());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    // The result line of an unattended run.
    QVERIFY2(logged.contains(QStringLiteral(": 1 contacts imported in auto-import-mode")), qPrintable(logged));
    // The unreadable item has no caption: its line goes on with where it is, one blank apart.
    QVERIFY2(logged.contains(QStringLiteral(": Error occured importing: Contacts ")), qPrintable(logged));
}

QTEST_MAIN(ImportOutlookTest)
#include "tst_importoutlook.moc"
