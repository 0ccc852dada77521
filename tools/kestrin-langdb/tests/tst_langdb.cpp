#include "common/LanguageTextForm.h"
#include "common/LocVesk.h"
#include "common/testsupport/TestEnvironment.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace kestrin;

namespace {

QString shippedText()
{
    return qEnvironmentVariable("KESTRIN_TEST_DATA") + QStringLiteral("/../../data/langdata.txt");
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Runs the tool; its exit code, with stderr shown on failure.
int langdb(const QStringList& arguments)
{
    QProcess tool;
    tool.start(testing::TestEnvironment::binary("kestrin-langdb"), arguments);
    if (!tool.waitForFinished(30000))
        return -1;
    if (tool.exitCode() != 0)
        qInfo("%s", tool.readAllStandardError().constData());
    return tool.exitCode();
}

} // namespace

class LangDbTest : public QObject {
    Q_OBJECT

private slots:
    void shippedTextIsWrittenAsTheToolWritesIt();
    void shippedDatabaseOpensEveryMenuLanguage_data();
    void shippedDatabaseOpensEveryMenuLanguage();
    void duplicatePhraseKeepsTheOldDatabase();

private:
    QTemporaryDir m_dir;
};

void LangDbTest::shippedTextIsWrittenAsTheToolWritesIt()
{
    const QString db = m_dir.filePath("roundtrip.db");
    const QString text = m_dir.filePath("roundtrip.txt");
    QCOMPARE(langdb({"build", shippedText(), db}), 0);
    QCOMPARE(langdb({"export", db, text}), 0);
    // When this fails, data/langdata.txt was edited by hand: rewrite it with the tool.
    QCOMPARE(contents(text), contents(shippedText()));
}

void LangDbTest::shippedDatabaseOpensEveryMenuLanguage_data()
{
    QTest::addColumn<QString>("column");
    for (const char* column : {"Native", "Dutch", "French", "German", "Norwegian", "Swedish", "Spanish"})
        QTest::newRow(column) << QString(column);
}

void LangDbTest::shippedDatabaseOpensEveryMenuLanguage()
{
    QFETCH(QString, column);
    LocVesk loc;
    loc.sLanguageTableName = "resstrings";
    loc.sForeignColumnName = column;
    const QString db = qEnvironmentVariable("KESTRIN_BIN_DIR") + "/../share/kestrin/langdata.db";
    QVERIFY2(loc.OpenLanguageDatabase(db, true, LocVesk::TableForm), qPrintable(loc.sErrDescription()));
    QVERIFY(loc.lNumTextPhrases() > 0);
    QCOMPARE(loc.getTranslation("Don't show this message again"), QString("Don't show this message again"));
}

void LangDbTest::duplicatePhraseKeepsTheOldDatabase()
{
    const QString db = m_dir.filePath("kept.db");
    QCOMPARE(langdb({"build", shippedText(), db}), 0);
    const QByteArray before = contents(db);

    const QString broken = m_dir.filePath("broken.txt");
    QVERIFY(writeLanguageTextForm(broken, {"German"}, {{"Same", {"eins"}}, {"Same", {"zwei"}}}));
    QCOMPARE(langdb({"build", broken, db}), 1);
    QCOMPARE(contents(db), before);
}

QTEST_GUILESS_MAIN(LangDbTest)
#include "tst_langdb.moc"
