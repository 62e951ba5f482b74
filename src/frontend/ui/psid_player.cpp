// The music player's screen texts, keys and automatic next item.
#include "frontend/ui/psid_player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/config/settings.h"
#include "app/media/music_player.h"
#include "app/window/media_request.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/ui/hotkeys.h"
#include "frontend/ui/osd_message.h"
#include "machine/bus/c64_bus.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/loop_hooks.h"
#include "machine/input/host_keys.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "media/player/hvsc_database.h"
#include "media/player/sid_tune.h"
#include "sid/sid_chip.h"

namespace {

// The format attribute lets the compiler check the arguments against the pattern. vsnprintf cuts
// the result at 1023 characters.
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* pattern, ...) {
  char text[1024];
  va_list args;
  va_start(args, pattern);
  vsnprintf(text, sizeof(text), pattern, args);
  va_end(args);
  return text;
}

}  // namespace

float psidScreenFade(double t, float volume) {
  // Before the first second v follows t, clamped at 0; after it, v is the fade-out volume. For
  // example, t = 0.5 gives k = 1 - sin(pi/4) = 0.293 and fade = 1 - 0.025 = 0.975. Volume 1 gives
  // fade 1, and t below 0 gives fade 0.
  const double v = t < 1.0 ? (t < 0.0 ? 0.0 : t) : volume;
  const double k = 1.0 - std::sin(v * M_PI / 2.0);
  return static_cast<float>(1.0 - k * k * k);
}

PsidScreen psidScreenBuild(const PsidScreenFacts& f) {
  PsidScreen s;
  s.fade = psidScreenFade(f.t, f.volume);
  // With the visualizer shown, the texts stand at a quarter of the fade.
  s.textFade = f.visualizerShown ? s.fade * 0.25f : s.fade;
  const bool quiet = f.rendering || f.recording;  // no key hints, no playlist lines
  s.head.push_back(format("%s V%d playing on %s", f.magic.c_str(), static_cast<int>(f.version), f.sidModelName.c_str()));
  // During a rendering the head keeps only its first line. During a recording it keeps all lines.
  if (!f.rendering) {
    s.head.push_back(format("Shuffle mode: %s", f.shuffled ? "Enabled" : "Disabled"));
    if (!f.keywords.empty()) s.head.push_back(format("Keywords: %s", f.keywords.c_str()));
    if (f.minSeconds > 0.0f) s.head.push_back(format("Skip if shorter than %1.3f seconds.", f.minSeconds));
    if (f.maxSeconds > 0.0f) s.head.push_back(format("Skip if longer than %1.3f seconds.", f.maxSeconds));
    s.head.push_back(format("Mixer output: %s", f.stereo ? "Stereo" : "Mono"));
    s.head.push_back(format("Output mode: %s", f.surround ? "Surround" : "Normal"));
    s.head.push_back(format("Video system: %s", f.ntsc ? "NTSC" : "PAL"));
  }
  s.stil = f.stil;
  s.stilLines = f.stilLines;
  s.body.push_back("Name: " + f.name);
  s.body.push_back("Author: " + f.author);
  s.body.push_back("Released: " + f.released);
  // The hints are left out when quiet. A single-song tune gets the short hint line unless it is
  // RSID or a rendering runs; a recording alone still shows it.
  if (f.songs > 1) {
    s.body.push_back(quiet ? format("Subtune: %d / %d", static_cast<int>(f.currentSong), static_cast<int>(f.songs))
                           : format("Subtune: %d / %d (PgDn: Next, PgUp: Prev., R: Restart, Space: Pause/Resume)",
                                    static_cast<int>(f.currentSong), static_cast<int>(f.songs)));
  } else if (!f.rsid && !f.rendering) {
    s.body.push_back("(R: Restart, Space: Pause/Resume)");
  }
  const char* unknown = quiet ? "" : " (Songlength not available)";
  const bool nextItem = f.autoPlayNext && !f.nextName.empty();
  // A known length is shown with its database text. An unknown one borrows the default length only
  // when auto-play has a next item, and that length then also drives the bar. Otherwise there is
  // no length and no bar.
  float length = f.length;
  if (length > 0.0f) {
    s.timeLine = format("Elapsed time: %1.3f / %1.3f sec (%s)", f.t, length, f.lengthText.c_str());
  } else if (nextItem) {
    length = f.defaultLength;
    s.timeLine = format("Elapsed time: %1.3f / %1.3f sec%s", f.t, length, unknown);
  } else {
    s.timeLine = format("Elapsed time: %1.3f%s", f.t, unknown);
  }
  s.songLength = length;
  if (length > 0.0f) {
    s.bar = true;
    // The played part stops at 1: at t = 90 of 180 it is 0.5, and at t = 200 it is 1.
    s.barPlayed = static_cast<float>(std::min<double>(f.t, length) / length);
    s.barFaded = f.volume < 1.0f ? 1.0f - f.volume : 0.0f;
  }
  if (f.playlistCount > 0 && !quiet) {
    s.tail.push_back("Press N or P to play next or prev. playlist item");
    s.tail.push_back(f.entryIsCurrent ? format("(%llu / %llu subtunes: %s)", static_cast<unsigned long long>(f.playlistIndex + 1),
                                               static_cast<unsigned long long>(f.playlistCount), f.totalText.c_str())
                                      : format("(%llu subtunes: %s)", static_cast<unsigned long long>(f.playlistCount),
                                               f.totalText.c_str()));
  }
  // Rendering alone does not hide these lines; only a recording does.
  if (nextItem && !f.recording) {
    s.tail.push_back("Auto play enabled, coming up next:");
    s.tail.push_back(f.nextName);
  }
  return s;
}

