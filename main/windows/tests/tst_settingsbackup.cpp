/*
 * Tests the settings backup. The backup exports the program's machine and user registry trees into
 * one .reg file, reports the saved path in an information box, and reports failures in a critical
 * box. Registry contents are filled through the Settings helpers and the hive API inside a
 * TestEnvironment, and the file dialog is replaced by a chooser callback. The written bytes are
 * checked as UTF-16 text after an FF FE byte-order mark. The round trip runs the external
 * kestrin-reg tool to import the file into fresh hives and compares exports taken before and
 * after.
 */
#include "main/windows/MainWindow.h"
#include "main/windows/SettingsBackup.h"

#include "common/Settings.h"
#include "common/testsupport/TestEnvironment.h"
#include "main/engine/MainForm.h"
#include "platform/registry/RegFile.h"
#include "platform/telephony/VirtualTapiProvider.h"

#include <QAction>
#include <QProcess>
#include <QtTest>

#include <sys/stat.h>

using namespace kestrin;
using namespace kestrin::registry;

namespace {

const QString MachineKey = QStringLiteral("HKEY_LOCAL_MACHINE\\Software\\Dulcamo\\Kestrin");
const QString UserKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin");
// The box names the command that restores the file.
const QString Saved = QStringLiteral("All Settings saved.\rTo restore the settings on this computer or another\rmachine, "
                                     "import the saved file:\rkestrin-reg import \"%1\"");

QByteArray utf16(const QString& text)
{
    // Copies the QString's UTF-16 code units in memory order, two bytes per unit, so the result
    // can be searched for inside the exported file's bytes.
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// Values of every type in both trees, with the characters the file format escapes.
void fillBothTrees()
{
    // Backslashes and double quotes in the strings, and the non-ASCII character in the password,
    // must survive .reg escaping and UTF-16 encoding. The raw byte arrays are given explicit
    // lengths because they contain zero bytes that would end a plain C string.
    SaveMachineSetting("", "InstallDir", "/opt/kestrin/");
    hive(Root::LocalMachine).setValue(sectionKeyPath(""), {"Debug", RegDword, QByteArray("\x01\0\0\0", 4)});
    SaveUserSetting("Options", "Quote", "say \"hi\"");
    SaveUserSetting("Options\\Server", "Path", "C:\\dir\\");
    SaveUserSetting("Options\\Server", "Password", "sëcret", true);
    hive(Root::CurrentUser).setValue(sectionKeyPath("Options"), {"Count", RegDword, QByteArray("\x2a\0\0\0", 4)});
    hive(Root::CurrentUser).setValue(sectionKeyPath("Data"), {"Blob", RegBinary, QByteArray("\0\x01\xfe\xff", 4)});
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file yields an empty array, which then fails the comparisons that
    // use it.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int importWithTool(const QString& file)
{
    QProcess tool;
    tool.start(testing::TestEnvironment::binary("kestrin-reg"), {"import", file});
    // Returns the tool's exit code only when it finished within 30 seconds and exited normally. A
    // timeout, a crash or a failed start all give -1, which the comparison with 0 rejects.
    return tool.waitForFinished(30000) && tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
}

} // namespace

class SettingsBackupTest : public QObject {
    Q_OBJECT

private slots:
    // Through the menu: one header, the machine key's sections first, CR LF at the end, owner-only;
    // the settings tool brings every value back into empty hives.
    void backupRestoresEveryValue()
    {
        // The temporary directory lives outside the first environment, so the backup file survives
        // that environment's end and can be imported into the second.
        QTemporaryDir keep;
        const QString file = keep.filePath("settings.reg");
        QByteArray machineBefore, userBefore;
        {
            testing::TestEnvironment env;
            fillBothTrees();
            // Reference exports are taken right after filling and before the window exists, so
            // they hold exactly what the backup must reproduce.
            machineBefore = exportRegFile(MachineKey);
            userBefore = exportRegFile(UserKey);
            telephony::VirtualTapiProvider tapi;
            MainForm form(tapi, {});
            MainWindow window(form);
            // The chooser returns the path only when handed an owner widget, so the test also
            // shows that the menu passes a window as the dialog's owner.
            window.settingsBackup().setChooseFile([&file](QWidget* owner) {
                return owner ? file : QString();
            });
            window.findChild<QAction*>("mnuBackupSettings")->trigger();
            QCOMPARE(env.boxes().texts(), QStringList{Saved.arg(file)});
            QCOMPARE(env.boxes().requests.first().style, int(vbInformation));
        }

        const QByteArray bytes = readFile(file);
        const QByteArray header = "\xFF\xFE" + utf16("Windows Registry Editor Version 5.00\r\n");
        QVERIFY(bytes.startsWith(header));
        // There is one header even though two trees are exported. The file ends with three CR LF
        // pairs and has an even byte count, made of whole UTF-16 units.
        QCOMPARE(bytes.count(utf16("Windows Registry Editor")), 1);
        QVERIFY(bytes.endsWith(utf16("\r\n\r\n\r\n")));
        QVERIFY(bytes.indexOf(utf16("[HKEY_LOCAL_MACHINE")) < bytes.indexOf(utf16("[HKEY_CURRENT_USER")));
        QCOMPARE(bytes.size() % 2, 0);
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
        // Mode bits 0600: read and write for the owner, nothing for group or others.
        QCOMPARE(int(status.st_mode & 0777), 0600);

        // In this second, fresh environment the user tree's program key is deleted and confirmed
        // gone, so matching exports afterwards can only come from the import.
        testing::TestEnvironment empty;
        hive(Root::CurrentUser).deleteTree(QLatin1String(ProgramKey));
        QVERIFY(!hive(Root::CurrentUser).keyExists(QLatin1String(ProgramKey)));
        QCOMPARE(importWithTool(file), 0);
        QCOMPARE(exportRegFile(UserKey), userBefore);
        QCOMPARE(exportRegFile(MachineKey), machineBefore);
    }

    // A mode left from an older file goes: the backup holds scrambled passwords.
    void replacedFileBecomesOwnerOnly()
    {
        testing::TestEnvironment env;
        const QString file = env.path("old.reg");
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // Comparing the whole file with content() afterwards shows that none of these 1000 filler
        // bytes remain after write().
        old.write(QByteArray(1000, 'x'));
        old.close();
        // ReadOther is granted to the old file, so write() has to remove it rather than find the
        // file already owner-only.
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
        SettingsBackup::write(file);
        QCOMPARE(readFile(file), SettingsBackup::content());
        QCOMPARE(QFile::permissions(file) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    void unwritableTargetGivesAnErrorBox_data()
    {
        QTest::addColumn<QString>("target");
        // Neither target can be opened as a file: one lies in a folder that does not exist, the
        // other is the folder the test itself creates.
        QTest::newRow("missing folder") << "missing/settings.reg";
        QTest::newRow("a folder") << "locked";
    }

    void unwritableTargetGivesAnErrorBox()
    {
        QFETCH(QString, target);
        testing::TestEnvironment env;
        QVERIFY(QDir(env.root()).mkdir("locked"));
        SettingsBackup backup([&](QWidget*) { return env.path(target); });
        // Called with a null owner, which this chooser ignores. The last check shows that a failed
        // save does not create the missing folder.
        backup.mnuBackupSettings_Click(nullptr);
        QCOMPARE(env.boxes().requests.size(), 1);
        QCOMPARE(env.boxes().requests.first().style, int(vbCritical));
        QVERIFY(env.boxes().texts().first().startsWith("The settings could not be saved."));
        QVERIFY(env.boxes().texts().first().contains(env.path(target)));
        QVERIFY(!QFile::exists(env.path("missing")));
    }

    void cancelledDialogDoesNothing()
    {
        testing::TestEnvironment env;
        // An empty path from the chooser counts as a cancel: no box of any kind is requested.
        SettingsBackup backup([](QWidget*) { return QString(); });
        backup.mnuBackupSettings_Click(nullptr);
        QVERIFY(env.boxes().requests.isEmpty());
    }
};

QTEST_MAIN(SettingsBackupTest)
#include "tst_settingsbackup.moc"
