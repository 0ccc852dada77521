/*
 * Tests the file helpers on real files under the TestEnvironment root m_env and in the temp
 * folder. GetTempFolder returns one owner-only folder under QDir::tempPath(), the same on every
 * call, and MakeTempFileName creates empty owner-only files inside it. main doubles as a child
 * process, selected by childSwitch, so that a test can check that the folder is gone once a
 * process exits. The other tests cover path helpers, byte-exact reading, CRLF text writing, folder
 * creation and writing a database BLOB field to a file.
 */
#include "common/Error.h"
#include "common/FileSystem.h"
#include "common/testsupport/TestEnvironment.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QtTest>

#include <cstdio>
#include <unistd.h>

using namespace kestrin;

namespace {

// Run as a child: makes one temporary file, prints its path and exits normally.
constexpr auto childSwitch = "--make-temp-file";

// Returns a marker rather than an empty array, so a file that cannot be opened never matches
// expected empty or short content.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The permissions expected on files the helpers create. Qt reports the User bits for the current
// user, who owns these files, so they appear together with the Owner bits.
QFile::Permissions ownerOnlyFile()
{
    return QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;
}

} // namespace

class FileSystemTest : public QObject {
    Q_OBJECT

private slots:
    void addBackslash_data();
    void addBackslash();
    void extensionsLookAtTheFileNameOnly_data();
    void extensionsLookAtTheFileNameOnly();
    void tempFolderIsPrivate();
    void tempFolderIsRemovedAtExit();
    void makeTempFileNameCreatesNewFilesInTheFolder_data();
    void makeTempFileNameCreatesNewFilesInTheFolder();
    void readFileToStringKeepsEveryByte();
    void readFileToStringOfMissingOrFolderIsEmpty();
    void readFileToStringRaisesWhenUnreadable();
    void writeTextFileOverwritesAndAppends();
    void removeFile();
    void foldersAreMadeAndFound();
    void saveFieldToFile();

private:
    // One environment is shared by every test function, so each test uses its own file names.
    testing::TestEnvironment m_env;
};

void FileSystemTest::addBackslash_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("expected");
    // A single '/' is appended, and repeated trailing slashes collapse to one, so "/" stays
    // unchanged.
    QTest::newRow("none") << "/tmp/a" << "/tmp/a/";
    QTest::newRow("one") << "/tmp/a/" << "/tmp/a/";
    QTest::newRow("two") << "/tmp/a//" << "/tmp/a/";
    QTest::newRow("root") << "/" << "/";
}

void FileSystemTest::addBackslash()
{
    QFETCH(QString, path);
    QFETCH(QString, expected);
    QCOMPARE(AddBackslash(path), expected);
}

void FileSystemTest::extensionsLookAtTheFileNameOnly_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("stripped");
    // Only the file name after the last '/' is searched for a dot, so "dir.x/photo" has no
    // extension. A trailing dot gives an empty extension, but stripping still removes the dot.
    QTest::newRow("dotted folder") << "dir.x/photo.jpg" << "jpg" << "dir.x/photo";
    QTest::newRow("dotted folder, plain name") << "dir.x/photo" << "" << "dir.x/photo";
    QTest::newRow("two dots") << "/p/a.tar.gz" << "gz" << "/p/a.tar";
    QTest::newRow("bare name") << "photo.png" << "png" << "photo";
    QTest::newRow("trailing dot") << "photo." << "" << "photo";
}

void FileSystemTest::extensionsLookAtTheFileNameOnly()
{
    QFETCH(QString, path);
    QFETCH(QString, extension);
    QFETCH(QString, stripped);
    QCOMPARE(GetFileExtension(path), extension);
    QCOMPARE(StripExtension(path), stripped);
}

void FileSystemTest::tempFolderIsPrivate()
{
    const QString folder = GetTempFolder();
    QVERIFY(folder.endsWith(u'/'));
    QVERIFY(folder.startsWith(QDir::tempPath() + u'/'));
    QVERIFY(DirExists(folder));
    QCOMPARE(GetTempFolder(), folder);
    // The User bits are masked out because they mirror the owner's. What remains must be exactly
    // owner rwx, which means group and others get nothing.
    QCOMPARE(QFileInfo(folder).permissions() & ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

void FileSystemTest::tempFolderIsRemovedAtExit()
{
    QProcess child;
    // The child is this same binary. It creates one .jpg temp file, prints its path and exits
    // normally. Afterwards neither that file nor its folder may exist, which shows that cleanup
    // runs at exit.
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(childSwitch)});
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitCode(), 0);
    const QString made = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
    QVERIFY(made.startsWith(QDir::tempPath() + u'/'));
    QVERIFY(made.endsWith(QLatin1String(".jpg")));
    QVERIFY(!FileExists(made));
    QVERIFY(!FileExists(QFileInfo(made).path()));
}

