// The audio device streams (RtAudio): opened at start-up, faded out and closed at shutdown.
#pragma once

// Lists the devices, opens and starts the output stream (and the input stream when ENABLE_SOUND_INPUT
// is set). A stream that cannot be opened is skipped; without an output stream the program runs silent
// and says so. Returns true when the output stream runs.
bool audioOpenStreams();
// Fades the output out (at most 3000 ms), stops and closes both streams and frees the ring.
void audioCloseStreams();
