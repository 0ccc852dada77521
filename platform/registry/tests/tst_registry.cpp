/*
 * Tests the registry hives, which are SQLite database files: writes skip unchanged data, reads see
 * another process's changes, and the user hive logs ahead and checkpoints when idle. It also
 * covers case-insensitive names that keep their spelling, refolding of old hives, the order of
 * subkeys and values, rules for paths and names, value types, deletion, file modes, separate and
 * read-only hives, and transactions. Helpers open hive files directly with SQLite to read the
 * journal mode and data_version, run the registry tool as a second process, and write an
 * old-format hive by hand. Each test opens a TestEnvironment before using a hive.
 */
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace kestrin::registry;
using kestrin::testing::TestEnvironment;

namespace {
// The program's key under a root; key() builds paths below it.
const QString programKey = QStringLiteral("Software\\Dulcamo\\Kestrin");
const Root user = Root::CurrentUser;
const Root machine = Root::LocalMachine;

// key("Options") gives programKey, a backslash, then Options.
QString key(const QString& section)
{
    return programKey + u'\\' + section;
}

// Returns the permission bits only, or -1 when stat fails, which no expected mode matches.
int mode(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 0777) : -1;
}

// Opens the file read-only so the check doesn't write to it. It returns the mode in lower case as
// SQLite reports it, or an empty string when any step fails. finalize and close accept null, so
// the cleanup runs on every path.
QString journalMode(const QString& path)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    QString mode;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &query, nullptr) == SQLITE_OK
        && sqlite3_step(query) == SQLITE_ROW)
        mode = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
    sqlite3_finalize(query);
    sqlite3_close(db);
    return mode;
}

// Runs "kestrin-reg import" on a ".reg" file of the given lines; its exit code.
int importInOtherProcess(const TestEnvironment& env, const QStringList& lines)
{
    QFile file(env.path("change.reg"));
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    // The header, a blank line and the given lines, joined with CRLF and written as UTF-8 without
    // a mark.
    file.write(("Windows Registry Editor Version 5.00\r\n\r\n" + lines.join("\r\n") + "\r\n").toUtf8());
    file.close();
    QProcess tool;
    tool.start(TestEnvironment::binary("kestrin-reg"), {"import", file.fileName()});
    // Returns -1 when the tool doesn't finish within 30 seconds.
    return tool.waitForFinished(30000) ? tool.exitCode() : -1;
}

// Markers for valuesReadByType's type column: noType writes through RegSetValue with no type, and
// untrimmedText writes through RegSetText.
constexpr int noType = -1;
constexpr int untrimmedText = -2;

// A hive as the first format stored it: fold texts upper-cased as whole texts ("ß" as "SS").
void writeFirstFormatHive(const QString& path)
{
    // In the keys table a child is found by its parent id and fold, which are unique per parent.
    // Values are keyed by key id and fold and have a seq column, and user_version 1 marks the
    // format. STRASSE and MASS are the whole-text upper-casings of Straße and Maß.
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(path).constData(), &db), SQLITE_OK);
    const char* const content =
        "CREATE TABLE keys(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT, fold TEXT, UNIQUE(parent, fold));"
        "CREATE TABLE vals(key INTEGER, name TEXT, fold TEXT, type INTEGER, data BLOB, seq INTEGER, "
        "PRIMARY KEY(key, fold));"
        "INSERT INTO keys VALUES(1, 0, 'Software', 'SOFTWARE'), (2, 1, 'Straße', 'STRASSE');"
        "INSERT INTO vals VALUES(2, 'Maß', 'MASS', 1, CAST('old' AS BLOB), 1);"
        "PRAGMA user_version = 1;";
    const int written = sqlite3_exec(db, content, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Checked after close, so the handle is released even when the script fails.
    QCOMPARE(written, SQLITE_OK);
}
} // namespace

