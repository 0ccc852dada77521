/*
 * Tests LocalTimeZone, which is given a path in place of the system's localtime file and is
 * expected to keep the C library's local zone in step with that file. zoneData builds minimal TZif
 * files that each hold one fixed offset. init clears TZ so the zone comes from the file; cleanup
 * restores TZ and calls tzset so later code sees the process's own zone. followsAChangedZone
 * changes the file in three ways and, with QTRY_COMPARE, waits for QDateTime's offset to follow;
 * zoneChosenByTheUserStays checks that a TZ set before construction is left alone.
 */
#include "common/LocalTimeZone.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstdio>
#include <ctime>

using namespace kestrin;

namespace {

// A zone file of one fixed offset, in the oldest form of the format the C library reads.
QByteArray zoneData(qint32 offsetSeconds)
{
    // After the magic "TZif", a zero version byte and 15 reserved bytes make the 16 zeros of the
    // header.
    QByteArray data("TZif");
    data.append(16, '\0');
    // UT and standard indicators, leap seconds, transitions: none; one type of four letters
    for (const qint32 count : {0, 0, 0, 0, 1, 4}) {
        char word[4];
        qToBigEndian(count, word);
        data.append(word, 4);
    }
    // One type record: a 4-byte big-endian UT offset, then a zero DST flag and a zero index into
    // the abbreviation letters.
    char type[6] = {};
    qToBigEndian(offsetSeconds, type);
    data.append(type, 6);
    // The length 4 includes the terminating NUL, matching the letter count of 4 declared in the
    // header.
    return data + QByteArray("ZZZ", 4);
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(data), data.size());
}

int localOffsetHours()
{
    // offsetFromUtc is in seconds, so 9 * 3600 gives 9.
    return QDateTime::currentDateTime().offsetFromUtc() / 3600;
}

} // namespace

class LocalTimeZoneTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_savedTz = qgetenv("TZ");
        m_hadTz = qEnvironmentVariableIsSet("TZ");
        // With TZ unset, the zone comes from the file and not from the variable.
        qunsetenv("TZ");
    }
    void cleanup()
    {
        if (m_hadTz)
            qputenv("TZ", m_savedTz);
        else
            qunsetenv("TZ");
        ::tzset();
    }

    void followsAChangedZone_data();
    void followsAChangedZone();
    void zoneChosenByTheUserStays();

private:
    QByteArray m_savedTz;
    bool m_hadTz = false;
};

void LocalTimeZoneTest::followsAChangedZone_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("link pointed elsewhere") << "link";
    QTest::newRow("file replaced") << "replace";
    QTest::newRow("file edited in place") << "edit";
}

void LocalTimeZoneTest::followsAChangedZone()
{
    QFETCH(QString, change);
    QTemporaryDir dir;
    const QString zones = dir.filePath("zones");
    QVERIFY(QDir().mkpath(zones));
    writeFile(zones + "/east", zoneData(9 * 3600));
    writeFile(zones + "/west", zoneData(-5 * 3600));
    QVERIFY(QDir().mkpath(dir.filePath("etc")));
    const QString localtime = dir.filePath("etc/localtime");
    // In the link case, localtime is a symbolic link, so the later change points it at another
    // file; in the other cases it is a plain copy.
    if (change == "link")
        QVERIFY(QFile::link(zones + "/east", localtime));
    else
        QVERIFY(QFile::copy(zones + "/east", localtime));
    // The library knows a file by its inode and modification second.
    QFile dated(localtime);
    QVERIFY(dated.open(QIODevice::ReadWrite));
    // Back-dating by an hour guarantees that an in-place edit, which keeps the inode, still
    // changes the modification second even within the same second.
    QVERIFY(dated.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600), QFileDevice::FileModificationTime));
    dated.close();

    // The object must stay alive while the file changes, since the test checks that it follows
    // them.
    const LocalTimeZone zone(localtime);
    QCOMPARE(localOffsetHours(), 9);

    if (change == "link") {
        // As a zone tool does it: a new link renamed over the old one.
        QVERIFY(QFile::link(zones + "/west", localtime + ".new"));
        // rename puts a new inode in place in one step, as the replace case does with a regular
        // file.
        QVERIFY(::rename(QFile::encodeName(localtime + ".new"), QFile::encodeName(localtime)) == 0);
    } else if (change == "replace") {
        writeFile(localtime + ".new", zoneData(-5 * 3600));
        QVERIFY(::rename(QFile::encodeName(localtime + ".new"), QFile::encodeName(localtime)) == 0);
    } else {
        // Editing in place keeps the inode, so only the contents and the modification time change.
        writeFile(localtime, zoneData(-5 * 3600));
    }
    // QTRY_COMPARE polls until the value matches or its default timeout runs out.
    QTRY_COMPARE(localOffsetHours(), -5);

    // Still followed after the first change.
    writeFile(localtime + ".next", zoneData(2 * 3600));
    QVERIFY(::rename(QFile::encodeName(localtime + ".next"), QFile::encodeName(localtime)) == 0);
    QTRY_COMPARE(localOffsetHours(), 2);
}

void LocalTimeZoneTest::zoneChosenByTheUserStays()
{
    QTemporaryDir dir;
    writeFile(dir.filePath("localtime"), zoneData(9 * 3600));
    // In a POSIX TZ string the sign is inverted, so "XYZ-3" means three hours east of UTC, an
    // offset of +3.
    qputenv("TZ", "XYZ-3");
    ::tzset();
    const LocalTimeZone zone(dir.filePath("localtime"));
    // Neither the variable nor the reported offset may be replaced by the file's +9.
    QCOMPARE(qgetenv("TZ"), QByteArray("XYZ-3"));
    QCOMPARE(localOffsetHours(), 3);
}

QTEST_GUILESS_MAIN(LocalTimeZoneTest)
#include "tst_localtimezone.moc"
