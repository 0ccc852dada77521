#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace kestrin {

// The result of a sound call that worked.
inline const QString SoundSuccess = QStringLiteral("Success");

// Error texts every player gives alike.
inline const QString SoundNoOutput = QStringLiteral("There is no audio output to play sounds on.");
inline QString soundNotOpen(const QString& alias)
{
    return QStringLiteral("No sound is open under the alias \"%1\".").arg(alias);
}
inline QString soundAliasInUse(const QString& alias)
{
    return QStringLiteral("The alias \"%1\" is already in use.").arg(alias);
}

// Plays sounds under aliases, one sound per alias. Every call returns SoundSuccess or an error
// text; none blocks or throws. The programs install ModuleSoundPlayer (GUI library), which
// loads the Qt Multimedia player on the first sound.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    virtual QString open(const QString& alias, const QString& path) = 0;
    virtual QString play(const QString& alias) = 0;
    virtual QString stop(const QString& alias) = 0;
    virtual QString close(const QString& alias) = 0;
};

// Without an audio output: every sound fails with an error text.
class SilentSoundPlayer : public SoundPlayer {
public:
    QString open(const QString& alias, const QString& path) override;
    QString play(const QString& alias) override;
    QString stop(const QString& alias) override;
    QString close(const QString& alias) override;
};

// For tests: keeps what each alias holds and whether it plays, and a journal of the calls
// ("open <alias> <path>", "play <alias>", "stop <alias>", "close <alias>").
class FakeSoundPlayer : public SoundPlayer {
public:
    QString open(const QString& alias, const QString& path) override;
    QString play(const QString& alias) override;
    QString stop(const QString& alias) override;
    QString close(const QString& alias) override;

    struct Sound {
        QString path;
        bool playing = false;
    };
    QMap<QString, Sound> sounds; // by alias
    QStringList journal;
};

// The player of this component; SilentSoundPlayer until a program installs another.
SoundPlayer& soundPlayer();
void setSoundPlayer(std::shared_ptr<SoundPlayer> player);

// Cuts off what the alias plays, then opens the file under it and starts playing; returns at
// once. A missing file gives an error text and plays nothing.
QString PlayMediaFile(const QString& path, const QString& alias);
QString StopMedia(const QString& alias);
QString CloseMedia(const QString& alias);

} // namespace kestrin
