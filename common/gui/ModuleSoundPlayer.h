#pragma once

#include "common/Sound.h"

#include <QString>

#include <memory>

namespace kestrin {

// Plays through the sound module (Qt Multimedia), which it loads on the first sound opened;
// until then the audio libraries stay out of the process, and no alias has a sound to play,
// stop or close. A module that cannot be loaded is logged once, and every sound then fails as
// it does without an audio output.
class ModuleSoundPlayer : public SoundPlayer {
public:
    // The installed module beside the program: <bin>/../lib/kestrin/libKestrinSound.so.
    static QString installedModulePath();

    // Without a path, the installed module, found at the first sound.
    explicit ModuleSoundPlayer(QString modulePath = {});
    ~ModuleSoundPlayer() override;

    QString open(const QString& alias, const QString& path) override;
    QString play(const QString& alias) override;
    QString stop(const QString& alias) override;
    QString close(const QString& alias) override;

private:
    // The module's player, loaded on the first call; nullptr when it cannot be.
    SoundPlayer* player();

    QString m_modulePath;
    std::unique_ptr<SoundPlayer> m_player;
    bool m_loadTried = false;
};

} // namespace kestrin
