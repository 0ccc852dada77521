/*
 * Runs registry writes from several processes at once and checks three things: no write is lost,
 * no value or key is left under a removed key, and an export taken meanwhile shows one committed
 * state. The test binary is also its own child. main looks at the first argument, and given one of
 * the three switches plus one more argument, it runs a writer loop and returns that loop's result
 * as the exit code instead of running the tests. Each test builds a TestEnvironment, seeds its key
 * and starts the children from applicationFilePath. It then waits for them to exit with code 0 and
 * reads the results back in this process.
 */
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/RegFile.h"
#include "platform/registry/Registry.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QtTest>

#include <array>
#include <cstring>

#include <sqlite3.h>
#include <unistd.h>

using namespace kestrin::registry;
using kestrin::testing::TestEnvironment;

namespace {
// Passed with a prefix, "a" or "b", that keeps the two writers' value names apart, so 500 values
// each give 1000 distinct names.
const char* const writerSwitch = "--write-values";
constexpr int valuesPerWriter = 500;
const QString sharedKey = QStringLiteral("Software\\Shared");

// The child side: one write per value, each its own transaction, racing the other writer.
int writeValues(const QString& prefix)
{
    // No transaction wraps the loop, so each RegSetValue commits alone and the two processes'
    // writes interleave one by one.
    for (int i = 0; i < valuesPerWriter; ++i)
        RegSetValue(Root::CurrentUser, sharedKey, prefix + QString::number(i), QString::number(i));
    return 0;
}

// Passed with the path of the stop file; the writer keeps making generations until that file
// appears.
const char* const generationsSwitch = "--write-generations";
constexpr int keysPerGeneration = 40;
constexpr int generationCap = 100000; // ends the writer should its parent never say stop
const QString generationsKey = QStringLiteral("Software\\Generations");

// The child side: each transaction gives every key below generationsKey the next generation,
// until the stop file exists.
int writeGenerations(const QString& stopFile)
{
    Hive& target = hive(Root::CurrentUser);
    // The stop file is checked once per generation, before its transaction starts, so once the
    // parent creates it the writer finishes at most the transaction already under way.
    for (int generation = 1; generation <= generationCap && !QFile::exists(stopFile); ++generation) {
        // All 40 keys get the same number, so a reader that sees two different numbers under
        // generationsKey has seen part of a transaction.
        const RawValue value{"generation", RegSz, QByteArray::number(generation)};
        const bool written = target.transaction([&] {
            for (int k = 0; k < keysPerGeneration; ++k) {
                if (!target.setValue(generationsKey + "\\K" + QString::number(k), value))
                    return false;
            }
            return true;
        });
        // A failed transaction ends the child with exit code 1, which the parent's exit code check
        // reports.
        if (!written)
            return 1;
    }
    return 0;
}

// Passed with one of the sharers' names as the prefix of its value names.
const char* const sharedKeysSwitch = "--write-shared-keys";
// 210 writes over 7 keys put 30 values of each writer in each key, since value i goes to key K(i %
// 7).
constexpr int valuesPerSharer = 210;
constexpr int sharedKeyCount = 7;
const QString sharedKeysRoot = QStringLiteral("Software\\SharedKeys");
const QStringList sharers{"a", "b", "c"};

QString sharedKeyOf(int i)
{
    // Example: i = 10 gives Software\SharedKeys\K3, as do i = 3, 17 and 24.
    return sharedKeysRoot + "\\K" + QString::number(i % sharedKeyCount);
}

// The child side: reads keys, lets the others write a moment, then writes to the same keys and
// now and then remakes a scratch key, so its writes meet keys the others have just removed.
int writeSharedKeys(const QString& prefix)
{
    Hive& target = hive(Root::CurrentUser);
    const QString scratch = sharedKeysRoot + "\\Scratch";
    const QString ownScratch = scratch + "\\" + prefix;
    for (int i = 0; i < valuesPerSharer; ++i) {
        const QString name = prefix + QString::number(i);
        // Each name is written once and only by this writer, so finding it already set ends the
        // child with code 2.
        if (RegGetValue(Root::CurrentUser, sharedKeyOf(i), name).isValid())
            return 2;
        // The result is unused; the read only puts a reader on the scratch key while other writers
        // may be removing it.
        RegGetValue(Root::CurrentUser, ownScratch, "v");
        ::usleep(300);
        const bool written = target.transaction([&] {
            if (!target.setValue(sharedKeyOf(i), RawValue{name, RegSz, QByteArray::number(i)}))
                return false;
            // Every fifth write (i = 0, 5, 10 and so on) removes the whole Scratch tree, other
            // writers' subkeys included, and the setValue after it makes this writer's subkey
            // again inside the same transaction.
            if (i % 5 == 0)
                target.deleteTree(scratch); // false when another writer removed it first
            return target.setValue(ownScratch, RawValue{"v", RegSz, QByteArray::number(i)});
        });
        // Any failed transaction ends the child with code 3.
        if (!written)
            return 3;
    }
    return 0;
}

// Values and keys whose key or parent no longer exists.
qint64 strays(const QString& hivePath)
{
    // Opens the hive's SQLite file read-only and counts orphans with one query: values whose key
    // id is missing from keys, plus keys whose parent id is missing; key 0 and parent 0 are not
    // counted.
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    // Stays -1 when opening, preparing or stepping fails, so the caller's comparison with 0 fails
    // rather than passing on a file it could not read.
    qint64 count = -1;
    if (sqlite3_open_v2(QFile::encodeName(hivePath).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db,
                              "SELECT (SELECT count(*) FROM vals WHERE key != 0 AND key NOT IN (SELECT id FROM keys))"
                              " + (SELECT count(*) FROM keys WHERE parent != 0 AND parent NOT IN (SELECT id FROM keys))",
                              -1, &query, nullptr) == SQLITE_OK
        && sqlite3_step(query) == SQLITE_ROW)
        count = sqlite3_column_int64(query, 0);
    // Both calls accept null, so this cleanup also runs when opening or preparing stopped early.
    sqlite3_finalize(query);
    sqlite3_close(db);
    return count;
}

// Every generation an export holds, one entry per key.
QStringList generationsIn(const QByteArray& exported)
{
    // The export is decoded as UTF-16 little endian text before matching.
    QStringDecoder decoder(QStringConverter::Utf16LE);
    const QString text = decoder(exported);
    // Each match captures the number of one "generation"="N" line, so an export of the 40 keys
    // yields 40 entries.
    static const QRegularExpression value(QStringLiteral("\"generation\"=\"(\\d+)\""));
    QStringList generations;
    for (const QRegularExpressionMatch& match : value.globalMatch(text))
        generations.append(match.captured(1));
    return generations;
}
} // namespace

