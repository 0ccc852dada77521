/*
 * Tests the text form of a language database, both through LocVesk::OpenLanguageDatabase with
 * TextForm and through LanguageTextForm's readSection, and tests the writer writeLanguageTextForm.
 * variant() copies the fixture with one byte replacement into a freshly numbered file in the
 * test's temporary directory. Each data row therefore breaks or alters exactly one header or entry
 * line and checks the outcome. The cases cover section offsets, matching of language names, broken
 * files, line endings and a BOM, sorting after loading, and the offsets the writer computes.
 */
#include "common/LanguageTextForm.h"
#include "common/LocVesk.h"
#include "common/tests/fixtures/LanguageFixture.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kestrin;
using kestrin::testing::fixture;

namespace {

// The fixture's native phrases and their German translations.
const QList<std::pair<QString, QString>> germanPhrases = {
    {"Zebra", "Zebra (de)"}, {"Größe", "Größe (de)"}, {"apple", "Apfel"}, {"Apple", "APFEL"},
    {"Line{\\r}{\\n}break", "Zeilen\r\numbruch"}, {"Ärger", "Ärger (de)"},
};

// Every case depends on the fixture, so a missing file aborts the whole run instead of failing
// rows one by one.
QByteArray fixtureBytes()
{
    QFile file(fixture("textform.txt"));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("fixture textform.txt missing");
    return file.readAll();
}

} // namespace

class LanguageTextFormTest : public QObject {
    Q_OBJECT

private slots:
    void offsetOnlyCostsSpeed_data();
    void offsetOnlyCostsSpeed();
    void languageNames_data();
    void languageNames();
    void emptyNameTakesFirstLanguage();
    void brokenFilesLeaveEngineClosed_data();
    void brokenFilesLeaveEngineClosed();
    void unsortedFileTranslatesEveryPhrase_data();
    void unsortedFileTranslatesEveryPhrase();
    void fileIsReadOnce();
    void writerSortsAndComputesOffsets();
    void writerRefusesLineBreaks();

private:
    // The fixture with one replacement, written to a temporary file.
    QString variant(const QByteArray& before, const QByteArray& after);

    // m_dir lives as long as the test object, so variant files from earlier test functions stay on
    // disk until the run ends.
    QTemporaryDir m_dir;
    // Numbers each written file so that no row overwrites a file from an earlier row in the shared
    // directory.
    int m_files = 0;
};

QString LanguageTextFormTest::variant(const QByteArray& before, const QByteArray& after)
{
    QByteArray bytes = fixtureBytes();
    // An empty "before" yields an unchanged copy of the fixture.
    if (!before.isEmpty()) {
        // Aborting when the searched bytes are absent keeps a changed fixture from silently
        // turning a row into a test of the unmodified file.
        if (!bytes.contains(before))
            qFatal("fixture lacks %s", before.constData());
        bytes.replace(before, after);
    }
    const QString path = m_dir.filePath(QStringLiteral("variant%1.txt").arg(++m_files));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

void LanguageTextFormTest::offsetOnlyCostsSpeed_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::newRow("right") << QByteArray() << QByteArray();
    // Language2 is German here, and its offset in the fixture is 194. A wrong, missing, too-large
    // or negative offset must still load all 7 phrases, so the offset can only speed up finding
    // the section.
    QTest::newRow("wrong") << QByteArray("Language2_Offset=194") << QByteArray("Language2_Offset=98");
    // Removing the line together with its CR LF drops the key entirely.
    QTest::newRow("missing") << QByteArray("Language2_Offset=194\r\n") << QByteArray();
    QTest::newRow("past the end") << QByteArray("Language2_Offset=194") << QByteArray("Language2_Offset=999999");
    QTest::newRow("before the file") << QByteArray("Language2_Offset=194") << QByteArray("Language2_Offset=-9999");
}

void LanguageTextFormTest::offsetOnlyCostsSpeed()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    LocVesk loc;
    loc.sForeignColumnName = QStringLiteral("German");
    QVERIFY2(loc.OpenLanguageDatabase(variant(before, after), true, LocVesk::TextForm), qPrintable(loc.sErrDescription()));
    // Seven is the header's numberofstrings: the six germanPhrases plus "%s calls".
    QCOMPARE(loc.lNumTextPhrases(), 7);
    QCOMPARE(loc.getTranslation("Apple"), QString("APFEL"));
    QCOMPARE(loc.getTranslation("Größe"), QString("Größe (de)"));
}

void LanguageTextFormTest::languageNames_data()
{
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<QString>("apple");
    QTest::newRow("lower case finds [GERMAN] and German") << "german" << "APFEL";
    // The fixture writes this language's header value in quotes, and the quotes must be stripped
    // for FRENCH to match.
    QTest::newRow("quoted header value") << "FRENCH" << "Pomme";
    // Asking for the native column in any case gives identity translation.
    QTest::newRow("native column: identity") << "Native" << "Apple";
    QTest::newRow("native column in any case") << "NATIVE" << "Apple";
}