class TestRegistry : public QObject {
    Q_OBJECT

private slots:
    // Settings are saved before every call: only a changed value may reach the file, and the
    // statements kept between uses still see every change.
    void storedValueIsNotWrittenAgain()
    {
        TestEnvironment env;
        RegSetValue(user, key("Options"), "Size", "12");
        sqlite3* watch = nullptr;
        QCOMPARE(sqlite3_open_v2(QFile::encodeName(userHivePath()).constData(), &watch, SQLITE_OPEN_READONLY, nullptr),
                 SQLITE_OK);
        const auto version = [watch] {
            sqlite3_stmt* query = nullptr;
            sqlite3_prepare_v2(watch, "PRAGMA data_version", -1, &query, nullptr);
            const qint64 value = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : -1;
            sqlite3_finalize(query);
            return value;
        };
        const qint64 before = version();

        // The same name in another case, and the same text once blanks are trimmed: there is
        // nothing new to store, so there is no commit.
        RegSetValue(user, key("Options"), "SIZE", " 12 ");
        QCOMPARE(version(), before);
        // The same digits as a DWORD change the type, so this must commit and read back as a
        // 32-bit number.
        RegSetValue(user, key("Options"), "Size", "12", RegDword);
        QCOMPARE(RegGetValue(user, key("Options"), "Size"), QVariant(qint32(12)));
        QVERIFY(version() != before);
        // Back to text after the type change, and the read sees it.
        RegSetValue(user, key("Options"), "Size", "13");
        QCOMPARE(RegGetValue(user, key("Options"), "Size"), QVariant("13"));
        sqlite3_close(watch);
    }

    // The running program answers reads from memory; another program's change is seen by the
    // next read all the same.
    void nextReadSeesAnotherProcessesChange_data()
    {
        QTest::addColumn<QStringList>("regLines");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QVariant>("expected");
        const QString options = "[HKEY_CURRENT_USER\\" + key("Options") + "]";
        const QString deleteOptions = "[-HKEY_CURRENT_USER\\" + key("Options") + "]";
        // Each row's lines are imported by the tool in another process.
        QTest::newRow("value changed") << QStringList{options, "\"Size\"=\"13\""} << "Options" << QVariant("13");
        QTest::newRow("value deleted") << QStringList{options, "\"Size\"=-"} << "Options" << QVariant();
        QTest::newRow("key deleted") << QStringList{deleteOptions} << "Options" << QVariant();
        // The new key has other ids than the ones read before.
        QTest::newRow("key made again")
            << QStringList{deleteOptions, "[HKEY_CURRENT_USER\\" + key("Elsewhere") + "]", options, "\"Size\"=\"14\""}
            << "Options" << QVariant("14");
        // A key that the first read found missing now exists.
        QTest::newRow("key made where one was missing")
            << QStringList{"[HKEY_CURRENT_USER\\" + key("Options\\New") + "]", "\"Size\"=\"15\""} << "Options\\New"
            << QVariant("15");
    }

    void nextReadSeesAnotherProcessesChange()
    {
        QFETCH(QStringList, regLines);
        QFETCH(QString, section);
        QFETCH(QVariant, expected);
        TestEnvironment env;
        // Options gets a subkey, so deleting it removes a subtree.
        RegSetValue(user, key("Options"), "Size", "12");
        RegSetValue(user, key("Options\\Sub"), "Other", "1");
        // These reads come before the change, so their answers are already held in memory.
        QCOMPARE(RegGetValue(user, key("Options"), "Size"), QVariant("12"));
        QVERIFY(!RegGetValue(user, key("Options\\New"), "Size").isValid());

        QCOMPARE(importInOtherProcess(env, regLines), 0);
        QCOMPARE(RegGetValue(user, key(section), "Size"), expected);
        // A write after the change lands in the key as it is now.
        RegSetValue(user, key(section), "After", "1");
        // Size stays listed only where the change left it.
        QCOMPARE(RegEnumValues(user, key(section)), expected.isValid() ? QStringList({"", "Size", "After"})
                                                                       : QStringList({"", "After"}));
    }