class TestRegProcesses : public QObject {
    Q_OBJECT

private slots:
    void concurrentWritersLoseNothing()
    {
        TestEnvironment env;
        // The seeded value is counted below alongside the 1000 values from the children.
        RegSetValue(Root::CurrentUser, sharedKey, "parent", "1");
        QProcess first;
        QProcess second;
        // Both children start before either is awaited, so their writes overlap.
        first.start(QCoreApplication::applicationFilePath(), {writerSwitch, "a"});
        second.start(QCoreApplication::applicationFilePath(), {writerSwitch, "b"});
        for (QProcess* writer : {&first, &second}) {
            // Up to 60 seconds per child; a crash shows as a non-normal exit status and a failure
            // inside the child as a non-zero code.
            QVERIFY(writer->waitForFinished(60000));
            QCOMPARE(writer->exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer->exitCode(), 0);
        }
        const QStringList names = RegEnumValues(Root::CurrentUser, sharedKey);
        // 1002 names: "parent", the "" entry that the other tests also expect in each enumeration,
        // and 500 from each writer.
        QCOMPARE(names.size(), 1 + 1 + 2 * valuesPerWriter);
        for (const QString prefix : {"a", "b"}) {
            for (int i = 0; i < valuesPerWriter; ++i) {
                QCOMPARE(RegGetValue(Root::CurrentUser, sharedKey, prefix + QString::number(i)),
                         QVariant(QString::number(i)));
            }
        }
    }