PsidScreenLayout psidScreenLayout(const PsidScreen& screen, float height) {
  PsidScreenLayout layout;
  // At height 1000: scale 18, step 22.5. Half-way through the fade-in, slide is 500.
  layout.scale = height * 0.018f;
  layout.step = 1.25f * layout.scale;
  layout.slide = (1.0f - screen.fade) * height;
  return layout;
}

SidVideoScene sidVideoSceneLayout(const PsidScreen& screen, float width, float height, double t) {
  SidVideoScene scene;
  const PsidScreenLayout layout = psidScreenLayout(screen, height);
  const float lines = static_cast<float>(screen.stilLines);
  // Below the first block and a blank line; centred when the comment fits below that.
  const float belowHead = 12.0f + static_cast<float>(screen.head.size() + 1) * layout.step;
  // At height 1000 with 10 comment lines, the centred top 0.5 x (1000 - 225) = 387.5 beats 192.
  // That leaves room = 612.5 / 22.5 = 27.2 lines.
  scene.y0 = std::max(belowHead, 0.5f * (height - lines * layout.step));
  scene.room = layout.step > 0.0f ? (height - scene.y0) / layout.step : 0.0f;
  scene.comment = !screen.stil.empty() && screen.stilLines > 0;
  scene.roll = scene.comment ? static_cast<float>(sidVideoRollPosition(t, lines, scene.room, screen.songLength)) : 0.0f;
  // At roll 0 the comment's top stands room lines down, below the block. As roll grows it moves up
  // one step per unit.
  scene.commentTop = 12.0f + (scene.room - scene.roll) * layout.step;
  scene.pictureTop = scene.y0 + layout.slide;
  scene.logoSize = 1.45f * height;
  scene.logoX = 0.5f * width;
  scene.logoY = 0.5f * height + 1.45f * layout.slide;
  scene.logoAlpha = screen.fade * 0.0333f * 0.75f;
  scene.shadowAlpha = 0.66f * screen.fade * 0.0333f;
  return scene;
}

PsidScreenFacts psidScreenFacts() {
  PsidScreenFacts f;
  const SidTune& tune = gSidTune;
  const HvscDatabase& db = gHvscDatabase;
  f.magic = tune.magic;
  f.version = tune.version;
  // The model name is indexed by the low three bits of the first chip's first config byte.
  f.sidModelName = kSidModelNames[sidChip(0).config.bytes[0] & 7];
  f.shuffled = db.shuffled != 0;
  f.keywords = gPsidFilterKeywords;
  f.minSeconds = gPsidFilterMinSeconds;
  f.maxSeconds = gPsidFilterMaxSeconds;
  // The mixer counts as stereo when either the second or the third chip is enabled.
  f.stereo = gSid2Enabled || gSid3Enabled;
  f.surround = gEnableSurroundAudio != 0;
  f.ntsc = gVideoStandard != 0;
  f.stil = std::string(hvscStilComment(&db, tune.songLength));
  f.stilLines = hvscStilLineCount(&db, tune.songLength);
  f.name = tune.name;
  f.author = tune.author;
  f.released = tune.released;
  f.songs = tune.songs;
  f.currentSong = tune.currentSong;
  f.rsid = sidTuneIsRsid(&tune);
  f.rendering = gGameplayRenderActive || gSidVideoActive;
  f.recording = gSoundRecordingOpen != 0;
  f.t = gPsidElapsedSeconds;
  f.length = hvscGetSongLength(&db, tune.songLength, tune.currentSong);
  f.lengthText = hvscGetSongLengthText(&db, tune.songLength, tune.currentSong);
  f.autoPlayNext = gPsidPlayerAutoPlayNext != 0;
  f.defaultLength = gPsidPlayerDefaultSonglengthInSeconds;
  f.fadeoutSeconds = gPsidFadeoutInSeconds;
  f.volume = gPsidFadeVolume;
  f.playlistCount = db.playlist.size();
  // A negative record means the tune is not in the database. The index is bounds-checked before
  // the playlist entry is read.
  f.entryIsCurrent = tune.songLength.songLength >= 0 && db.currentIndex < db.playlist.size() &&
                     db.playlist[db.currentIndex].record == static_cast<uint64_t>(tune.songLength.songLength);
  f.playlistIndex = db.currentIndex;
  f.totalText = db.totalText;
  f.nextName = db.displayName;
  f.visualizerShown = gVisualizerMode != 0;
  return f;
}

