/*
 * Plays sounds through a sound module loaded at run time on the first sound opened. player() makes
 * the one attempt to load it with dlopen, fetches its create function and keeps the player it
 * returns; open goes through player(), while play, stop and close only forward to a player already
 * loaded and otherwise answer soundNotOpen without loading anything.
 */
#include "ModuleSoundPlayer.h"

#include "common/Log.h"
#include "common/Component.h"
#include "common/multimedia/SoundModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <dlfcn.h>

namespace kestrin {

QString ModuleSoundPlayer::installedModulePath()
{
    // A program in /opt/app/bin looks for /opt/app/lib/kestrin/libKestrinSound.so; cleanPath
    // removes the "..".
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/kestrin/libKestrinSound.so"));
}

ModuleSoundPlayer::ModuleSoundPlayer(QString modulePath)
    : m_modulePath(std::move(modulePath))
{
}

ModuleSoundPlayer::~ModuleSoundPlayer() = default;

SoundPlayer* ModuleSoundPlayer::player()
{
    // A single attempt: after a failure, which is logged once, every later call returns nullptr.
    if (m_loadTried)
        return m_player.get();
    m_loadTried = true;
    if (m_modulePath.isEmpty())
        m_modulePath = installedModulePath();
    // The path exactly as given: no search that could pick up another file. The module stays
    // loaded for the process's life, as its players' objects may outlive this one.
    void* module = ::dlopen(QFile::encodeName(m_modulePath).constData(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // No create function when dlopen fails or the module lacks the entry; dlerror then gives the
    // message for the log.
    const auto create =
        module ? reinterpret_cast<CreateSoundPlayerFunction>(::dlsym(module, CreateSoundPlayerEntry)) : nullptr;
    if (!create) {
        LogToProtocolFile(translated(QStringLiteral("Sounds are off: the sound module %s cannot be loaded: %s"),
                                     {m_modulePath, QString::fromLocal8Bit(::dlerror())}));
        return nullptr;
    }
    // The player is owned here and deleted with this object, while the module itself stays loaded.
    m_player.reset(create());
    return m_player.get();
}

QString ModuleSoundPlayer::open(const QString& alias, const QString& path)
{
    SoundPlayer* loaded = player();
    // Without a module, opening answers SoundNoOutput, as a system without an audio output would.
    return loaded ? loaded->open(alias, path) : SoundNoOutput;
}

QString ModuleSoundPlayer::play(const QString& alias)
{
    return m_player ? m_player->play(alias) : soundNotOpen(alias);
}

QString ModuleSoundPlayer::stop(const QString& alias)
{
    return m_player ? m_player->stop(alias) : soundNotOpen(alias);
}

QString ModuleSoundPlayer::close(const QString& alias)
{
    return m_player ? m_player->close(alias) : soundNotOpen(alias);
}

} // namespace kestrin
