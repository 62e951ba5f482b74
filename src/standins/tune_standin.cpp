// Stand-in for the PSID/RSID player's part of program injection, the song database and the playlist;
// replaced by the tune player.
#include "standins/standins.h"

uint8_t gTuneLoaded = 0;

void tuneInjectIntoRam() {}
void tuneWriteSubtune() {}
void tuneClearLoaded() { gTuneLoaded = 0; }
float tuneFadeFactor() { return 1.0f; }

// No song database or playlist yet.
uint32_t hvscRecordCount() { return 0; }
void hvscSetFilterKeywords(const char*) {}
void playlistBuild() {}
void shufflePlaylist() {}
void playlistStepPrev() {}
bool playlistGetCurrent(std::string* path) {
  path->clear();
  return false;
}
