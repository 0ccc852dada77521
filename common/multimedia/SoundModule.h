#pragma once

namespace kestrin {

class SoundPlayer;

// The one entry point of the sound module: a new Qt Multimedia player, owned by the caller.
// The module is loaded on the first sound, so a program that plays none never maps the
// multimedia libraries.
using CreateSoundPlayerFunction = SoundPlayer* (*)();
inline constexpr char CreateSoundPlayerEntry[] = "kestrinCreateSoundPlayer";

} // namespace kestrin
