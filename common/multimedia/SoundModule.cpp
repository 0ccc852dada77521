/*
 * Exports the factory with C linkage, so its name resolves as a string.
 */
#include "SoundModule.h"

#include "MultimediaSoundPlayer.h"

extern "C" Q_DECL_EXPORT kestrin::SoundPlayer* kestrinCreateSoundPlayer()
{
    return new kestrin::MultimediaSoundPlayer;
}
