/*
 * Plays sounds through one QMediaPlayer with its own QAudioOutput for each alias. open creates and
 * stores that pair, play and stop look it up, and close drops it. Each call returns SoundSuccess
 * or an error text instead of throwing.
 */
#include "MultimediaSoundPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

namespace kestrin {

// Members are destroyed in reverse order, so the player goes before the output it points to.
struct MultimediaSoundPlayer::Channel {
    QAudioOutput output;
    QMediaPlayer player;
};

MultimediaSoundPlayer::MultimediaSoundPlayer() = default;
MultimediaSoundPlayer::~MultimediaSoundPlayer() = default;

QString MultimediaSoundPlayer::open(const QString& alias, const QString& path)
{
    // A second open under a live alias is refused rather than replacing its channel.
    if (m_channels.contains(alias))
        return soundAliasInUse(alias);
    if (QMediaDevices::audioOutputs().isEmpty())
        return SoundNoOutput;
    auto channel = std::make_shared<Channel>();
    channel->player.setAudioOutput(&channel->output);
    channel->player.setSource(QUrl::fromLocalFile(path));
    // A channel whose source fails at once is not stored, so the alias stays free.
    if (channel->player.error() != QMediaPlayer::NoError)
        return channel->player.errorString();
    m_channels.insert(alias, channel);
    return SoundSuccess;
}

QString MultimediaSoundPlayer::play(const QString& alias)
{
    const auto channel = m_channels.value(alias);
    if (!channel)
        return soundNotOpen(alias);
    channel->player.play();
    return SoundSuccess;
}

QString MultimediaSoundPlayer::stop(const QString& alias)
{
    const auto channel = m_channels.value(alias);
    if (!channel)
        return soundNotOpen(alias);
    channel->player.stop();
    return SoundSuccess;
}

QString MultimediaSoundPlayer::close(const QString& alias)
{
    // remove returns 0 for an alias that was never opened.
    return m_channels.remove(alias) > 0 ? SoundSuccess : soundNotOpen(alias);
}

} // namespace kestrin