void FileSystemTest::makeTempFileNameCreatesNewFilesInTheFolder_data()
{
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("suffix");
    // An extension with or without a leading dot is kept with its case. Slashes, "..", blanks,
    // empty input, a lone dot and an 11-character name all fall back to ".tmp".
    QTest::newRow("with dot") << ".tmp" << ".tmp";
    QTest::newRow("bare") << "tmp" << ".tmp";
    QTest::newRow("picture") << "jpg" << ".jpg";
    QTest::newRow("case kept") << ".PNG" << ".PNG";
    QTest::newRow("parent folder") << "../x" << ".tmp";
    QTest::newRow("slash") << "a/b" << ".tmp";
    QTest::newRow("empty") << "" << ".tmp";
    QTest::newRow("just a dot") << "." << ".tmp";
    QTest::newRow("too long") << "abcdefghijk" << ".tmp";
    QTest::newRow("blank") << "jp g" << ".tmp";
}

void FileSystemTest::makeTempFileNameCreatesNewFilesInTheFolder()
{
    QFETCH(QString, extension);
    QFETCH(QString, suffix);
    const QString first = MakeTempFileName(extension);
    const QString second = MakeTempFileName(extension);
    QVERIFY(first != second);
    for (const QString& name : {first, second}) {
        const QFileInfo info(name);
        QCOMPARE(info.path() + u'/', GetTempFolder());
        QVERIFY(name.endsWith(suffix));
        // Exactly one dot shows that a rejected extension never leaks into the generated name.
        QCOMPARE(info.fileName().count(u'.'), 1);
        QVERIFY(info.isFile());
        QCOMPARE(info.size(), 0);
        QCOMPARE(info.permissions(), ownerOnlyFile());
    }
}

void FileSystemTest::readFileToStringKeepsEveryByte()
{
    QByteArray bytes;
    // Every byte value 0–255 is written. ReadFileToString must map each byte to the character with
    // the same code, giving one character per byte.
    for (int b = 0; b < 256; ++b)
        bytes += char(b);
    const QString path = m_env.path("bytes.bin");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    const QString text = ReadFileToString(path);
    QCOMPARE(text.size(), 256);
    for (int b = 0; b < 256; ++b)
        QCOMPARE(text.at(b).unicode(), char16_t(b));
}

void FileSystemTest::readFileToStringOfMissingOrFolderIsEmpty()
{
    // A missing path and a folder both yield an empty string instead of raising.
    QCOMPARE(ReadFileToString(m_env.path("missing.txt")), QString());
    QCOMPARE(ReadFileToString(m_env.root()), QString());
}

void FileSystemTest::readFileToStringRaisesWhenUnreadable()
{
    // Permission bits do not stop root, so the unreadable case cannot be produced there.
    if (::geteuid() == 0)
        QSKIP("root reads every file");
    const QString path = m_env.path("locked.txt");
    QVERIFY(WriteTextFile(path, QStringLiteral("secret"), true));
    // Leaving only write permission makes the read fail, which must raise Error number 75.
    QVERIFY(QFile::setPermissions(path, QFile::WriteOwner));
    try {
        ReadFileToString(path);
        QFAIL("no error raised");
    } catch (const Error& e) {
        QCOMPARE(e.info().number, 75);
    }
}

