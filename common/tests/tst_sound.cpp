/*
 * Checks PlayMediaFile, StopMedia and CloseMedia, which address sounds by an alias and return
 * either SoundSuccess or an error text. Most tests install a FakeSoundPlayer, whose journal lists
 * the calls it received and whose sounds map holds each open alias. Two tests use
 * ModuleSoundPlayer, which loads a sound module on the first sound, and use dlopen to check which
 * libraries are mapped. Test sounds are short silent WAV files written into the test folder.
 */
#include "common/Component.h"
#include "common/FileSystem.h"
#include "common/Log.h"
#include "common/Sound.h"
#include "common/gui/ModuleSoundPlayer.h"
#include "common/testsupport/TestEnvironment.h"

#include <QDataStream>
#include <QFile>
#include <QtTest>

#include <dlfcn.h>

using namespace kestrin;

namespace {

// A short silent PCM WAV file.
QByteArray silentWave()
{
    // 800 samples of 16-bit mono make a 1600-byte data chunk; the RIFF size 36 + 1600 = 1636
    // counts everything after the first eight bytes.
    const quint32 samples = 800;
    QByteArray wave;
    QDataStream out(&wave, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    out << quint32(36 + samples * 2);
    out.writeRawData("WAVEfmt ", 8);
    // The fmt chunk: 16 bytes long, PCM format 1, one channel, 8000 Hz, 16000 bytes per second
    // (8000 × 2), block align 2, 16 bits per sample.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(8000) << quint32(16000) << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(samples * 2);
    // All samples are zero, which is silence.
    wave += QByteArray(int(samples * 2), '\0');
    return wave;
}

// The library is mapped in this process already; nothing is loaded by asking.
bool loaded(const QString& library)
{
    // With RTLD_NOLOAD a handle comes back only if the library is already mapped; the extra
    // reference this takes is dropped at once.
    void* handle = ::dlopen(QFile::encodeName(library).constData(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        ::dlclose(handle);
    return handle != nullptr;
}

} // namespace

class SoundTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void secondPlayCutsOffTheFirst();
    void missingFilePlaysNothing();
    void unknownAliasGivesErrorTexts();
    void withoutAPlayerEverySoundFails();
    void multimediaPlayerLoadsOnTheFirstSound();
    void missingSoundModuleFailsLikeNoOutput();

private:
    QString writeSound(const QString& name);

    std::unique_ptr<testing::TestEnvironment> m_env;
    std::shared_ptr<FakeSoundPlayer> m_player;
};

void SoundTest::init()
{
    m_env = std::make_unique<testing::TestEnvironment>();
    m_player = std::make_shared<FakeSoundPlayer>();
    setSoundPlayer(m_player);
}

void SoundTest::cleanup()
{
    setSoundPlayer(nullptr);
    m_env.reset();
}

QString SoundTest::writeSound(const QString& name)
{
    // If the file cannot be opened the path is still returned, with no file behind it.
    const QString path = m_env->path(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(silentWave());
    return path;
}

void SoundTest::secondPlayCutsOffTheFirst()
{
    const QString first = writeSound(QStringLiteral("first.wav"));
    const QString second = writeSound(QStringLiteral("second.wav"));
    // Two aliases are opened with the same file; only the journal after this point is checked.
    QCOMPARE(PlayMediaFile(first, QStringLiteral("sound")), SoundSuccess);
    QCOMPARE(PlayMediaFile(first, QStringLiteral("other")), SoundSuccess);
    m_player->journal.clear();

    // Playing under a busy alias stops and closes it before opening the new file, while the other
    // alias keeps playing.
    QCOMPARE(PlayMediaFile(second, QStringLiteral("sound")), SoundSuccess);
    QCOMPARE(m_player->journal, QStringList({QStringLiteral("stop sound"), QStringLiteral("close sound"),
                                              QStringLiteral("open sound ") + second, QStringLiteral("play sound")}));
    QCOMPARE(m_player->sounds.value(QStringLiteral("sound")).path, second);
    QVERIFY(m_player->sounds.value(QStringLiteral("sound")).playing);
    QVERIFY(m_player->sounds.value(QStringLiteral("other")).playing);
}

void SoundTest::missingFilePlaysNothing()
{
    QCOMPARE(PlayMediaFile(writeSound(QStringLiteral("ring.wav")), QStringLiteral("sound")), SoundSuccess);
    m_player->journal.clear();

    // A missing file still stops and closes the alias first, then opens nothing and returns an
    // error text naming the path, leaving no sound open.
    const QString result = PlayMediaFile(m_env->path("missing.wav"), QStringLiteral("sound"));
    QVERIFY(result != SoundSuccess);
    QVERIFY(result.contains(m_env->path("missing.wav")));
    QCOMPARE(m_player->journal, QStringList({QStringLiteral("stop sound"), QStringLiteral("close sound")}));
    QVERIFY(m_player->sounds.isEmpty());
}

void SoundTest::unknownAliasGivesErrorTexts()
{
    // Stopping or closing an alias that was never opened returns an error text.
    QVERIFY(StopMedia(QStringLiteral("nothing")) != SoundSuccess);
    QVERIFY(CloseMedia(QStringLiteral("nothing")) != SoundSuccess);
}

void SoundTest::withoutAPlayerEverySoundFails()
{
    // With no player at all, playing returns a nonempty error text.
    setSoundPlayer(nullptr);
    const QString result = PlayMediaFile(writeSound(QStringLiteral("ring.wav")), QStringLiteral("sound"));
    QVERIFY(!result.isEmpty());
    QVERIFY(result != SoundSuccess);
}

void SoundTest::multimediaPlayerLoadsOnTheFirstSound()
{
    const QString module = ModuleSoundPlayer::installedModulePath();
    setSoundPlayer(std::make_shared<ModuleSoundPlayer>());
    // Setting the player alone must load neither the module nor the Qt Multimedia library.
    QVERIFY(!loaded(module));
    QVERIFY(!loaded(QStringLiteral("libQt6Multimedia.so.6")));
    // Nothing is open before the first sound: no library is needed to say so.
    QCOMPARE(StopMedia(QStringLiteral("sound")), soundNotOpen(QStringLiteral("sound")));
    QVERIFY(!loaded(module));

    // With or without an audio device here, each call returns a text and nothing throws.
    const QString ring = writeSound(QStringLiteral("ring.wav"));
    const QString first = PlayMediaFile(ring, QStringLiteral("sound"));
    // The first play maps both libraries, and a second play of the same file returns the same text
    // whether or not a device exists.
    QVERIFY(loaded(module));
    QVERIFY(loaded(QStringLiteral("libQt6Multimedia.so.6")));
    const QString second = PlayMediaFile(ring, QStringLiteral("sound"));
    QVERIFY(!first.isEmpty());
    QCOMPARE(second, first);
    QVERIFY(PlayMediaFile(m_env->path("missing.wav"), QStringLiteral("sound")) != SoundSuccess);
    // The missing-file play already closed the alias, so closing it again fails.
    QVERIFY(CloseMedia(QStringLiteral("sound")) != SoundSuccess);
}

void SoundTest::missingSoundModuleFailsLikeNoOutput()
{
    // Log mode is switched on so the load failure reaches the log file read below.
    component().logMode = true;
    const QString module = m_env->path("libKestrinSound.so");
    // The module path points into the test folder, where no such module exists, so loading fails.
    setSoundPlayer(std::make_shared<ModuleSoundPlayer>(module));
    const QString ring = writeSound(QStringLiteral("ring.wav"));

    // A module that cannot be loaded makes every play answer SoundNoOutput, and a stop reports the
    // alias as not open.
    QCOMPARE(PlayMediaFile(ring, QStringLiteral("sound")), SoundNoOutput);
    QCOMPARE(PlayMediaFile(ring, QStringLiteral("sound")), SoundNoOutput);
    QCOMPARE(StopMedia(QStringLiteral("sound")), soundNotOpen(QStringLiteral("sound")));
    component().logMode = false;

    // One line, naming the module: the load is not tried again for every sound.
    QFile log(GetLogfilename());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    QCOMPARE(text.count(QStringLiteral("cannot be loaded")), 1);
    QVERIFY(text.contains(module));
}

QTEST_GUILESS_MAIN(SoundTest)
#include "tst_sound.moc"
