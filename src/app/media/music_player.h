// The music player's application side: the song database loaded with the settings, the playlist as the
// front end uses it (requests carry host paths under HVSC_C64MUSIC_PATH), the elapsed play time, and the
// fade-out that ends a song before the next playlist item.
//
// Threads: everything here runs on the render/UI thread, except tuneFadeFactor (emulation thread), which
// reads only the fade's published values and the play-time counters of its own thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

// Loads Songlengths.md5 and STIL.txt from HVSC_C64MUSIC_PATH and builds the playlist from the filter
// settings (start-up).
void musicPlayerLoadDatabase();

// Records of the song-length database (0: not loaded).
uint32_t hvscRecordCount();
// PSID_FILTER_KEYWORDS into the database's keywords (the playlist is not rebuilt).
void hvscSetFilterKeywords(const char* keywords);
// Rebuilds the playlist with the filter settings; shuffles it (seeded with the time).
void playlistBuild();
void shufflePlaylist();
void playlistStepPrev();
// The host path of the current playlist entry (the C64Music folder joined with its HVSC path); false when
// the playlist is empty.
bool playlistGetCurrent(std::string* path);
// Posts the current entry as a media request (when none is pending); false when there is no entry or a
// request is pending. The entry's subtune is kept for the tune it starts.
bool playlistPostCurrent();
// The host path of an HVSC path.
std::string hvscHostPath(const std::string& hvscPath);

// Play time, taken while the emulation thread is parked (musicPlayerParkedStep): seconds since the
// tune's driver started.
extern double gPsidElapsedSeconds;
// Volume of the fade-out: 1.0, falling to 0 while a song ends before the next playlist item.
extern float gPsidFadeVolume;
// The tune's song length L for the current subtune, or the default length when unknown; 0 when the fade
// and the automatic next item are off (auto-play off, no next item, or a sound recording open).
double musicPlayerFadeLength();
// volume(t): 1 until L, then linear down to 0 at L + fade seconds (at once for 0 fade seconds).
float psidFadeVolumeAt(double t, double length, double fadeSeconds);

// The start of a tune (sid start path): the fade and the play time start afresh.
void musicPlayerTuneStarting();
// Once per frame while the emulation thread is parked: takes the play time and publishes the fade.
void musicPlayerParkedStep();
// Clears the play time (the emulation thread must be parked).
void musicPlayerClearElapsed();
