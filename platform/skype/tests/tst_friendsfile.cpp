/*
 * Tests the file backend end to end: attaching with and without a registered folder, describing
 * broken friends files, reading or rejecting each friend, and avatar deliveries that are delayed,
 * cancelled or refused. init gives each test a fresh TestEnvironment with a "client" folder in it,
 * and cleanup drops that environment. Each test writes friends.json and any avatar files into the
 * folder and attaches a FriendsFileClient. It then checks the outcome, the friends, or the files
 * that send makes appear in the private temporary folder. The delivery tests let the event loop
 * run so the avatar timers can fire.
 */
#include "platform/skype/FriendsFile.h"

#include "common/FileSystem.h"
#include "common/testsupport/TestEnvironment.h"
#include "platform/registry/Registry.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace kestrin;
using namespace kestrin::skype;

using Outcome = AttachResult::Outcome;
Q_DECLARE_METATYPE(Outcome)

namespace {

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class tst_FriendsFile : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<testing::TestEnvironment>();
        m_folder = m_env->path(QStringLiteral("client"));
        QDir().mkpath(m_folder);
    }
    void cleanup() { m_env.reset(); }

    void missingClientAttachesSilently()
    {
        // No SkypePath at all, then a folder without the friends file.
        FriendsFileClient unregistered;
        QCOMPARE(unregistered.attach(ImportProtocol, true).outcome, Outcome::NotRunning);
        registry::RegSetValue(registry::Root::CurrentUser, QStringLiteral("SOFTWARE\\skype\\phone"),
                              QStringLiteral("SkypePath"), m_folder);
        // Built after the value is set, so it takes the folder from the registry, which has no
        // friends.json yet.
        FriendsFileClient registered;
        const AttachResult result = registered.attach(ImportProtocol, true);
        QCOMPARE(result.outcome, Outcome::NotRunning);
        QVERIFY(result.description.isEmpty());
        QCOMPARE(registered.connectionStatus(), 0);

        writeFile(m_folder + QStringLiteral("/friends.json"), R"({"friends": [{"handle": "anna"}]})");
        // A client made after the file exists reads it; with no status member it reports
        // StatusOnline.
        FriendsFileClient found;
        QVERIFY(found.attach(ImportProtocol, true).attached());
        QCOMPARE(found.connectionStatus(), StatusOnline);
        QCOMPARE(found.friends().size(), 1);
    }

    void brokenFileIsDescribed_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        // The text is 30 characters long, so the parser fails at its end, offset 30.
        QTest::newRow("no JSON") << QByteArray(R"({"friends": [ {"handle": "a"} )") << u"offset 30"_qs;
        // Empty content fails at the very first byte.
        QTest::newRow("empty") << QByteArray() << u"offset 0"_qs;
        // A valid JSON array is not an object, so it gets the same "friends" reason as a missing
        // array.
        QTest::newRow("array root") << QByteArray(R"([{"handle": "a"}])") << u"\"friends\""_qs;
        QTest::newRow("no friends") << QByteArray(R"({"status": 3})") << u"\"friends\""_qs;
        QTest::newRow("friends no array") << QByteArray(R"({"friends": {}})") << u"\"friends\""_qs;
        QTest::newRow("status text") << QByteArray(R"({"status": "3", "friends": []})") << u"\"status\""_qs;
        // One byte over the cap, refused by the size check before any parsing.
        QTest::newRow("too large") << QByteArray(FriendsFileClient::MaxFileSize + 1, ' ') << u"larger"_qs;
    }
    void brokenFileIsDescribed()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        writeFile(m_folder + QStringLiteral("/friends.json"), content);
        // Given the folder directly, so no registry value is needed.
        FriendsFileClient client(m_folder);
        const AttachResult result = client.attach(ImportProtocol, true);
        QCOMPARE(result.outcome, Outcome::Broken);
        QVERIFY2(result.description.contains(u"friends.json"), qPrintable(result.description));
        QVERIFY2(result.description.contains(reason), qPrintable(result.description));
        // A broken file leaves no friends behind.
        QVERIFY(client.friends().isEmpty());
    }

    void friendsAreReadOrRejectedOneByOne()
    {
        // Ten entries, each its own case: a full friend with an unknown "mood" member, an empty
        // handle, a bare string, no handle, a numeric handle, a numeric phone, an avatar outside
        // the folder, an absolute avatar path, and a negative and a fractional delay.
        writeFile(m_folder + QStringLiteral("/friends.json"), R"({"status": 2, "extra": true, "friends": [
            {"handle": "anna", "fullName": "Anna Maria Schmidt", "country": "Deutschland",
             "phoneHome": "1", "phoneOffice": "2", "phoneMobile": "3", "mood": 7},
            {"handle": ""},
            "anna",
            {"fullName": "No Handle"},
            {"handle": 5},
            {"handle": "b", "phoneHome": 123},
            {"handle": "c", "avatar": "../outside.png"},
            {"handle": "d", "avatar": "/etc/hostname"},
            {"handle": "e", "avatarDelayMs": -1},
            {"handle": "f", "avatarDelayMs": 1.5}
        ]})");
        FriendsFileClient client(m_folder);
        QVERIFY(client.attach(ImportProtocol, true).attached());
        // The file's own status 2 replaces the default, and the extra top-level member is ignored.
        QCOMPARE(client.connectionStatus(), 2);
        const QList<Friend> friends = client.friends();
        // Rejected friends keep their place, so all 10 entries remain.
        QCOMPARE(friends.size(), 10);
        const Friend& anna = friends.at(0);
        QVERIFY(anna.problem.isEmpty());
        QCOMPARE(anna.handle, u"anna");
        QCOMPARE(anna.fullName, u"Anna Maria Schmidt");
        QCOMPARE(anna.country, u"Deutschland");
        QCOMPARE(anna.phoneHome + anna.phoneOffice + anna.phoneMobile, u"123");
        // An empty handle is accepted because it is still text.
        QVERIFY(friends.at(1).problem.isEmpty());
        QVERIFY(friends.at(1).handle.isEmpty());
        // Entries 2 to 9 each carry a problem and, having been reset, no handle.
        for (qsizetype i = 2; i < friends.size(); ++i) {
            QVERIFY2(!friends.at(i).problem.isEmpty(), qPrintable(QString::number(i)));
            QVERIFY(friends.at(i).handle.isEmpty());
        }
    }

    void avatarArrivesLateInPrivateFolderOnly()
    {
        // The length is given explicitly so all 23 bytes of the array are used.
        const QByteArray picture("\x89PNG fake picture bytes", 23);
        writeFile(m_folder + QStringLiteral("/anna.png"), picture);
        writeFile(m_folder + QStringLiteral("/friends.json"), R"({"friends": [
            {"handle": "anna", "avatar": "anna.png", "avatarDelayMs": 50},
            {"handle": "bob", "avatar": "missing.png"},
            {"handle": "carl"},
            {"handle": "dora", "avatar": "pipe.png"},
            {"handle": "emil", "avatar": "folder.png"}]})");
        // Opening a pipe without a writer would wait for ever.
        QCOMPARE(::mkfifo(QFile::encodeName(m_folder + QStringLiteral("/pipe.png")).constData(), 0600), 0);
        // A folder named like an image, which avatarOf refuses because it is not a regular file.
        QVERIFY(QDir(m_folder).mkdir(QStringLiteral("folder.png")));
        FriendsFileClient client(m_folder);
        QVERIFY(client.attach(ImportProtocol, true).attached());

        // A bare file name in the private temporary folder, the only kind of target send accepts.
        const QString target = GetTempFolder() + QStringLiteral("avatar-test.bmp");
        QVERIFY(client.send(u"GET USER anna AVATAR 1 "_qs + target));
        // Delivery waits for the 50 ms timer, which only fires from the event loop, so the file
        // cannot exist right after send.
        QVERIFY(!QFile::exists(target)); // never at once
        // QTRY_VERIFY runs the event loop until the timer writes the file or the default timeout
        // passes.
        QTRY_VERIFY(QFile::exists(target));
        QCOMPARE(readFile(target), picture);
        QVERIFY(QFile::remove(target));

        // Friends without a readable avatar never get a file.
        QVERIFY(client.send(u"GET USER bob AVATAR 1 "_qs + target));
        QVERIFY(client.send(u"GET USER carl AVATAR 1 "_qs + target));
        QVERIFY(client.send(u"GET USER dora AVATAR 1 "_qs + target));
        QVERIFY(client.send(u"GET USER emil AVATAR 1 "_qs + target));
        // 100 ms gives any timer that had been scheduled time to fire before the check.
        QTest::qWait(100);
        QVERIFY(!QFile::exists(target));
    }

    void newerRequestDropsPendingOne()
    {
        writeFile(m_folder + QStringLiteral("/slow.png"), "slow");
        writeFile(m_folder + QStringLiteral("/friends.json"), R"({"friends": [
            {"handle": "slow", "avatar": "slow.png", "avatarDelayMs": 30}, {"handle": "none"}]})");
        FriendsFileClient client(m_folder);
        QVERIFY(client.attach(ImportProtocol, true).attached());
        const QString target = GetTempFolder() + QStringLiteral("avatar-next.bmp");
        QVERIFY(client.send(u"GET USER slow AVATAR 1 "_qs + target));
        // Same target path, so this request takes a new number; "none" has no avatar, so no timer
        // follows, yet the slow delivery now finds its number outdated.
        QVERIFY(client.send(u"GET USER none AVATAR 1 "_qs + target));
        // Waits well past the slow friend's 30 ms delay.
        QTest::qWait(150);
        QVERIFY(!QFile::exists(target)); // the slow friend's picture never lands as the next one's
    }

    void commandsOutsideTheRuleAreRefused_data()
    {
        QTest::addColumn<QString>("command");
        const QString folder = GetTempFolder();
        // Absolute, but outside the private folder.
        QTest::newRow("shared temp") << u"GET USER anna AVATAR 1 /tmp/kestrin-avatar.bmp"_qs;
        // cleanPath removes the "..", leaving a path that no longer starts with the folder.
        QTest::newRow("climbs out") << u"GET USER anna AVATAR 1 "_qs + folder + QStringLiteral("../x.bmp");
        // The remainder after the folder holds a slash.
        QTest::newRow("subfolder") << u"GET USER anna AVATAR 1 "_qs + folder + QStringLiteral("sub/x.bmp");
        // No file name follows the folder.
        QTest::newRow("the folder") << u"GET USER anna AVATAR 1 "_qs + folder;
        // Not an absolute path.
        QTest::newRow("relative") << u"GET USER anna AVATAR 1 x.bmp"_qs;
        // Wrong command word, refused by the prefix check.
        QTest::newRow("other command") << u"SET USER anna AVATAR 1 "_qs + folder + QStringLiteral("x.bmp");
        // No " AVATAR 1 " part, so parsing fails before the path is looked at.
        QTest::newRow("no avatar part") << u"GET USER anna "_qs + folder + QStringLiteral("x.bmp");
    }
    void commandsOutsideTheRuleAreRefused()
    {
        QFETCH(QString, command);
        writeFile(m_folder + QStringLiteral("/a.png"), "a");
        writeFile(m_folder + QStringLiteral("/friends.json"),
                  R"({"friends": [{"handle": "anna", "avatar": "a.png"}]})");
        FriendsFileClient client(m_folder);
        QVERIFY(client.attach(ImportProtocol, true).attached());
        // A refused command returns false and never records a request or starts a timer.
        QVERIFY(!client.send(command));
        // Gives any stray timer a moment before checking that neither outside path appeared.
        QTest::qWait(20);
        QVERIFY(!QFile::exists(u"/tmp/kestrin-avatar.bmp"_qs));
        QVERIFY(!QFile::exists(GetTempFolder() + QStringLiteral("../x.bmp")));
    }

private:
    std::unique_ptr<testing::TestEnvironment> m_env;
    QString m_folder;
};

// Runs the tests under a QCoreApplication, which the avatar delivery timers need.
QTEST_GUILESS_MAIN(tst_FriendsFile)
#include "tst_friendsfile.moc"
