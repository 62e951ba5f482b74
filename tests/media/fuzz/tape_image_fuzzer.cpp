// libFuzzer target for TAP tapes: mounting, playing to the end (the pulse reader with every countdown
// taken), PLAY, rewinding, and the tape's saved-state body (written, checked and applied, or a hostile body
// checked and applied).
//
// The first input byte picks the mode:
//   0: the rest is a TAP file: mounted and played to the end, then its body written and applied again;
//   1: the rest is a TAP file body with the header made valid (magic, version from the byte after the mode
//      byte, the data length from the input), so that the pulse reader gets to play most inputs;
//   2: the rest is a saved-state body, checked and applied.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "media/tape/tape_image.h"

namespace {

// Plays gTapeImage until it stops, taking each countdown in one step. A tape of n bytes stops after at
// most n pulse reads.
void playToTheEnd() {
  TapeImage& tape = gTapeImage;
  if (!tape.playFlag && !tapeTogglePlay(&tape)) return;
  uint64_t reads = 0;
  while (gTapeRunning) {
    tape.cycleCount += tape.cyclesLeft;
    tape.cyclesLeft = 0;
    tapeClockCycle();
    if (++reads > tape.data.size() + 2) __builtin_trap();  // the tape must run out
  }
  if (tape.playFlag || tape.position > tape.dataLength) __builtin_trap();
}

void roundTrip() {
  std::vector<uint8_t> body;
  tapeStateWrite(&gTapeImage, &body);
  if (body.empty()) return;
  if (!tapeStateCheck(body.data(), body.size())) __builtin_trap();
  TapeImage copy;
  if (!tapeStateApply(&copy, body.data(), body.size())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0] % 3;
  data++;
  size--;
  switch (mode) {
    case 0:
      if (mountTapImage(&gTapeImage, data, size)) {
        tapeTogglePlay(&gTapeImage);
        tapeTogglePlay(&gTapeImage);
        playToTheEnd();
        roundTrip();
        rewindTape(&gTapeImage);
        playToTheEnd();
      } else if (!gTapeImage.data.empty() || gTapeImage.playFlag || gTapeRunning) {
        __builtin_trap();  // a refused file leaves the tape empty
      }
      break;
    case 1: {
      if (size < 2) break;
      std::vector<uint8_t> tap(kTapHeaderSize);
      memcpy(tap.data(), "C64-TAPE-RAW", 12);
      tap[12] = data[0] & 1;
      // Mostly the whole rest; sometimes a few bytes fewer (bytes after the data are ignored).
      const uint32_t extra = data[1] % 4 == 0 ? (data[1] >> 2) % 4 : 0;
      const uint32_t length = uint32_t(size - 2) - (extra < size - 2 ? extra : 0);
      for (int i = 0; i < 4; ++i) tap[16 + i] = uint8_t(length >> (8 * i));
      tap.insert(tap.end(), data + 2, data + size);
      if (!mountTapImage(&gTapeImage, tap.data(), tap.size())) __builtin_trap();
      playToTheEnd();
      roundTrip();
      break;
    }
    case 2: {
      const bool valid = tapeStateCheck(data, size);
      TapeImage before = gTapeImage;
      if (tapeStateApply(&gTapeImage, data, size) != valid) __builtin_trap();
      if (!valid && (gTapeImage.data != before.data || gTapeImage.position != before.position)) __builtin_trap();
      if (valid) playToTheEnd();
      break;
    }
  }
  ejectTape(&gTapeImage);
  return 0;
}
