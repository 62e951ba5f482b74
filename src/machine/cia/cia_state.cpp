// A CIA's 72 bytes in a saved state (its CiaState), checked before they replace the chip's.
#include <cstring>

#include "machine/cia/cia6526.h"

namespace {

// Every bit the delay pipeline and its feed may hold (the feed's bits enter the pipeline).
constexpr uint64_t kCiaDelayBits = (kCiaOneShotB0 << 1) - 1;
constexpr uint64_t kCiaFeedBits = kCiaDelayBits;

bool isLevel(uint8_t value) { return value <= 1; }

}  // namespace

bool ciaStateCheck(const uint8_t* body, size_t size) {
  if (size != sizeof(CiaState)) return false;
  CiaState s;
  std::memcpy(&s, body, sizeof s);
  if (!isLevel(s.interruptLine) || !isLevel(s.cnt)) return false;
  if ((s.delay & ~kCiaDelayBits) != 0 || (s.feed & ~kCiaFeedBits) != 0) return false;
  if ((s.timerOutputEnable | s.timerOutputLevel | s.toggleFlipFlops) & 0x3F) return false;
  if (s.todFlags & ~(kCiaTodLatched | kCiaTodHalted | kCiaTodAlarmPending)) return false;
  return true;
}

void ciaStateWrite(CiaRecord* cia, uint8_t* body) {
  ciaCatchUp(cia);
  std::memcpy(body, &cia->state, sizeof(CiaState));
}

void ciaStateApply(CiaRecord* cia, const uint8_t* body) {
  ciaCatchUp(cia);
  std::memcpy(&cia->state, body, sizeof(CiaState));
  ciaRebuildCache(cia);
}
