// One SID in a saved state (chunk 8): u8 index, u16 base address, the register bytes, then the saved part
// of its three voices. Three layouts by the state's version: 25 registers and 1120-byte voices (version 1),
// 25 registers and 1112-byte voices (2, and a chunk before any version), 32 registers and 1112-byte voices
// (3 and above).
#include <cstring>

#include "sid/sid_chip.h"

namespace {

struct SidLayout {
  size_t registers;
  size_t voiceBlock;
};

SidLayout layoutOf(uint32_t version) {
  if (version == 1) return {25, kSidVoiceOldLayoutSize};
  if (version >= 3) return {32, kSidVoiceSavedSize};
  return {25, kSidVoiceSavedSize};
}

}  // namespace

size_t sidStateSize(uint32_t version) {
  const SidLayout layout = layoutOf(version);
  return 3 + layout.registers + 3 * layout.voiceBlock;
}

void sidStateWrite(SidChip& chip, uint16_t base, std::vector<uint8_t>* body) {
  sidSyncVoices(chip);
  body->resize(sidStateSize(3));
  uint8_t* p = body->data();
  p[0] = chip.index;
  p[1] = static_cast<uint8_t>(base);
  p[2] = static_cast<uint8_t>(base >> 8);
  for (size_t reg = 0; reg < 32; ++reg) p[3 + reg] = static_cast<uint8_t>(chip.registers[reg]);
  p += 3 + 32;
  for (const SidVoice& voice : chip.voices) {
    std::memcpy(p, reinterpret_cast<const uint8_t*>(&voice) + kSidVoiceSavedOffset, kSidVoiceSavedSize);
    p += kSidVoiceSavedSize;
  }
}

bool sidStateCheck(const uint8_t* body, size_t size, uint32_t version, uint8_t* index, uint16_t* base) {
  if (size != sidStateSize(version)) return false;
  *index = body[0];
  *base = static_cast<uint16_t>(body[1] | body[2] << 8);
  if (*index > 2) return false;
  // Each voice's saved fields, put into a scratch voice as the apply puts them (without links).
  const SidLayout layout = layoutOf(version);
  const uint8_t* block = body + 3 + layout.registers;
  for (int n = 0; n < 3; ++n, block += layout.voiceBlock) {
    SidVoice scratch{};
    uint8_t* saved = reinterpret_cast<uint8_t*>(&scratch) + kSidVoiceSavedOffset;
    if (layout.voiceBlock == kSidVoiceOldLayoutSize) {
      // The older layout: two more words after the pending cycles (sidConvertVoiceState).
      std::memcpy(saved, block, 28);
      std::memcpy(saved + 28, block + 36, kSidVoiceOldLayoutSize - 36);
    } else {
      std::memcpy(saved, block, kSidVoiceSavedSize);
    }
    if (!sidVoiceStateValid(scratch)) return false;
  }
  if (*index == 0) return true;  // SID #1 sits at $D400 whatever the chunk says
  // SID #2 and #3 answer in the I/O area's SID pages or in I/O 1 and 2, on a 32-byte boundary.
  const bool sidPages = *base >= 0xD400 && *base <= 0xD7E0;
  const bool ioPages = *base >= 0xDE00 && *base <= 0xDFE0;
  return (sidPages || ioPages) && (*base & 31) == 0;
}

void sidStateApply(SidChip& chip, const uint8_t* body, uint32_t version) {
  const SidLayout layout = layoutOf(version);
  sidSyncVoices(chip);
  uint8_t registerBytes[32];
  for (size_t reg = 0; reg < 32; ++reg) registerBytes[reg] = static_cast<uint8_t>(chip.registers[reg]);
  std::memcpy(registerBytes, body + 3, layout.registers);
  const auto copyVoices = [&] {
    const uint8_t* block = body + 3 + layout.registers;
    for (SidVoice& voice : chip.voices) {
      if (layout.voiceBlock == kSidVoiceOldLayoutSize) {
        sidConvertVoiceState(voice, block);
      } else {
        sidCopyVoiceState(voice, block - kSidVoiceSavedOffset);
      }
      block += layout.voiceBlock;
    }
  };
  copyVoices();
  sidRestoreRegisters(chip, registerBytes);
  // The register writes rebuild what the registers decide, but a frequency write also sets the noise clock's
  // countdown afresh from the accumulator, which near a clock is not where the running voice had it: the
  // voices go back to their saved records.
  copyVoices();
}
