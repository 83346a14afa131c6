#pragma once

namespace tavelo::ffmpeg {

// Sends what FFmpeg and the codecs it drives (x264 among them) would print on the error output to
// the media category instead ("tavelo.media", as info lines; FFmpeg's verbose and debug lines as
// debug lines), which is quiet unless asked. What fails is reported as it is anyway, by the caller
// that sees FFmpeg's error code. Called by everything that opens a movie, a device or a codec,
// before it does: the first call installs it, later calls cost nothing.
void sendLogToMediaCategory();

} // namespace tavelo::ffmpeg