std::string psidPlaylistLine() {
  const SidTune& tune = gSidTune;
  std::string path = hvscRecordPath(&gHvscDatabase, tune.songLength);
  if (path.empty()) path = tune.path;
  // The line has the form path;subtune; and ends with CR LF.
  return format("%s;%u;\r\n", path.c_str(), static_cast<unsigned>(tune.currentSong));
}

namespace {

// While a posted media request waits, keys and auto-next leave the playlist alone, so a second N
// or an automatic step cannot stack another request.
bool requestPending() { return gMediaRequestPath.load(std::memory_order_acquire) != nullptr; }

void resumeIfPaused() {
  // The subtune step and the restart pass through here, so the new start plays even if the player
  // was paused.
  if (gPaused.load(std::memory_order_relaxed)) frontTogglePause();
}

// PgDn / PgUp: the driver starts again with the new subtune written into its operand.
void stepSubtune(bool next) {
  SidTune& tune = gSidTune;
  // The step is skipped for single-song tunes and for tunes without a subtune operand address.
  if (tune.songs <= 1 || tune.subtuneByteAddress == 0) return;
  // The machine is held before RAM is written, and the driver restart is awaited afterwards. The
  // operand holds the song zero-based: song 3 writes 2.
  frontHoldMachine();
  const uint32_t song = next ? sidTuneSelectNext(&tune) : sidTuneSelectPrev(&tune);
  gRam[tune.subtuneByteAddress] = static_cast<uint8_t>(song - 1);
  tuneAwaitDriverRestart();
  musicPlayerClearElapsed();
  // The playlist follows to this subtune's entry (when it has one), so that the next item is the one after.
  playlistSelect(&gHvscDatabase, tune.songLength.songLength, song);
  resumeIfPaused();
}

void restartTune() {
  const SidTune& tune = gSidTune;
  // A restart flips bit 0 of the byte at copyByteAddress under the same hold-and-await sequence as
  // a subtune step. Without that address the key does nothing.
  if (tune.copyByteAddress == 0) return;
  frontHoldMachine();
  gRam[tune.copyByteAddress] ^= 1;
  tuneAwaitDriverRestart();
  musicPlayerClearElapsed();
  resumeIfPaused();
}

void saveToPlaylist() {
  if (gSidTune.path.empty()) return;
  const std::string line = psidPlaylistLine();
  // Each save appends one line to a fixed file in the Playlists data folder. A failure is both
  // echoed to the console and posted on screen.
  const std::string path = dataSubfolderPath("Playlists") + "Morvex.MorvexPlaylist";
  FileBuffer buffer;
  if (fileBufferAppendFile(&buffer, path.c_str(), line.data(), line.size())) {
    postOsdMessage("Saved to playlist");
  } else {
    consoleEcho(&gConsoleLines, "Cannot save to playlist \"%s\".\n", path.c_str());
    postOsdMessage("Cannot save to playlist");
  }
}

void playNeighbour(bool next) {
  if (gHvscDatabase.playlist.empty() || requestPending()) return;
  if (next) {
    playlistStepNext(&gHvscDatabase);
  } else {
    playlistStepPrev(&gHvscDatabase);
  }
  playlistPostCurrent();
  // Resetting the elapsed time keeps auto-next from firing again on the old tune's time before the
  // new one starts.
  gPsidElapsedSeconds = 0.0;
}

}  // namespace

void psidPlayerKeys(HostKeyState* keys) {
  // The player's keys work only in PSID mode, once the tune has started, and with no media request
  // pending.
  if (!gPsidMode || requestPending() || !gPsidTuneStarted.load(std::memory_order_acquire)) return;
  // The debugger's screens have keys of their own (PgUp and PgDn among them).
  if (gTraceMode != kTraceOff) return;
  // ALT and CTRL combinations belong to the hotkeys.
  if (keys->down[kVkMenu].load(std::memory_order_relaxed) || keys->down[kVkControl].load(std::memory_order_relaxed))
    return;
  // Each key press is taken once. Several different keys pressed in one frame all act, in this
  // order.
  if (takeKeyPress(keys, kVkNext)) stepSubtune(true);
  if (takeKeyPress(keys, kVkPrior)) stepSubtune(false);
  if (takeKeyPress(keys, kVkSpace)) frontTogglePause();
  if (takeKeyPress(keys, 'R')) restartTune();
  if (takeKeyPress(keys, 'L')) saveToPlaylist();
  if (takeKeyPress(keys, 'N')) playNeighbour(true);
  if (takeKeyPress(keys, 'P')) playNeighbour(false);
}

void psidPlayerAutoNext() {
  if (!gPsidMode || requestPending()) return;
  const double length = musicPlayerFadeLength();
  // A length of 0 or less never advances. With length 180 and a 5-second fade-out, the next item
  // is requested once 185 s have passed.
  if (length <= 0.0 || gPsidElapsedSeconds < length + gPsidFadeoutInSeconds) return;
  consoleEcho(&gConsoleLines, "Next song requested (at %1.3f of %1.3f seconds)\n", gPsidElapsedSeconds, length);
  playlistStepNext(&gHvscDatabase);
  playlistPostCurrent();
  gPsidElapsedSeconds = 0.0;
}
