/*
 * Routes sound calls through the installed SoundPlayer. A silent player refuses every call, and a
 * fake player for tests keeps per-alias state and a call journal. PlayMediaFile frees the alias,
 * checks the file, then opens and plays it through the same player.
 */
#include "Sound.h"

#include "InstalledService.h"

#include <QFileInfo>

namespace kestrin {

using InstalledPlayer = InstalledService<SoundPlayer, SilentSoundPlayer>;

QString SilentSoundPlayer::open(const QString&, const QString&)
{
    return SoundNoOutput;
}

QString SilentSoundPlayer::play(const QString&)
{
    return SoundNoOutput;
}

QString SilentSoundPlayer::stop(const QString&)
{
    return SoundNoOutput;
}

QString SilentSoundPlayer::close(const QString&)
{
    return SoundNoOutput;
}

QString FakeSoundPlayer::open(const QString& alias, const QString& path)
{
    // Every call is journaled before it is checked, refused ones too.
    journal.append(QStringLiteral("open %1 %2").arg(alias, path));
    if (sounds.contains(alias))
        return soundAliasInUse(alias);
    sounds.insert(alias, {path, false});
    return SoundSuccess;
}

QString FakeSoundPlayer::play(const QString& alias)
{
    journal.append(QStringLiteral("play ") + alias);
    if (!sounds.contains(alias))
        return soundNotOpen(alias);
    sounds[alias].playing = true;
    return SoundSuccess;
}

QString FakeSoundPlayer::stop(const QString& alias)
{
    journal.append(QStringLiteral("stop ") + alias);
    if (!sounds.contains(alias))
        return soundNotOpen(alias);
    sounds[alias].playing = false;
    return SoundSuccess;
}

QString FakeSoundPlayer::close(const QString& alias)
{
    journal.append(QStringLiteral("close ") + alias);
    // remove gives the number of entries taken out, so an alias that was never opened gives the
    // not-open text.
    return sounds.remove(alias) > 0 ? SoundSuccess : soundNotOpen(alias);
}

SoundPlayer& soundPlayer()
{
    return *InstalledPlayer::current();
}

void setSoundPlayer(std::shared_ptr<SoundPlayer> player)
{
    InstalledPlayer::install(std::move(player));
}

QString PlayMediaFile(const QString& path, const QString& alias)
{
    // Errors from stopping and closing are ignored, since the alias need not be open yet.
    StopMedia(alias);
    CloseMedia(alias);
    if (!QFileInfo(path).isFile())
        return QStringLiteral("The sound file \"%1\" cannot be found.").arg(path);
    const QString opened = soundPlayer().open(alias, path);
    // Play runs only after a successful open; otherwise the open error is returned.
    return opened == SoundSuccess ? soundPlayer().play(alias) : opened;
}

QString StopMedia(const QString& alias)
{
    return soundPlayer().stop(alias);
}

QString CloseMedia(const QString& alias)
{
    return soundPlayer().close(alias);
}

} // namespace kestrin
