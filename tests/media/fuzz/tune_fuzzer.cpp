// libFuzzer target for the music player's loaders: PSID/RSID files with the driver's installation and the
// tune's injection into a 64 KB RAM image, and the song-length and STIL databases with the playlist.
//
// The first input byte picks the loader:
//   0: a tune file (the second byte is the song asked for): a tune taken as valid has its data inside the
//      file; the driver changes RAM only at its own place, never over the tune's data; the injection copies
//      from the file only;
//   1: a Songlengths.md5 text: every record's texts lie inside the kept text; lookups, the playlist with
//      keywords from the text's first line, stepping, selecting and shuffling stay in range;
//   2: a STIL.txt text: every record's comment lies inside the kept text and has as many lines as it says.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "media/player/hvsc_database.h"
#include "media/player/sid_tune.h"

extern uint8_t gRam[65536];

namespace {

bool inside(std::string_view part, const std::string& text) {
  return part.empty() || (part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size());
}

void tune(const uint8_t* data, size_t size) {
  if (size < 1) return;
  const uint32_t song = data[0];
  SidTune& t = gSidTune;
  sidTuneClear(&t);
  t.bytes.assign(data + 1, data + size);
  sidTuneParseHeader(&t);
  if (!t.valid) return;
  if (t.dataSize == 0 || uint64_t(t.dataOffset) + t.dataSize != t.size || t.loadAddress > 0xFFFF) __builtin_trap();
  static uint8_t ram[65536];
  memset(ram, 0xA5, sizeof(ram));
  uint16_t instruction = 0, handler = 0;
  const uint16_t start = psidInstallDriver(&t, ram, song, &instruction, &handler);
  if (start != 0) {
    const uint64_t end = uint64_t(start) + psidDriverSize(&t, t.currentSong);
    for (uint32_t a = 0; a < 65536; ++a)
      if ((a < start || a >= end) && ram[a] != 0xA5) __builtin_trap();
    if (start < uint64_t(t.loadAddress) + t.dataSize && t.loadAddress < end) __builtin_trap();
    if (t.subtuneByteAddress < start || t.subtuneByteAddress >= end || t.copyByteAddress < start ||
        t.copyByteAddress >= end)
      __builtin_trap();
  }
  tuneInjectIntoRam();
  tuneWriteSubtune();
  sidTuneSelectNext(&t);
  sidTuneSelectPrev(&t);
  for (uint32_t n = 0; n < 3; ++n) {
    sidTuneGetChipAddress(&t, n);
    sidTuneWants8580(&t, n);
  }
}

void songLengths(const uint8_t* data, size_t size) {
  HvscDatabase db;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t line = text.find('\n');
  hvscSetFilterKeywords(&db, text.substr(0, line == std::string::npos ? 0 : line).c_str());
  hvscParseSongLengths(&db, text);
  for (const SongLengthRecord& r : db.songLengths) {
    if (!inside(r.path, db.songLengthText) || !inside(r.md5, db.songLengthText)) __builtin_trap();
    if (uint64_t(r.firstSong) + r.songCount > db.songSeconds.size()) __builtin_trap();
    const SongLengthRef ref = hvscFindSongLength(&db, std::string(r.md5));
    if (ref.songLength < 0) __builtin_trap();
    for (uint32_t n = 0; n <= r.songCount + 1; ++n) {
      hvscGetSongLength(&db, ref, n);
      hvscGetSongLengthText(&db, ref, n);
    }
  }
  for (std::string_view token : db.songLengthTexts)
    if (!inside(token, db.songLengthText)) __builtin_trap();
  db.minSeconds = 0.0f;
  playlistBuild(&db);
  for (int i = 0; i < 3; ++i) {
    playlistStepNext(&db);
    playlistStepPrev(&db);
    playlistStepPrev(&db);
    if (!db.playlist.empty() && db.currentIndex >= db.playlist.size()) __builtin_trap();
  }
  if (!db.songLengths.empty()) playlistSelect(&db, 0, 1);
  shufflePlaylist(&db, 7);
  playlistTotalText(db.totalSeconds);
}

void stil(const uint8_t* data, size_t size) {
  HvscDatabase db;
  hvscParseStil(&db, std::string(reinterpret_cast<const char*>(data), size));
  for (const StilRecord& r : db.stil) {
    if (!inside(r.path, db.stilText) || !inside(r.comment, db.stilText)) __builtin_trap();
    uint64_t lines = 0;
    for (char c : r.comment) lines += c == '\n';
    if (lines != r.lineCount) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: tune(data + 1, size - 1); break;
    case 1: songLengths(data + 1, size - 1); break;
    default: stil(data + 1, size - 1); break;
  }
  return 0;
}