    // The user hive commits to its write-ahead log and copies it into the file once no commit
    // has come for a while; the machine hive keeps its journal for users who only read it.
    void userHiveCheckpointsWhenIdle()
    {
        TestEnvironment env;
        // The machine hive is written too, so its journal mode can be compared.
        RegSetValue(machine, programKey, "Debug", "1");
        RegSetValue(user, key("Options"), "Marker", "checkpointed-marker");
        QVERIFY(hive(user).usesWriteAheadLog());
        QVERIFY(!hive(machine).usesWriteAheadLog());
        // The marker reaches the main file only when the log is copied into it.
        const auto inFile = [] {
            QFile file(userHivePath());
            return file.open(QIODevice::ReadOnly) && file.readAll().contains("checkpointed-marker");
        };
        // Right after the commit, the marker is in the log alone.
        QVERIFY(!inFile());
        // Waits up to 10 seconds for the idle checkpoint.
        QTRY_VERIFY_WITH_TIMEOUT(inFile(), 10000);
        // The log starts over at the checkpoint, not at the next commit (whose sync of the new
        // header would wait for the disk): that commit leaves the header as it is.
        const auto logHeader = [] {
            QFile log(userHivePath() + "-wal");
            return log.open(QIODevice::ReadOnly) ? log.read(32) : QByteArray();
        };
        // Waits until the log file exists with a header.
        QTRY_VERIFY_WITH_TIMEOUT(!logHeader().isEmpty(), 10000);
        const QByteArray header = logHeader();
        RegSetValue(user, key("Options"), "After", "pause");
        QCOMPARE(logHeader(), header);
        QCOMPARE(RegGetValue(user, key("Options"), "Marker"), QVariant("checkpointed-marker"));
        // Read from the files themselves: write-ahead logging for the user hive, the delete
        // journal for the machine hive.
        QCOMPARE(journalMode(userHivePath()), "wal");
        QCOMPARE(journalMode(machineHivePath()), "delete");
    }

    // Lookups ignore case in every part of the path and in the name, and a write with other casing
    // keeps the first spelling of both key and value.
    void namesIgnoreCaseAndKeepIt()
    {
        TestEnvironment env;
        RegSetValue(user, key("Options"), "Size", "12");
        QVERIFY(RegKeyExists(user, "SOFTWARE\\dulcamo\\KESTRIN\\options"));
        QCOMPARE(RegGetValue(user, key("OPTIONS"), "size"), QVariant(QString("12")));
        RegSetValue(user, key("options"), "SIZE", "13");
        QCOMPARE(RegEnumKeys(user, programKey), QStringList({"", "Options"}));
        QCOMPARE(RegEnumValues(user, key("Options")), QStringList({"", "Size"}));
        QCOMPARE(RegGetValue(user, key("Options"), "Size"), QVariant(QString("13")));
    }