void LanguageTextFormTest::languageNames()
{
    QFETCH(QString, wanted);
    QFETCH(QString, apple);
    LocVesk loc;
    loc.sForeignColumnName = wanted;
    QVERIFY2(loc.OpenLanguageDatabase(fixture("textform.txt"), true, LocVesk::TextForm), qPrintable(loc.sErrDescription()));
    QCOMPARE(loc.getTranslation("Apple"), apple);
    QCOMPARE(loc.sForeignColumnName, wanted);
}

// An empty language name selects the header's first language, French, and sForeignColumnName is
// rewritten to that name.
void LanguageTextFormTest::emptyNameTakesFirstLanguage()
{
    LocVesk loc;
    loc.sForeignColumnName.clear();
    QVERIFY(loc.OpenLanguageDatabase(fixture("textform.txt"), true, LocVesk::TextForm));
    QCOMPARE(loc.sForeignColumnName, QString("French"));
    QCOMPARE(loc.getTranslation("Zebra"), QString("Zèbre"));
    // An empty translation comes back native.
    QCOMPARE(loc.getTranslation("Ärger"), QString("Ärger"));
}

// Each row breaks one thing and gives the exact error description expected: LanguageNotFound when
// the language's section cannot be found, NotValid for a malformed file.
void LanguageTextFormTest::brokenFilesLeaveEngineClosed_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("reason");
    const QString notValid = LanguageTextForm::NotValid;
    const QString notFound = LanguageTextForm::LanguageNotFound;
    QTest::newRow("unknown language") << QByteArray() << QByteArray() << "Klingon" << notFound;
    // German is still listed in the header, but its section line is renamed, so the section is not
    // found.
    QTest::newRow("section line missing") << QByteArray("[GERMAN]") << QByteArray("[DEUTSCH]") << "German" << notFound;
    // Entry keys must be a capital L followed by the phrase number in sequence; a lower-case key
    // or a skipped number makes the file invalid.
    QTest::newRow("lower-case key") << QByteArray("L3=Apfel") << QByteArray("l3=Apfel") << "German" << notValid;
    QTest::newRow("number out of step") << QByteArray("L3=Apfel") << QByteArray("L4=Apfel") << "German" << notValid;
    // A count of 8 over a section of 7 entries runs short, and a count of 0 is refused outright.
    QTest::newRow("short section") << QByteArray("numberofstrings=7") << QByteArray("numberofstrings=8") << "German" << notValid;
    QTest::newRow("no strings") << QByteArray("numberofstrings=7") << QByteArray("numberofstrings=0") << "German" << notValid;
    // The fixture's "NumberOfLanguages = 2" has blanks around "=", so blanks in header lines are
    // accepted.
    QTest::newRow("no languages") << QByteArray("NumberOfLanguages = 2") << QByteArray("NumberOfLanguages=0") << "German" << notValid;
    QTest::newRow("no header") << QByteArray("[Localization Vesk]") << QByteArray("[Other]") << "German" << notValid;
    // "missing" is handled as a marker: the path names a file that is never written.
    QTest::newRow("missing file") << QByteArray("missing") << QByteArray() << "German" << notValid;
    // Counts beyond the file's 32 lines: an error, never a long loop or a huge allocation.
    QTest::newRow("strings beyond the file")
        << QByteArray("numberofstrings=7") << QByteArray("numberofstrings=2000000000") << "German"
        << notValid + ": line 3 (numberofstrings=2000000000) counts more than the file's 32 lines can hold";
    // 33 languages cannot fit in 32 lines, so this count fails the same line check as an oversized
    // string count.
    QTest::newRow("languages beyond the file")
        << QByteArray("NumberOfLanguages = 2") << QByteArray("NumberOfLanguages = 33") << "German"
        << notValid + ": line 2 (NumberOfLanguages = 33) counts more than the file's 32 lines can hold";
}

void LanguageTextFormTest::brokenFilesLeaveEngineClosed()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    QFETCH(QString, language);
    QFETCH(QString, reason);
    // Only the "missing" row skips variant(), so its path points at a file that does not exist.
    const QString path = before == "missing" ? m_dir.filePath("missing.txt") : variant(before, after);
    LocVesk loc;
    loc.sForeignColumnName = QStringLiteral("German");
    // Opening the good fixture first lets the row prove that a failed open also closes what was
    // open, clearing the phrase count and the path.
    QVERIFY(loc.OpenLanguageDatabase(fixture("textform.txt"), true, LocVesk::TextForm));
    loc.sForeignColumnName = language;
    QVERIFY(!loc.OpenLanguageDatabase(path, true, LocVesk::TextForm));
    QCOMPARE(loc.sErrDescription(), reason);
    QVERIFY(!loc.bDbIsOpen());
    QCOMPARE(loc.lNumTextPhrases(), 0);
    QVERIFY(loc.sLanguageDB().isEmpty());
    // A closed engine returns the text unchanged.
    QCOMPARE(loc.getTranslation("Apple"), QString("Apple"));
}

