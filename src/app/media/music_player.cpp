// The music player's application side.
#include "app/media/music_player.h"

#include <cmath>
#include <ctime>

#include "app/config/settings.h"
#include "app/window/media_request.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/loop_hooks.h"
#include "machine/vic/vic_ii.h"
#include "media/player/hvsc_database.h"
#include "media/player/sid_tune.h"

// Stays 0 until the tune's driver has been injected; written only by musicPlayerParkedStep and
// musicPlayerTuneStarting.
double gPsidElapsedSeconds = 0.0;
float gPsidFadeVolume = 1.0f;

namespace {
// The fade as the emulation thread reads it: armed, the length L and the fade's seconds.
std::atomic<uint8_t> gFadeArmed{0};
// Stored relaxed before the release store of gFadeArmed; tuneFadeFactor loads gFadeArmed with
// acquire, so it sees these values.
std::atomic<double> gFadeLength{0.0};
std::atomic<double> gFadeSeconds{0.0};

// Runs before every load and rebuild, so the length filter always uses the current settings.
void applyFilterSettings() {
  gHvscDatabase.minSeconds = gPsidFilterMinSeconds;
  gHvscDatabase.maxSeconds = gPsidFilterMaxSeconds;
}
}  // namespace

// Keywords and length limits go in before the load, so the playlist built from the load follows
// them.
void musicPlayerLoadDatabase() {
  applyFilterSettings();
  hvscSetFilterKeywords(&gHvscDatabase, gPsidFilterKeywords.c_str());
  hvscLoadDatabase(&gHvscDatabase, gHvscC64MusicPath);
}

uint32_t hvscRecordCount() { return static_cast<uint32_t>(gHvscDatabase.songLengths.size()); }

void hvscSetFilterKeywords(const char* keywords) { hvscSetFilterKeywords(&gHvscDatabase, keywords); }

void playlistBuild() {
  applyFilterSettings();
  // Cleared so that the rebuilt playlist comes out in unshuffled order.
  gHvscDatabase.shuffled = 0;
  playlistBuild(&gHvscDatabase);
}

void shufflePlaylist() {
  // The rebuild first throws away any earlier shuffle; the seed is the current time in seconds.
  playlistBuild();
  shufflePlaylist(&gHvscDatabase, static_cast<uint32_t>(time(nullptr)));
}

void playlistStepPrev() { playlistStepPrev(&gHvscDatabase); }

std::string hvscHostPath(const std::string& hvscPath) {
  std::string path = gHvscC64MusicPath;
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path + hvscPath;
}

bool playlistGetCurrent(std::string* path) {
  const PlaylistItem item = playlistGetCurrent(&gHvscDatabase);
  path->clear();
  if (item.path.empty()) return false;
  *path = hvscHostPath(item.path);
  return true;
}

bool playlistPostCurrent() {
  std::string path;
  if (!playlistGetCurrent(&path) || !postMediaRequestIfIdle(path.c_str())) return false;
  // Set only after the post succeeds; chooseSubtune reads it to keep the playlist entry's subtune.
  gHvscDatabase.entryRequested = 1;
  gPsidTuneStarted.store(0, std::memory_order_relaxed);
  return true;
}

// With length 180 and fade 5, t = 182.5 gives 1 - 2.5 / 5 = 0.5, and from t = 185 on it gives 0.
float psidFadeVolumeAt(double t, double length, double fadeSeconds) {
  if (t < length) return 1.0f;
  if (fadeSeconds <= 0.0) return 0.0f;
  const double v = 1.0 - (t - length) / fadeSeconds;
  return v <= 0.0 ? 0.0f : static_cast<float>(v);
}

double musicPlayerFadeLength() {
  if (!gTuneLoaded || !gPsidPlayerAutoPlayNext || gHvscDatabase.displayName.empty() || gSoundRecordingOpen)
    return 0.0;
  const double length = hvscGetSongLength(&gHvscDatabase, gSidTune.songLength, gSidTune.currentSong);
  // A song length of zero or less from the database falls back to the default length.
  return length > 0.0 ? length : gPsidPlayerDefaultSonglengthInSeconds;
}

void musicPlayerTuneStarting() {
  gPsidElapsedSeconds = 0.0;
  gPsidFadeVolume = 1.0f;
  // Disarms the fade so the emulation thread plays at full volume until the next parked step arms
  // it again.
  gFadeArmed.store(0, std::memory_order_relaxed);
  gPsidTuneStarted.store(0, std::memory_order_relaxed);
}

void musicPlayerClearElapsed() {
  gPlaySeconds = 0;
  gPlayCycles = 0;
  gPsidElapsedSeconds = 0.0;
}

void musicPlayerParkedStep() {
  // Outside PSID mode there is no fade: it is disarmed and the volume stays at 1.
  if (!gPsidMode) {
    gFadeArmed.store(0, std::memory_order_relaxed);
    gPsidFadeVolume = 1.0f;
    return;
  }
  // A video standard out of range falls back to the timing at index 0.
  const double clock = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].clockHz;
  gPsidElapsedSeconds = gInjectionDone ? gPlaySeconds + gPlayCycles / clock : 0.0;
  const double length = musicPlayerFadeLength();
  gFadeLength.store(length, std::memory_order_relaxed);
  gFadeSeconds.store(gPsidFadeoutInSeconds, std::memory_order_relaxed);
  gFadeArmed.store(length > 0.0 ? 1 : 0, std::memory_order_release);
  gPsidFadeVolume = length > 0.0 ? psidFadeVolumeAt(gPsidElapsedSeconds, length, gPsidFadeoutInSeconds) : 1.0f;
}

// Runs on the emulation thread and works out t from that thread's own counters rather than from
// gPsidElapsedSeconds.
float tuneFadeFactor() {
  if (!gFadeArmed.load(std::memory_order_acquire)) return 1.0f;
  const double clock = kVideoStandardTiming[gVideoStandard < kVideoStandardCount ? gVideoStandard : 0].clockHz;
  const double t = gPlaySeconds + gPlayCycles / clock;
  return psidFadeVolumeAt(t, gFadeLength.load(std::memory_order_relaxed), gFadeSeconds.load(std::memory_order_relaxed));
}
