/*
 * Tests the text files of keys and values that the registry imports and exports: the exported byte
 * layout, round trips, large files read from disk or a pipe, deletions, refusal of bad lines, the
 * key-depth bound, and the registry tool's exit codes and messages. Each test opens a
 * TestEnvironment before touching a hive. The tool runs as a child process and reads and writes
 * the same hives, so a value it imports is checked here with the in-process calls. Exports are
 * compared either as bytes or, with the two-byte mark cut off, as decoded UTF-16LE text. Imports
 * are fed as UTF-8 built from fileStart.
 */
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

#include <QProcess>
#include <QStringDecoder>
#include <QtTest>

#include <sys/stat.h>

using namespace kestrin::registry;
using kestrin::testing::TestEnvironment;

namespace {
const Root user = Root::CurrentUser;
// The fixture key with its root name, which is the form export takes; hive calls in this file take
// the path under the root instead.
const QString fixtureKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin\\Fixture");
// The header line and the blank line after it, exactly as a decoded export begins; tests put it in
// front of UTF-8 input to build files for import.
const QByteArray fileStart = "Windows Registry Editor Version 5.00\r\n\r\n";

// Decodes exported bytes; callers cut the two-byte mark off with mid(2) before comparing with
// plain text.
QString decoded(const QByteArray& utf16)
{
    QStringDecoder decoder(QStringConverter::Utf16LE);
    return decoder(utf16);
}

// Gives empty bytes when the file can't be opened, so a missing file fails the comparison that
// uses it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY fails the current test when the file can't be opened; WriteOnly on a QFile replaces any
// earlier content.
void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// Outcome of one tool run; exitCode stays -1 when the tool times out or crashes, a value none of
// the expected codes uses.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// A sanitized tool on a busy machine can take many times its usual second.
constexpr int toolDeadlineMs = 180000;

// Runs kestrin-reg in this test's environment.
Run runTool(const QStringList& args)
{
    QProcess tool;
    tool.start(TestEnvironment::binary("kestrin-reg"), args);
    // A timeout or an abnormal exit returns the default Run; both output streams are read only
    // after the process has ended and are decoded as UTF-8.
    if (!tool.waitForFinished(toolDeadlineMs) || tool.exitStatus() != QProcess::NormalExit)
        return {};
    return {tool.exitCode(), QString::fromUtf8(tool.readAllStandardOutput()),
            QString::fromUtf8(tool.readAllStandardError())};
}

bool importFixture()
{
    // The test data directory comes from the environment; the importer's error is printed as a
    // warning so a failing caller shows why.
    const RegFileResult result = importRegFile(readFile(qEnvironmentVariable("KESTRIN_TEST_DATA") + "/tests/data/types.reg"));
    if (!result.ok)
        qWarning() << result.error;
    return result.ok;
}
} // namespace