void FileSystemTest::writeTextFileOverwritesAndAppends()
{
    const QString path = m_env.path("text.txt");
    QVERIFY(WriteTextFile(path, QStringLiteral("old"), true));
    // true overwrites and false appends, and each write ends with CRLF. The text is stored as
    // UTF-8 and "old" is gone. The file stays owner-only, a missing file is created when
    // appending, and a missing folder makes the call return false.
    QVERIFY(WriteTextFile(path, QStringLiteral("Müller"), true));
    QVERIFY(WriteTextFile(path, QStringLiteral("second"), false));
    QCOMPARE(readBytes(path), QByteArray("M\xc3\xbcller\r\nsecond\r\n"));
    QCOMPARE(QFileInfo(path).permissions(), ownerOnlyFile());

    const QString appended = m_env.path("appended.txt");
    QVERIFY(WriteTextFile(appended, QStringLiteral("first"), false));
    QCOMPARE(readBytes(appended), QByteArray("first\r\n"));

    QVERIFY(!WriteTextFile(m_env.path("no/such/folder/file.txt"), QStringLiteral("x"), true));
}

void FileSystemTest::removeFile()
{
    const QString path = m_env.path("gone.txt");
    QVERIFY(WriteTextFile(path, QStringLiteral("x"), true));
    // The second removal fails because the file is gone, and a folder is never removed.
    QVERIFY(RemoveFile(path));
    QVERIFY(!FileExists(path));
    QVERIFY(!RemoveFile(path));
    QVERIFY(!RemoveFile(m_env.root()));
}

void FileSystemTest::foldersAreMadeAndFound()
{
    const QString deep = m_env.path("a/b/c");
    QVERIFY(!DirExists(deep));
    // MakePath creates every level and succeeds again on an existing path. It fails below a
    // regular file. DirExists accepts a trailing slash and rejects files and the empty string.
    QVERIFY(MakePath(deep));
    QVERIFY(DirExists(deep));
    QVERIFY(DirExists(deep + u'/'));
    QVERIFY(MakePath(deep));

    const QString file = m_env.path("a/file.txt");
    QVERIFY(WriteTextFile(file, QStringLiteral("x"), true));
    QVERIFY(FileExists(file));
    QVERIFY(!DirExists(file));
    QVERIFY(!MakePath(file + QStringLiteral("/below")));
    QVERIFY(!DirExists(QString()));
}

void FileSystemTest::saveFieldToFile()
{
    // 20000 bytes of varied non-text values, so only byte-exact writing reproduces the picture.
    QByteArray picture(20000, Qt::Uninitialized);
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(i * 7 % 251);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fields"));
        db.setDatabaseName(m_env.path("fields.db"));
        QVERIFY(db.open());
        QSqlQuery query(db);
        QVERIFY(query.exec(QStringLiteral("CREATE TABLE Contacts (id INTEGER, Picture BLOB)")));
        QVERIFY(query.prepare(QStringLiteral("INSERT INTO Contacts VALUES (?, ?)")));
        // Row 2 binds a typed null QByteArray variant, which is stored as SQL NULL.
        for (const auto& [id, value] : {std::pair{1, QVariant(picture)}, std::pair{2, QVariant(QMetaType::fromType<QByteArray>())}}) {
            query.addBindValue(id);
            query.addBindValue(value);
            QVERIFY(query.exec());
        }

        QVERIFY(query.exec(QStringLiteral("SELECT Picture FROM Contacts ORDER BY id")));
        const QString path = m_env.path("picture.jpg");
        // The file is pre-filled, so the comparison shows that its old content is fully replaced.
        QVERIFY(WriteTextFile(path, QStringLiteral("an older, longer picture than the next"), true));
        QVERIFY(query.next());
        QVERIFY(SaveFieldToFile(query.value(0), path));
        QCOMPARE(readBytes(path), picture);

        QVERIFY(query.next());
        QVERIFY(query.value(0).isNull());
        // A NULL field returns false, yet the target file still exists, truncated to 0 bytes.
        QVERIFY(!SaveFieldToFile(query.value(0), path));
        QVERIFY(FileExists(path));
        QCOMPARE(QFileInfo(path).size(), 0);
    }
    // removeDatabase runs only after the block has destroyed db and query, since the connection
    // must no longer be in use.
    QSqlDatabase::removeDatabase(QStringLiteral("fields"));

    QVERIFY(!SaveFieldToFile(QByteArray("x"), m_env.path("no/such/folder/x.bin")));
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The child branch prints the temp file name and returns 0, so the normal exit path that
    // removes the temp folder runs. The switch therefore never reaches qExec.
    if (argc > 1 && qstrcmp(argv[1], childSwitch) == 0) {
        std::printf("%s\n", qPrintable(MakeTempFileName(QStringLiteral("jpg"))));
        return 0;
    }
    FileSystemTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_filesystem.moc"