void LanguageTextFormTest::unsortedFileTranslatesEveryPhrase_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<bool>("bom");
    QTest::newRow("CR LF") << QByteArray("\r\n") << false;
    // With LF endings, every offset computed for CR LF is off by one byte per line, yet every
    // phrase must still translate; a UTF-8 BOM before the header must be skipped.
    QTest::newRow("LF, offsets off by the CRs") << QByteArray("\n") << false;
    QTest::newRow("CR LF after a BOM") << QByteArray("\r\n") << true;
}

void LanguageTextFormTest::unsortedFileTranslatesEveryPhrase()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(bool, bom);
    QByteArray bytes = fixtureBytes().replace("\r\n", lineEnd);
    if (bom)
        bytes.prepend("\xEF\xBB\xBF");
    const QString path = m_dir.filePath(QStringLiteral("ends%1.txt").arg(++m_files));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    LocVesk loc;
    loc.sForeignColumnName = QStringLiteral("German");
    QVERIFY2(loc.OpenLanguageDatabase(path, true, LocVesk::TextForm), qPrintable(loc.sErrDescription()));
    for (const auto& [native, german] : germanPhrases)
        QCOMPARE(loc.getTranslation(native), german);
    // The single value fills %s in the German translation.
    QCOMPARE(loc.getTranslation("%s calls", {"3"}), QString("3 Anrufe"));
    // Sorted after loading, in ordinal order.
    for (qint32 i = 1; i < loc.lNumTextPhrases(); ++i)
        QVERIFY(loc.sNativeText(i) < loc.sNativeText(i + 1));
}

// The file is deleted after reading the German section, so reading French afterwards can only
// succeed from contents held since the first read.
void LanguageTextFormTest::fileIsReadOnce()
{
    const QString path = variant({}, {});
    LanguageTextForm form(path);
    QString german = QStringLiteral("German");
    QStringList phrases;
    QVERIFY(form.readSection(german, "Native", phrases));
    QVERIFY(QFile::remove(path));
    QString french = QStringLiteral("French");
    QVERIFY2(form.readSection(french, "Native", phrases), qPrintable(form.errorDescription()));
    QCOMPARE(phrases.first(), QString("Zèbre"));
}

// The rows are given unsorted, and the writer sorts them by native text. In ordinal order "A"
// (0x41) < "a" (0x61) < "b" < "Ä" (0xC4), so the German phrases come out as A-de, an empty string
// for "a", B-de, Ä-de.
void LanguageTextFormTest::writerSortsAndComputesOffsets()
{
    const QString path = m_dir.filePath("written.txt");
    const QList<LanguageRow> rows = {
        {"b", {"B-fr", "B-de"}}, {"a", {"A-fr", ""}}, {"Ä", {"Ä-fr", "Ä-de"}}, {"A", {"", "A-de"}},
    };
    QString error;
    QVERIFY2(writeLanguageTextForm(path, {"French", "German"}, rows, &error), qPrintable(error));

    LanguageTextForm form(path);
    QString language = QStringLiteral("German");
    QStringList phrases;
    QVERIFY(form.readSection(language, "Native", phrases));
    QCOMPARE(phrases, (QStringList{"A-de", "", "B-de", "Ä-de"}));
    // Language names keep the order in which they were passed.
    QCOMPARE(form.languageNames(), (QStringList{"French", "German"}));

    // Every offset points straight at its section line.
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Offsets count bytes from the start of the [NATIVE] section line, so each section's distance
    // from that anchor must appear as an "_Offset=" value.
    const qsizetype anchor = bytes.indexOf("[NATIVE]\r\n");
    for (const QByteArray& name : {QByteArray("French"), QByteArray("German")}) {
        const qsizetype section = bytes.indexOf('[' + name + "]\r\n");
        QVERIFY(bytes.contains("_Offset=" + QByteArray::number(section - anchor) + "\r\n"));
    }
}

// A native phrase holding a real CR LF cannot be stored one per line, so writing fails, the error
// names the phrase and no file is left behind.
void LanguageTextFormTest::writerRefusesLineBreaks()
{
    QString error;
    QVERIFY(!writeLanguageTextForm(m_dir.filePath("broken.txt"), {"German"}, {{"one\r\ntwo", {""}}}, &error));
    QVERIFY(error.contains("one"));
    QVERIFY(!QFile::exists(m_dir.filePath("broken.txt")));
}

QTEST_GUILESS_MAIN(LanguageTextFormTest)
#include "tst_languagetextform.moc"
