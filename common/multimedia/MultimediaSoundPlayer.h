#pragma once

#include "common/Sound.h"

#include <QMap>

#include <memory>

class QAudioOutput;
class QMediaPlayer;

namespace kestrin {

// Sounds through Qt Multimedia, one player per alias: what the sound module creates. Without
// an audio output device every sound fails with an error text at once.
class MultimediaSoundPlayer : public SoundPlayer {
public:
    MultimediaSoundPlayer();
    ~MultimediaSoundPlayer() override;

    QString open(const QString& alias, const QString& path) override;
    QString play(const QString& alias) override;
    QString stop(const QString& alias) override;
    QString close(const QString& alias) override;

private:
    struct Channel;
    QMap<QString, std::shared_ptr<Channel>> m_channels;
};

} // namespace kestrin
