// The tune start of the media dispatch.
#include "app/media/sid_start.h"

#include <string>

#include "app/media/music_player.h"
#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_snapshot.h"
#include "foundation/console_lines.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/input/input_events.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/palette.h"
#include "media/autostart/prg_autostart.h"
#include "media/cartridge/cartridge.h"
#include "media/player/hvsc_database.h"
#include "media/player/sid_tune.h"
#include "sid/sid_chip.h"
#include "sid/sid_settings.h"

namespace {

// Where the free BASIC's RUN passes on its way into the program (the tune's data goes in there).
constexpr uint16_t kBasicRunAddress = 0xA659;

// The subtune to start: the tune's start song, or the one of the playlist entry that asked for this tune.
uint32_t chooseSubtune(SidTune* tune) {
  uint32_t song = tune->startSong;
  HvscDatabase* db = &gHvscDatabase;
  const int32_t record = tune->songLength.songLength;
  const bool requested = db->entryRequested != 0;
  db->entryRequested = 0;
  if (record < 0) return song;
  if (requested && db->currentIndex < db->playlist.size() &&
      db->playlist[db->currentIndex].record == static_cast<uint64_t>(record)) {
    if (db->playlist[db->currentIndex].song != 0) song = db->playlist[db->currentIndex].song;
    return song;
  }
  playlistSelect(db, record, song);
  return song;
}

void setUpChips(const SidTune* tune) {
  const uint16_t sid2 = sidTuneGetChipAddress(tune, 1), sid3 = sidTuneGetChipAddress(tune, 2);
  gSid2Enabled = sid2 != 0;
  if (sid2) gSid2Address = sid2;
  gSid3Enabled = sid3 != 0;
  if (sid3) gSid3Address = sid3;
  selectVicModel(sidTuneIsNtsc(tune), true);
  for (uint32_t i = 0; i < 3; ++i) {
    SidChip& chip = sidChip(i);
    const int model = sidTuneWants8580(tune, i) ? 4 : (gPreferred6581SidModel & 7);
    chip.config.bytes[0] = static_cast<uint8_t>((chip.config.bytes[0] & 0xF8) | model);
    sidApplyModel(chip);
  }
  sidApplyOverrides();
}

bool deferredStart(const char* path) {
  SidTune* tune = &gSidTune;
  if (!loadSidFile(tune, path)) {
    consoleEcho(&gConsoleLines, "Cannot play \"%s\": not a playable PSID/RSID file.\n", path);
    return true;
  }
  setOutputNamePrefix(path);
  const uint32_t song = chooseSubtune(tune);
  setUpChips(tune);
  if (sidTuneIsBasicRsid(tune)) {
    gInjectionPc = kBasicRunAddress;
    sidTuneSetSubtune(tune, gRam, song);
    typedTextReplace("RUN:\n");
  } else {
    uint16_t instruction = 0, handler = 0;
    const uint16_t start = psidInstallDriver(tune, gRam, song, &instruction, &handler);
    if (start == 0) {
      gInjectionPc = 0;
      tuneClearLoaded();
      typedTextReplace("OH DEAR! YOUR PSID NOT SUPPORTED YET! :(");
      gInjectionDone = 0;
      gPlaySeconds = gPlayCycles = 0;
      return true;
    }
    // The tune's data goes in when the processor reaches the driver.
    gInjectionPc = start;
    char text[32];
    snprintf(text, sizeof(text), "SYS %u:\n", static_cast<unsigned>(start));
    typedTextReplace(text);
  }
  gTuneLoaded = 1;
  gPsidMode = 1;
  gInjectionDone = 0;
  gPlaySeconds = gPlayCycles = 0;
  musicPlayerTuneStarting();
  return true;
}

}  // namespace

void mediaCleanRestart() {
  stopGameplayReplay(false);
  emulationClearPendingLoad();
  ejectCartridge(&gCartridge);
  if (gFreshStartTaken) {
    loadStateWithRollback(gFreshStartState, true, false);
  } else {
    loadStateWithRollback(gPowerOnSnapshot, true, false);
    gFreshStartWanted = 1;
  }
}

bool sidStartServeRequest(const char* path, bool isNew) {
  if (isNew) {
    mediaCleanRestart();
    emulationClearDebugModes();
  }
  // The fresh-start flag is the emulation thread's: looked at only while it is parked.
  waitEmulationParked();
  if (!gFreshStartTaken) return false;
  return deferredStart(path);
}