    // Each writer's values land where it put them, none in a key another writer removed.
    void threeWritersWithSharedKeysLoseNothing()
    {
        TestEnvironment env;
        RegSetValue(Root::CurrentUser, sharedKeysRoot, "parent", "1");
        // std::array holds the QProcess objects in place, since a QProcess cannot be copied.
        std::array<QProcess, 3> writers;
        for (int w = 0; w < 3; ++w)
            writers[w].start(QCoreApplication::applicationFilePath(), {sharedKeysSwitch, sharers[w]});
        for (QProcess& writer : writers) {
            QVERIFY(writer.waitForFinished(60000));
            QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
            QCOMPARE(writer.exitCode(), 0);
        }
        reopenHives();
        for (int k = 0; k < sharedKeyCount; ++k) {
            // Starts with the "" entry that the enumeration also reports, then gets the 30 names
            // of each sharer for key k, 91 entries in all.
            QStringList expected{""};
            QStringList names = RegEnumValues(Root::CurrentUser, sharedKeyOf(k));
            for (const QString& prefix : sharers) {
                // Steps by 7 from k, visiting exactly the i values that sharedKeyOf maps to key k;
                // for k = 2 that is 2, 9, 16 and so on up to 205.
                for (int i = k; i < valuesPerSharer; i += sharedKeyCount) {
                    expected.append(prefix + QString::number(i));
                    QCOMPARE(RegGetValue(Root::CurrentUser, sharedKeyOf(i), prefix + QString::number(i)),
                             QVariant(QString::number(i)));
                }
            }
            // Both lists are sorted because the enumeration's order is not what is being checked.
            expected.sort();
            names.sort();
            QCOMPARE(names, expected);
        }
        const QString scratch = sharedKeysRoot + "\\Scratch";
        // The Scratch key itself ends with only its "" entry, and each subkey that survived the
        // last removal holds just "v".
        QCOMPARE(RegEnumValues(Root::CurrentUser, scratch), QStringList({""}));
        for (const QString& sharer : RegEnumKeys(Root::CurrentUser, scratch).mid(1))
            QCOMPARE(RegEnumValues(Root::CurrentUser, scratch + "\\" + sharer), QStringList({"", "v"}));
        // Checks the stored hive file directly for values or keys that the concurrent removals
        // left without a parent.
        QCOMPARE(strays(userHivePath()), 0);
    }

    // A settings backup taken while another process writes holds each of its transactions whole
    // or not at all.
    void exportIsOneStateWhileAnotherProcessWrites()
    {
        TestEnvironment env;
        RegSetValue(Root::CurrentUser, generationsKey, "started", "1");
        const QString stopFile = env.path("stop");
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {generationsSwitch, stopFile});
        // K0 appears only with the writer's first committed transaction, so from here on every
        // export must find all 40 keys.
        QTRY_VERIFY_WITH_TIMEOUT(RegKeyExists(Root::CurrentUser, generationsKey + "\\K0"), 30000);
        for (int i = 0; i < 100; ++i) {
            // 100 exports are taken while the child keeps committing new generations.
            const QStringList generations = generationsIn(exportRegFile("HKEY_CURRENT_USER\\" + generationsKey));
            QCOMPARE(generations.size(), keysPerGeneration);
            // All 40 numbers must equal the first one; on failure the message lists them all.
            QVERIFY2(generations.count(generations.first()) == keysPerGeneration, qPrintable(generations.join(u' ')));
        }
        // Creating the file is the stop signal the child polls for; the temporary QFile closes it
        // at once.
        QFile(stopFile).open(QIODevice::WriteOnly);
        QVERIFY(writer.waitForFinished(60000));
        QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
        QCOMPARE(writer.exitCode(), 0);
    }
};

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // A child run has exactly two arguments, the switch and its parameter; any other command line
    // runs the tests.
    if (argc == 3 && std::strcmp(argv[1], writerSwitch) == 0)
        return writeValues(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], sharedKeysSwitch) == 0)
        return writeSharedKeys(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && std::strcmp(argv[1], generationsSwitch) == 0)
        return writeGenerations(QString::fromLocal8Bit(argv[2]));
    TestRegProcesses test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_regprocesses.moc"