    void namesThatUpperCaseAlikeStayApart_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        // Straße upper-cases as a whole to STRASSE, and the ligature ﬁ in ﬁle upper-cases to FI,
        // giving FILE; yet each pair must stay two names.
        QTest::newRow("sharp s") << "Straße" << "Strasse";
        QTest::newRow("ligature") << "\uFB01le" << "FILE";
    }

    void namesThatUpperCaseAlikeStayApart()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        TestEnvironment env;
        RegSetValue(user, key(first), first, "1");
        RegSetValue(user, key(second), second, "2");
        RegSetValue(user, key(first), second, "3");
        // The count includes the leading empty entry, so there are two keys.
        QCOMPARE(RegEnumKeys(user, programKey).size(), 3);
        QCOMPARE(RegEnumValues(user, key(first)), QStringList({"", first, second}));
        QCOMPARE(RegGetValue(user, key(first), first), QVariant(QString("1")));
        QCOMPARE(RegGetValue(user, key(second), second), QVariant(QString("2")));
        // Lower-cased key and value names still find the value set third.
        QCOMPARE(RegGetValue(user, key(first.toLower()), second.toLower()), QVariant(QString("3")));
    }

    // The hand-written hive folds Straße and Maß to the same texts as Strasse and Mass; once it is
    // opened, the test expects those names to be told apart.
    void firstFormatHiveIsRefoldedWhenOpened()
    {
        TestEnvironment env;
        writeFirstFormatHive(env.path("user.hive"));
        // The old value is found under other casing, ß included.
        QCOMPARE(RegGetValue(user, "SOFTWARE\\STRAßE", "maß"), QVariant(QString("old")));
        RegSetValue(user, "Software\\Strasse", "v", "new");
        RegSetValue(user, "Software\\Straße", "Mass", "new");
        // Strasse comes before Straße because ß has a higher code than s.
        QCOMPARE(RegEnumKeys(user, "Software"), QStringList({"", "Strasse", "Straße"}));
        QCOMPARE(RegEnumValues(user, "Software\\Straße"), QStringList({"", "Maß", "Mass"}));
        QCOMPARE(RegGetValue(user, "Software\\Straße", "Maß"), QVariant(QString("old")));
    }

    // Names are compared code by code with case set aside: a, AB, Ab1, A_b, B. In upper case, B
    // (0x42) comes before _ (0x5F), so Ab1 precedes A_b; in lower case, b (0x62) would put A_b
    // first.
    void subkeysSortOrdinallyIgnoringCase()
    {
        TestEnvironment env;
        for (const QString name : {"B", "A_b", "AB", "a", "Ab1"})
            RegSetValue(user, key("Plugins\\" + name), "x", "1");
        QCOMPARE(RegEnumKeys(user, key("Plugins")), QStringList({"", "a", "AB", "Ab1", "A_b", "B"}));
        // A missing key lists only the leading empty entry.
        QCOMPARE(RegEnumKeys(user, key("Missing")), QStringList({""}));
    }

    void valuesKeepCreationOrder()
    {
        TestEnvironment env;
        RegSetValue(user, key("Order"), "Y", "1");
        RegSetValue(user, key("Order"), "", "default");
        RegSetValue(user, key("Order"), "X", "2");
        RegSetValue(user, key("Order"), "y", "3"); // overwrite keeps place and first spelling
        RegSetValue(user, key("Order"), "A", "4");
        // The default value, set second, gets no place of its own; the list has only its usual
        // leading empty entry.
        QCOMPARE(RegEnumValues(user, key("Order")), QStringList({"", "Y", "X", "A"}));
        QCOMPARE(RegGetValue(user, key("Order"), "Y"), QVariant(QString("3")));
        QCOMPARE(RegGetValue(user, key("Order"), ""), QVariant(QString("default")));
        QCOMPARE(RegEnumValues(user, key("Missing")), QStringList({""}));
    }

    void enumerationListsLongNamesAndData()
    {
        TestEnvironment env;
        // A 300-character name with 1000 characters of data must be listed whole, both as a value
        // and as a key.
        const QString longName(300, u'n');
        RegSetValue(user, key("Long"), "first", "1");
        RegSetValue(user, key("Long"), longName, QString(1000, u'd'));
        RegSetValue(user, key("Long"), "last", "1");
        RegSetValue(user, key("Long\\" + longName), "x", "1");
        RegSetValue(user, key("Long\\z"), "x", "1");
        QCOMPARE(RegEnumValues(user, key("Long")), QStringList({"", "first", longName, "last"}));
        QCOMPARE(RegEnumKeys(user, key("Long")), QStringList({"", longName, "z"}));
    }

    void keyPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        // One trailing backslash is allowed; the bad forms must write nothing, not even Software.
        QTest::newRow("plain") << "Software\\K" << true;
        QTest::newRow("trailing backslash") << "Software\\K\\" << true;
        QTest::newRow("empty inner name") << "Software\\\\K" << false;
        QTest::newRow("two trailing backslashes") << "Software\\K\\\\" << false;
        QTest::newRow("leading backslash") << "\\Software\\K" << false;
    }

    void keyPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        TestEnvironment env;
        RegSetValue(user, path, "v", "1");
        QCOMPARE(RegGetValue(user, path, "v").isValid(), valid);
        // For valid paths the value is also found under the plain path, so a single trailing
        // backslash names the same key.
        QCOMPARE(RegGetValue(user, "Software\\K", "v").isValid(), valid);
        QCOMPARE(RegKeyExists(user, "Software"), valid);
    }

    void lineBreaksInNamesAreRefused_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::newRow("line feed in a key name") << "Software\\K\nL" << "v";
        QTest::newRow("carriage return in a key name") << "Software\\K\rL" << "v";
        QTest::newRow("line feed in a value name") << "Software\\K" << "v\nw";
        QTest::newRow("carriage return in a value name") << "Software\\K" << "v\rw";
    }

    void lineBreaksInNamesAreRefused()
    {
        QFETCH(QString, path);
        QFETCH(QString, name);
        TestEnvironment env;
        // setValue reports the refusal; RegSetValue returns nothing, so its refusals are checked
        // through Software not existing.
        QVERIFY(!hive(user).setValue(path, RawValue{name, RegSz, "1"}));
        RegSetValue(user, path, name, "1");
        // The name with its line break is refused as a key name as well.
        RegSetValue(user, path + "\\" + name, "v", "1");
        QVERIFY(!RegKeyExists(user, "Software"));
    }

    // A '/' or '\' inside a value name is part of the name, and no subkey comes of it.
    void valueNamesAreOpaque()
    {
        TestEnvironment env;
        RegSetValue(user, key("LangOptions"), "Language2/LanguageColumn", "3");
        RegSetValue(user, key("LangOptions"), "a\\b", "4");
        QCOMPARE(RegEnumValues(user, key("LangOptions")), QStringList({"", "Language2/LanguageColumn", "a\\b"}));
        QCOMPARE(RegEnumKeys(user, key("LangOptions")), QStringList({""}));
        QCOMPARE(RegGetValue(user, key("LangOptions"), "a\\b"), QVariant(QString("4")));
    }

    void valuesReadByType_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("written");
        QTest::addColumn<QVariant>("expected");
        // The text a, NUL, b.
        const QString withNul = QStringLiteral("a") + QChar(0) + "b";
        QTest::newRow("text keeps leading zeros") << noType << QVariant("0049") << QVariant(QString("0049"));
        // Spaces are trimmed from both ends, but the tab is kept.
        QTest::newRow("text loses blanks, keeps tab") << noType << QVariant("  \tx  ") << QVariant(QString("\tx"));
        // A number written without a type is stored as text.
        QTest::newRow("number becomes text") << noType << QVariant(7) << QVariant(QString("7"));
        QTest::newRow("untrimmed text") << untrimmedText << QVariant("  x  ") << QVariant(QString("  x  "));
        QTest::newRow("text ends at NUL") << untrimmedText << QVariant(withNul) << QVariant(QString("a"));
        QTest::newRow("binary with NUL reads whole") << int(RegBinary) << QVariant(withNul) << QVariant(withNul);
        // Bytes above 127 in binary data read back as the same characters.
        QTest::newRow("binary bytes above 127") << int(RegBinary) << QVariant("\u00e9\u00ff") << QVariant("\u00e9\u00ff");
        QTest::newRow("dword") << int(RegDword) << QVariant(1) << QVariant(qint32(1));
        QTest::newRow("negative dword") << int(RegDword) << QVariant(-5) << QVariant(qint32(-5));
        // 4294967295 is 0xFFFFFFFF, which reads back as the signed 32-bit -1.
        QTest::newRow("dword from text") << int(RegDword) << QVariant("4294967295") << QVariant(qint32(-1));
        // RegSetValue writes no value for this type, though the key itself is still made, as
        // checked below.
        QTest::newRow("other type writes no value") << int(RegExpandSz) << QVariant("x") << QVariant();
    }

    void valuesReadByType()
    {
        QFETCH(int, type);
        QFETCH(QVariant, written);
        QFETCH(QVariant, expected);
        TestEnvironment env;
        if (type == untrimmedText)
            RegSetText(user, key("Types"), "v", written.toString());
        else
            RegSetValue(user, key("Types"), "v", written, type == noType ? std::nullopt : std::optional(type));
        const QVariant read = RegGetValue(user, key("Types"), "v");
        // Type ids are compared first, so an equal-looking value of another type fails.
        QCOMPARE(read.typeId(), expected.typeId());
        QCOMPARE(read, expected);
        // The key exists in every row, including the one that stores no value.
        QVERIFY(RegKeyExists(user, key("Types")));
    }

    void otherStoredTypesReadAsMissing()
    {
        TestEnvironment env;
        QFile fixture(qEnvironmentVariable("KESTRIN_TEST_DATA") + "/tests/data/types.reg");
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        const RegFileResult result = importRegFile(fixture.readAll());
        QVERIFY2(result.ok, qPrintable(result.error));
        // Expand is stored, as the raw value shows, yet RegGetValue reads it as missing, and Multi
        // too; binary data keeps its NUL, and a DWORD reads as a number.
        QVERIFY(hive(user).value(key("Fixture"), "Expand").has_value());
        QVERIFY(!RegGetValue(user, key("Fixture"), "Expand").isValid());
        QVERIFY(!RegGetValue(user, key("Fixture"), "Multi").isValid());
        QCOMPARE(RegGetValue(user, key("Fixture"), "Blob"), QVariant(QStringLiteral("a") + QChar(0) + "bc"));
        QCOMPARE(RegGetValue(user, key("Fixture"), "Count"), QVariant(qint32(42)));
    }

    void deleteKeyRules()
    {
        TestEnvironment env;
        RegSetValue(user, key("Warnings"), "Ask", "1");
        RegSetValue(user, key("Devices\\Line 1"), "Name", "x");
        // The key name is matched ignoring case.
        QVERIFY(RegDeleteKey(user, programKey, "warnings"));
        QVERIFY(!RegKeyExists(user, key("Warnings")));
        // Deleting it a second time gives false.
        QVERIFY(!RegDeleteKey(user, programKey, "Warnings"));
        RegSetValue(user, key("Warnings"), "Other", "1");
        QVERIFY(!RegGetValue(user, key("Warnings"), "Ask").isValid()); // its values went with it

        // A key that has a subkey is not deleted.
        QVERIFY(!RegDeleteKey(user, programKey, "Devices"));
        QVERIFY(RegKeyExists(user, key("Devices\\Line 1")));
        // A missing parent gives false.
        QVERIFY(!RegDeleteKey(user, key("Missing"), "Warnings"));
        QVERIFY(RegDeleteKey(user, key("Devices\\"), "Line 1"));
        QVERIFY(RegDeleteKey(user, programKey, "Devices"));
    }

    void hivesAreOwnerOnly()
    {
        TestEnvironment env;
        const QString path = env.path("new/folder/user.hive");
        // Points the user hive into folders that don't exist yet; reopenHives makes the new path
        // take effect.
        qputenv("KESTRIN_USER_HIVE", path.toUtf8());
        reopenHives();
        RegSetValue(user, "Software", "v", "1");
        // The file must be 0600, and each folder made for it 0700.
        QCOMPARE(mode(path), 0600);
        QCOMPARE(mode(env.path("new/folder")), 0700);
        QCOMPARE(mode(env.path("new")), 0700);
    }

    void rootsAreSeparateHives()
    {
        TestEnvironment env;
        RegSetValue(machine, programKey, "Debug", "1");
        QVERIFY(!RegKeyExists(user, programKey));
        QCOMPARE(RegGetValue(machine, programKey, "Debug"), QVariant(QString("1")));
        // The machine hive has its own file in the environment.
        QVERIFY(QFileInfo::exists(env.path("machine.hive")));
    }

    void readOnlyMachineHive()
    {
        TestEnvironment env;
        // Written while the hive is still writable, then the hives are reopened read-only.
        RegSetValue(machine, programKey, "InstallDir", "/opt/kestrin/");
        qputenv("KESTRIN_MACHINE_HIVE_READONLY", "1");
        reopenHives();

        QVERIFY(!hive(machine).isWritable());
        QCOMPARE(RegGetValue(machine, programKey, "InstallDir"), QVariant(QString("/opt/kestrin/")));
        // These writes and the delete are refused, which leaves the first value in place and no
        // New key.
        RegSetValue(machine, programKey, "InstallDir", "/elsewhere/");
        RegSetValue(machine, key("New"), "v", "1");
        QVERIFY(!RegDeleteKey(machine, "Software\\Dulcamo", "Kestrin"));
        QCOMPARE(RegGetValue(machine, programKey, "InstallDir"), QVariant(QString("/opt/kestrin/")));
        QVERIFY(!RegKeyExists(machine, key("New")));

        // An import touching the machine hive writes nowhere, not even to the user hive.
        const QByteArray content = "Windows Registry Editor Version 5.00\r\n\r\n"
                                   "[HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin]\r\n\"Log\"=\"1\"\r\n\r\n"
                                   "[HKEY_LOCAL_MACHINE\\Software\\Dulcamo\\Kestrin]\r\n\"Debug\"=\"1\"\r\n";
        // The whole import is refused, the user part included.
        QVERIFY(!importRegFile(content).ok);
        QVERIFY(!RegKeyExists(user, programKey));

        QFile file(env.path("both.reg"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        QProcess tool;
        tool.start(TestEnvironment::binary("kestrin-reg"), {"import", file.fileName()});
        QVERIFY(tool.waitForFinished(30000));
        // The tool exits with 1 and a message on stderr, and the machine value stays absent.
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY(!tool.readAllStandardError().isEmpty());
        QVERIFY(!RegGetValue(machine, programKey, "Debug").isValid());
    }

    void missingReadOnlyHiveIsEmpty()
    {
        TestEnvironment env;
        // Points the read-only machine hive into a folder that doesn't exist.
        qputenv("KESTRIN_MACHINE_HIVE", env.path("absent/machine.hive").toUtf8());
        qputenv("KESTRIN_MACHINE_HIVE_READONLY", "1");
        reopenHives();
        QVERIFY(!RegKeyExists(machine, programKey));
        // An empty path asks for the root, which lists only the leading empty entry.
        QCOMPARE(RegEnumKeys(machine, ""), QStringList({""}));
        RegSetValue(machine, programKey, "v", "1");
        // The write creates neither the folder nor the file.
        QVERIFY(!QFileInfo::exists(env.path("absent")));
    }

    void transactionRollsBack()
    {
        TestEnvironment env;
        Hive& h = hive(user);
        // Returning false rolls back the change made inside.
        QVERIFY(!h.transaction([&] {
            h.setValue("A", RawValue{"v", RegSz, "1"});
            return false;
        }));
        QVERIFY(!h.keyExists("A"));
        // Returning true keeps both changes.
        QVERIFY(h.transaction([&] { return h.setValue("A", RawValue{"v", RegSz, "1"}) && h.createKey("B"); }));
        QVERIFY(h.keyExists("A") && h.keyExists("B"));
    }

    // A batch looks keys up once; a key removed and made again within it is the new one.
    void batchSeesKeysRemovedWithinIt()
    {
        TestEnvironment env;
        Hive& h = hive(user);
        QVERIFY(h.transaction([&] {
            // Inside the batch, a value is readable as soon as it is set.
            const bool first = h.setValue("A\\B", RawValue{"v", RegSz, "1"}) && h.value("A\\B", "v").has_value();
            // Another key takes the freed ids first, so the new ones differ.
            const bool gone = h.deleteTree("A") && h.createKey("Z") && !h.value("A\\B", "v").has_value();
            // Making A\B again must reach the new key ids, not the ones looked up before the
            // delete.
            const bool again = h.setValue("A\\B", RawValue{"v", RegSz, "2"});
            return first && gone && again && h.value("A\\B", "v") == RawValue{"v", RegSz, "2"};
        }));
        QCOMPARE(h.value("A\\B", "v"), (RawValue{"v", RegSz, "2"}));
        // The same holds for a key directly under the root: it is deleted through an empty parent
        // path and the name C, while Y takes the freed ids.
        QVERIFY(h.transaction([&] {
            return h.setValue("C", RawValue{"w", RegSz, "1"}) && h.deleteKey(QString(), "C") && h.createKey("Y")
                && h.setValue("C", RawValue{"w", RegSz, "2"}) && h.value("C", "w") == RawValue{"w", RegSz, "2"};
        }));
    }
};

// Runs the tests with a QCoreApplication and no GUI; the moc include supplies the Q_OBJECT code
// for the class defined in this file.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