// Each private slot is one test, and a slot ending in _data supplies the rows for the slot of the
// same name.
class TestRegFile : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheEditorHeader()
    {
        TestEnvironment env;
        // The expected start is built by hand: the mark FF FE, then each header character followed
        // by a zero byte, which is its UTF-16LE form.
        QByteArray expected = "\xFF\xFE";
        for (char c : QByteArray("Windows Registry Editor Version 5.00\r\n"))
            expected += QByteArray(1, c) + '\0';
        // The 38 header characters at two bytes each, plus the two-byte mark, make 78, so any
        // change to the header shows up here first.
        QCOMPARE(expected.size(), 78);
        RegSetValue(user, "Software\\K", "v", "1");
        // Only the first 78 bytes are compared; the key and value follow them.
        QCOMPARE(exportRegFile("HKEY_CURRENT_USER\\Software\\K").left(78), expected);
        // A missing key gives the header alone.
        QCOMPARE(decoded(exportRegFile("HKEY_CURRENT_USER\\Software\\Missing").mid(2)), QString(fileStart));
    }

    // Sets every kind of value the export writes, out of order and in mixed case, then checks the
    // whole decoded text at once.
    void exportsKeysInPreOrder()
    {
        TestEnvironment env;
        const QString k = "Software\\Dulcamo\\Kestrin\\Export";
        RegSetValue(user, k, "Name", "C:\\dir \"q\"");
        RegSetValue(user, k, "", "def");
        RegSetValue(user, k, "Num", 42, RegDword);
        QByteArray bytes;
        for (int i = 0; i < 40; ++i)
            bytes += char(i);
        RegSetValue(user, k, "Bin", QString::fromLatin1(bytes), RegBinary);
        RegSetText(user, k, "Lines", "a\r\nb");
        // Raw bytes go in as they are, so the stored data is one '%' and one zero byte with no
        // terminator added; export writes back exactly those two bytes.
        hive(user).setValue(k, RawValue{"Exp", RegExpandSz, QByteArray("%\0", 2)});
        RegSetValue(user, k + "\\b", "", "");
        RegSetValue(user, k + "\\A\\C", "x", "1");

        // The default value comes first though it was set second, and the others follow in
        // creation order. Backslashes and quotes are escaped, and 42 becomes eight hex digits,
        // 0000002a. The 40 binary bytes wrap after 23: "Bin"=hex: is 10 characters and 23 bytes at
        // three each make 79, so with its closing backslash the line is 80, and the rest go on a
        // line indented by two spaces. Text with line breaks comes out as hex(1), UTF-16LE bytes
        // with a closing zero pair. Subkeys follow their parent, A and its child C before b.
        const QString expected = QString(fileStart)
            + "[HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin\\Export]\r\n"
              "@=\"def\"\r\n"
              "\"Name\"=\"C:\\\\dir \\\"q\\\"\"\r\n"
              "\"Num\"=dword:0000002a\r\n"
              "\"Bin\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,16,\\\r\n"
              "  17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27\r\n"
              "\"Lines\"=hex(1):61,00,0d,00,0a,00,62,00,00,00\r\n"
              "\"Exp\"=hex(2):25,00\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin\\Export\\A]\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin\\Export\\A\\C]\r\n"
              "\"x\"=\"1\"\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin\\Export\\b]\r\n"
              "@=\"\"\r\n"
              "\r\n";
        // The key's stored case wins over the case asked for.
        QCOMPARE(decoded(exportRegFile("hkey_current_user\\SOFTWARE\\dulcamo\\kestrin\\export\\").mid(2)), expected);
    }

    // Imports the fixture in one environment and exports it; the block ends that environment
    // before a second one imports the exported bytes, so the checks run against a hive filled only
    // from the export.
    void roundTripKeepsTypesNamesAndOrder()
    {
        QByteArray exported;
        QList<RawValue> original;
        {
            TestEnvironment env;
            QVERIFY(importFixture());
            original = hive(user).values("Software\\Dulcamo\\Kestrin\\Fixture");
            exported = exportRegFile(fixtureKey);
        }
        TestEnvironment env;
        const RegFileResult result = importRegFile(exported);
        QVERIFY2(result.ok, qPrintable(result.error));
        // Re-exporting must give the same bytes, and the raw values must equal those read from the
        // first hive.
        QCOMPARE(exportRegFile(fixtureKey), exported);
        QCOMPARE(hive(user).values("Software\\Dulcamo\\Kestrin\\Fixture"), original);
        // Enumerations start with an empty entry ahead of the names, and the names keep their
        // stored order.
        QCOMPARE(RegEnumValues(user, "Software\\Dulcamo\\Kestrin\\Fixture"),
                 QStringList({"", "Path", "Quote", "Expand", "Multi", "Blob", "Lines", "Count", "Ümlaut"}));
        QCOMPARE(RegGetValue(user, "Software\\Dulcamo\\Kestrin\\Fixture", "Path"), QVariant(QString("C:\\Program Files\\Kestrin")));
        QCOMPARE(RegGetValue(user, "Software\\Dulcamo\\Kestrin\\Fixture", "Quote"), QVariant(QString("say \"hi\"")));
        QCOMPARE(RegGetValue(user, "Software\\Dulcamo\\Kestrin\\Fixture", "Lines"), QVariant(QString("a\r\nb")));
        // Asked for in lower case, the value named with a capital Ü is found, so case is ignored
        // beyond ASCII too.
        QCOMPARE(RegGetValue(user, "Software\\Dulcamo\\Kestrin\\Fixture", "ümlaut"), QVariant(QString("grün")));
        QCOMPARE(RegEnumKeys(user, "Software\\Dulcamo\\Kestrin\\Fixture"), QStringList({"", "Sub"}));
    }

    void largeFileComesInWhole_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("UTF-16LE file") << "utf16";
        QTest::newRow("UTF-8 file with byte-order mark") << "utf8";
        QTest::newRow("UTF-16LE through a pipe") << "pipe";
    }

    // A file of many reads, in either encoding and from a pipe: lines, characters and code units
    // cut by the reads are whole again.
    void largeFileComesInWhole()
    {
        QFETCH(QString, form);
        const QString key = QStringLiteral("HKEY_CURRENT_USER\\Software\\Large");
        QByteArray exported;
        {
            TestEnvironment env;
            // One transaction holds 400 keys of nine values each. Key names carry ü and an emoji,
            // which is a surrogate pair in UTF-16. Text values are 1 to 44 copies of ä followed by
            // the emoji, so read boundaries fall inside characters and inside pairs. The binary
            // value is k % 90 + 1 characters of code k % 200 + 1, never zero.
            QVERIFY(hive(user).transaction([] {
                for (int k = 0; k < 400; ++k) {
                    const QString path = QStringLiteral("Software\\Large\\Key %1 \u00fc\U0001F600").arg(k);
                    for (int v = 0; v < 8; ++v)
                        RegSetValue(user, path, QStringLiteral("Value %1").arg(v),
                                    QString(k % 37 + v + 1, u'\u00e4') + "\U0001F600");
                    RegSetValue(user, path, "Bin", QString(k % 90 + 1, QChar(k % 200 + 1)), RegBinary);
                }
                return true;
            }));
            exported = exportRegFile(key);
        }
        // Over 4 × 64 KiB, that is 262144 bytes, so the file spans several reads.
        QVERIFY(exported.size() > 4 * 64 * 1024);
        QByteArray content = exported;
        // The UTF-8 form drops the UTF-16 mark, decodes the rest, re-encodes it and puts the UTF-8
        // mark in front.
        if (form == "utf8")
            content = "\xEF\xBB\xBF" + decoded(exported.mid(2)).toUtf8();

        TestEnvironment env;
        if (form == "pipe") {
            QProcess tool;
            // The tool is handed /dev/stdin as its file, so it reads from the pipe written here;
            // closing the write channel gives it end of file.
            tool.start(TestEnvironment::binary("kestrin-reg"), {"import", "/dev/stdin"});
            QVERIFY(tool.waitForStarted());
            tool.write(content);
            tool.closeWriteChannel();
            QVERIFY(tool.waitForFinished(toolDeadlineMs));
            QVERIFY2(tool.exitCode() == 0, tool.readAllStandardError().constData());
        } else {
            const RegFileResult result = importRegFile(content);
            QVERIFY2(result.ok, qPrintable(result.error));
        }
        // Whichever form went in, re-exporting from the new environment must give the original
        // bytes.
        QCOMPARE(exportRegFile(key), exported);
    }

    // Keys written with a leading minus are deleted along with their subkeys, and values set to -
    // are deleted; a missing key or value is passed over without error.
    void importDeletesKeysAndValues()
    {
        TestEnvironment env;
        RegSetValue(user, "T\\Gone\\Deep", "v", "1");
        RegSetValue(user, "T\\Keep", "a", "1");
        RegSetValue(user, "T\\Keep", "b", "2");
        // The input is UTF-8 with its mark. "A" deletes the value stored as "a" because names
        // ignore case, while T\Never and "never" don't exist.
        const QByteArray content = "\xEF\xBB\xBF" + fileStart
            + "[-HKEY_CURRENT_USER\\T\\Gone]\r\n"
              "[-HKEY_CURRENT_USER\\T\\Never]\r\n"
              "[HKEY_CURRENT_USER\\T\\Keep]\r\n"
              "\"A\"=-\r\n"
              "\"never\"=-\r\n";
        const RegFileResult result = importRegFile(content);
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(!RegKeyExists(user, "T\\Gone"));
        // T\Gone went with its subkey Deep, so only Keep is left.
        QCOMPARE(RegEnumKeys(user, "T"), QStringList({"", "Keep"}));
        QCOMPARE(RegEnumValues(user, "T\\Keep"), QStringList({"", "b"}));
    }

    void malformedLineWritesNothing_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("badLine");
        QTest::addColumn<int>("lineNumber");
        const QByteArray good = fileStart + "[HKEY_CURRENT_USER\\T]\r\n\"ok\"=\"1\"\r\n";
        // Among them are an unknown escape \q, a nine-digit dword above 32 bits, an odd count of
        // hex digits, a root that isn't accepted, an empty name between two backslashes, a whole
        // root to delete, and a key header without its closing bracket.
        const QStringList badValues = {
            "\"v\"=zz", "\"v\"", "\"v\"=\"open", "\"v\"=\"a\\qb\"", "\"v\"=\"a\" x", "v=\"1\"",
            "\"v\"=hex:1g", "\"v\"=hex:123", "\"v\"=hex(1):61", "\"v\"=hex(zz):00", "\"v\"=dword:123456789",
            "\"v\"=dword:", "\"v\"=hex:01,\\", "[HKEY_CLASSES_ROOT\\X]", "[HKEY_CURRENT_USER\\A\\\\B]",
            "[-HKEY_CURRENT_USER]", "[HKEY_CURRENT_USER\\X",
        };
        for (const QString& bad : badValues)
            QTest::newRow(qPrintable(bad)) << good + bad.toUtf8() + "\r\n[HKEY_CURRENT_USER\\U]\r\n" << bad << 5;
        // This path is one name longer than MaxKeyDepth; the error only has to quote the first 100
        // characters of the long line.
        const QString tooDeep = QStringLiteral("[HKEY_CURRENT_USER\\") + QStringList(MaxKeyDepth + 1, "k").join('\\') + ']';
        QTest::newRow("key deeper than 512 levels")
            << good + tooDeep.toUtf8() + "\r\n[HKEY_CURRENT_USER\\U]\r\n" << tooDeep.left(100) << 5;
        QTest::newRow("no header") << QByteArray("REGEDIT4\r\n[HKEY_CURRENT_USER\\T]\r\n") << "REGEDIT4" << 1;
        QTest::newRow("value before key") << fileStart + "\"v\"=\"1\"\r\n[HKEY_CURRENT_USER\\T]\r\n"
                                          << "\"v\"=\"1\"" << 3;
        QTest::newRow("value after deleted key")
            << fileStart + "[-HKEY_CURRENT_USER\\T]\r\n\"v\"=\"1\"\r\n" << "\"v\"=\"1\"" << 4;
    }

    // Every row expects a refusal that names the line number and quotes the line. Neither T,
    // before the bad line, nor U, after it, may exist, because the import writes all or nothing.
    void malformedLineWritesNothing()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, badLine);
        QFETCH(int, lineNumber);
        TestEnvironment env;
        const RegFileResult result = importRegFile(content);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(QStringLiteral("line %1").arg(lineNumber)), qPrintable(result.error));
        QVERIFY2(result.error.contains(badLine), qPrintable(result.error));
        QVERIFY(!RegKeyExists(user, "T"));
        QVERIFY(!RegKeyExists(user, "U"));
    }

    // The deepest key the format carries goes in and out whole; one level more is refused by
    // every write.
    void keysAreBoundAt512Levels()
    {
        TestEnvironment env;
        // MaxKeyDepth names "k" joined by backslashes, the deepest path allowed.
        const QString deepest = QStringList(MaxKeyDepth, "k").join('\\');
        const RegFileResult result = importRegFile(fileStart + "[HKEY_CURRENT_USER\\" + deepest.toUtf8() + "]\r\n\"v\"=\"1\"\r\n");
        QVERIFY2(result.ok, qPrintable(result.error));
        const QString exported = decoded(exportRegFile("HKEY_CURRENT_USER\\k").mid(2));
        // The pre-order export writes one key header, ending "]\r\n", for each level down to the
        // deepest; the value line doesn't end that way.
        QCOMPARE(exported.count("]\r\n"), MaxKeyDepth);
        QVERIFY(exported.endsWith("[HKEY_CURRENT_USER\\" + deepest + "]\r\n\"v\"=\"1\"\r\n\r\n"));

        const QString tooDeep = deepest + "\\k";
        // RegSetValue returns nothing, so its refusal is checked through createKey's false and the
        // key's absence.
        RegSetValue(user, tooDeep, "v", "1");
        QVERIFY(!hive(user).createKey(tooDeep));
        QVERIFY(!RegKeyExists(user, tooDeep));
        // The deepest key still has no subkeys.
        QCOMPARE(RegEnumKeys(user, deepest), QStringList({""}));
    }

    // The value is read here before the tool runs, so this process already has the hive in use
    // when another process imports into it.
    void childImportIsSeenWithoutReopening()
    {
        TestEnvironment env;
        QVERIFY(!RegGetValue(user, "Software\\Child", "v").isValid());
        writeFile(env.path("child.reg"), fileStart + "[HKEY_CURRENT_USER\\Software\\Child]\r\n\"v\"=\"from child\"\r\n");
        QCOMPARE(runTool({"import", env.path("child.reg")}).exitCode, 0);
        QCOMPARE(RegGetValue(user, "Software\\Child", "v"), QVariant(QString("from child")));
    }

    // The tool's export file must hold the same bytes as the in-process export and be readable by
    // its owner alone, mode 0600.
    void toolExportsOwnerOnlyFile()
    {
        TestEnvironment env;
        RegSetValue(user, "Software\\Dulcamo\\Kestrin", "Pass", "secret");
        const QString file = env.path("backup.reg");
        QCOMPARE(runTool({"export", file, "HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin"}).exitCode, 0);
        QCOMPARE(readFile(file), exportRegFile("HKEY_CURRENT_USER\\Software\\Dulcamo\\Kestrin"));
        struct stat status {};
        QCOMPARE(::stat(QFile::encodeName(file).constData(), &status), 0);
        QCOMPARE(int(status.st_mode & 0777), 0600);
    }

    void toolAnswers_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("importFile");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        // A null array marks rows that write no in.reg.
        const QByteArray none;
        QTest::newRow("help") << QStringList({"--help"}) << none << 0 << "usage: kestrin-reg export FILE KEY";
        QTest::newRow("no arguments") << QStringList() << none << 2 << "usage: kestrin-reg";
        QTest::newRow("unknown command") << QStringList({"frob", "x"}) << none << 2 << "usage: kestrin-reg";
        QTest::newRow("export without key") << QStringList({"export", "out.reg"}) << none << 2 << "usage: kestrin-reg";
        // A root the tool doesn't take is a usage error with code 2, not a failure with code 1.
        QTest::newRow("export of an unknown root") << QStringList({"export", "out.reg", "HKEY_USERS\\X"}) << none << 2
                                                   << "HKEY_USERS\\X is not a key name";
        QTest::newRow("export of a missing key")
            << QStringList({"export", "out.reg", "HKEY_CURRENT_USER\\Missing"}) << none << 1
            << "kestrin-reg: the key HKEY_CURRENT_USER\\Missing does not exist.";
        QTest::newRow("import of a missing file") << QStringList({"import", "missing.reg"}) << none << 1
                                                  << "missing.reg could not be read";
        // A lone carriage return inside a name fails with code 1, and the message shows it escaped
        // as \r.
        QTest::newRow("import of a value name with a line break")
            << QStringList({"import", "in.reg"}) << fileStart + "[HKEY_CURRENT_USER\\T]\r\n\"v\rw\"=\"1\"\r\n" << 1
            << "line 4: value name \"v\\rw\" holds a line break";
        QTest::newRow("import of a key name with a line break")
            << QStringList({"import", "in.reg"}) << fileStart + "[HKEY_CURRENT_USER\\T\rU]\r\n" << 1
            << "line 3: key name \"HKEY_CURRENT_USER\\T\\rU\" holds a line break";
        // The header, the key line and MaxRegFileBytes semicolons go past the bound the message
        // gives, 16777216 bytes.
        QTest::newRow("import of a file over the bound")
            << QStringList({"import", "in.reg"})
            << fileStart + "[HKEY_CURRENT_USER\\T]\r\n" + QByteArray(MaxRegFileBytes, ';') << 1
            << "in.reg: larger than 16777216 bytes (16 MiB), the most a settings file may have";
        // A 0xFF byte is not valid UTF-8, and the file carries no UTF-16 mark.
        QTest::newRow("import of text that is not UTF-8")
            << QStringList({"import", "in.reg"}) << fileStart + "[HKEY_CURRENT_USER\\T]\r\n\"v\"=\"\xFF\"\r\n" << 1
            << "line 4: not UTF-16LE or UTF-8 text";
    }

    // Help on stdout; a usage error with the usage on stderr; a failure with one sentence. Only
    // an import that succeeds writes a hive.
    void toolAnswers()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, importFile);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        TestEnvironment env;
        // Arguments ending in .reg become paths inside the environment, so rows can name files
        // without knowing where it lives.
        for (QString& arg : args) {
            if (arg.endsWith(".reg"))
                arg = env.path(arg);
        }
        if (!importFile.isNull())
            writeFile(env.path("in.reg"), importFile);
        const Run run = runTool(args);
        QCOMPARE(run.exitCode, exitCode);
        // The message is looked for on stdout when the code is 0 and on stderr otherwise, and the
        // other stream must stay empty. "usage:" reaches stderr only for code 2, so help prints
        // its usage on stdout.
        QVERIFY2((exitCode == 0 ? run.out : run.err).contains(message), qPrintable(run.out + run.err));
        QCOMPARE((exitCode == 0 ? run.err : run.out), QString());
        QCOMPARE(run.err.contains("usage:"), exitCode == 2);
        // No row may leave an out.reg behind or create the user hive file.
        QVERIFY(!QFile::exists(env.path("out.reg")));
        QVERIFY(!QFile::exists(env.path("user.hive")));
    }
};

// Runs the tests with a QCoreApplication and no GUI; the moc include supplies the Q_OBJECT code
// for the class defined in this file.
QTEST_GUILESS_MAIN(TestRegFile)
#include "tst_regfile.moc"
