#pragma once

namespace tavelo {

// Names the sound server in PULSE_SERVER for every PulseAudio connection of the process (ours, Qt
// Multimedia's), found once by libpulse itself. Left to find it on its own, libpulse works out its
// per-user folder at every connection through pa_make_secure_dir, which sets the process's umask to
// 077 for a moment: files other threads create meanwhile ("screen.mov", "meta.json"…) come out
// 0600. Call it first thing in main(), while the process has one thread, since it changes the
// environment. Does nothing when PULSE_SERVER is set already, or when no server answers.
void pinSoundServer();

} // namespace tavelo
