// SID chip engine: the register file and its bus value, catch-up clocking in batches of owed cycles, the
// per-chip mono sample, the stereo output step for one to three chips, and the forbidden-ADSR gate mask.
#include "sid/sid_chip.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/console_lines.h"
#include "machine/emulation/debug_cart.h"
#include "machine/emulation/loop_clock.h"
#include "machine/vic/vic_ii.h"
#include "sid/sid_filter_step.h"
#include "sid/sid_mix.h"
#include "sid/sid_settings.h"
#include "sid/sid_tables.h"

void sidBoardWriteRegister(SidChip& chip, uint32_t reg, uint8_t value);  // sid_board.cpp

namespace {

// A chip in its static initial state: the default board block, everything else zero until the first
// power-on reset.
SidChip makeInitialChip(uint8_t index) {
  SidChip chip;
  std::memset(&chip, 0, sizeof(chip));
  chip.index = index;
  chip.pendingConfig = -1;
  chip.digiGain = 10;
  chip.masterGain = 66;
  sidDefaultBoardConfig(chip.config);
  sidRefreshMix(chip);
  return chip;
}

uint8_t gForbiddenAdsrBits[8192];

constexpr uint32_t kBusHoldFrequency = 110080;  // after a frequency or pulse-width write
constexpr uint32_t kBusHoldOther = 65024;

inline bool isFrequencyOrPulseRegister(uint32_t reg) {
  uint32_t r = reg % 7;
  return reg < 21 && r < 4;
}

inline int32_t clamp16(int64_t v) { return int32_t(std::clamp<int64_t>(v, -32768, 32767)); }

}  // namespace

SidChip gSidChip1 = makeInitialChip(0);
SidChip gSidChip2 = makeInitialChip(1);
SidChip gSidChip3 = makeInitialChip(2);

uint32_t gSidCyclesOwed = 0;
uint8_t gSid2Enabled = 0;
uint8_t gSid3Enabled = 0;
int16_t gSidStereoOut[2] = {0, 0};
uint8_t* gForbiddenAdsrSet = gForbiddenAdsrBits;

SidChip& sidChip(uint32_t index) {
  switch (index) {
    case 0: return gSidChip1;
    case 1: return gSidChip2;
    default: return gSidChip3;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Registers

uint8_t sidReadRegister(SidChip& chip, uint32_t reg, bool peek) {
  reg &= 31;
  if (chip.cache.dormant) sidRouse(chip);
  // OSC3 and ENV3 follow voice 3, which may be resting.
  if ((reg == 27 || reg == 28) && (chip.cache.restingVoices & 4)) sidWakeVoices(chip, 4);
  if (reg == 27) sidRefreshOsc3(chip);
  uint32_t slot = chip.registers[reg];
  if (peek) return uint8_t(slot);
  if (slot & kSidReadableBit) {
    chip.busValue = uint8_t(slot);
    chip.cache.holdsLeft = std::min(chip.cache.holdsLeft, sidBusDecayLeft(chip));
    return uint8_t(slot);
  }
  return chip.busValue;
}

void sidWriteRegister(SidChip& chip, uint32_t reg, uint8_t value) {
  reg &= 31;
  if (chip.cache.dormant) sidRouse(chip);
  SidFilter& f = chip.filter;
  if (reg < 21) {
    // A voice write can change any voice's coupling: resting voices catch up first.
    if (chip.cache.restingVoices) sidWakeVoices(chip, 7);
    sidVoiceWriteRegister(chip, chip.voices[reg / 7], reg % 7, value);
  } else {
    switch (reg) {
      case 21:
      case 22: {
        uint32_t low = reg == 21 ? value : chip.registers[21];
        uint32_t high = reg == 22 ? value : chip.registers[22];
        f.cutoff = ((high & 0xFF) << 3) | (low & 7);
        f.cutoffDacIndex = int32_t(kSid6581Cutoff[f.cutoff]) * 2;
        sidFilterPlaceCutoff(f);
        break;
      }
      case 23:
        f.resonanceIndex = value | 15u;
        f.resonanceGain = f.resonanceTable[f.resonanceIndex];
        break;
      case 24:
        f.mode = (value >> 4) & 7u;
        break;
      case 30:
      case 31:
        sidBoardWriteRegister(chip, reg, value);
        chip.cache.upkeep = true;  // a configuration write may be pending
        break;
      default:
        break;
    }
  }
  // Common tail: a write-only slot remembers the value; the byte stays on the bus for a while.
  if (!(chip.registers[reg] & kSidReadableBit)) chip.registers[reg] = (chip.registers[reg] & ~0xFFu) | value;
  chip.busHold = isFrequencyOrPulseRegister(reg) ? kBusHoldFrequency : kBusHoldOther;
  chip.cache.busHoldClock = chip.cache.restClock;
  chip.cache.holdsLeft = std::min(chip.cache.holdsLeft, chip.busHold - 1);
  chip.busValue = value;
  if (chip.unlockWindow > 0) chip.unlockWindow--;
  // Routing and voice 3 off: the mix follows.
  if (reg - 23 < 2) sidRefreshMix(chip);
  // Cutoff, resonance, mode and volume: the filter lanes' copy follows.
  if (reg - 21 < 4) sidFilterLanesRefresh(chip);
}

void sidAccessRegister(bool isRead, uint16_t address, uint8_t* data, uint32_t chipIndex) {
  if (chipIndex > 2) return;
  sidCatchUp();
  SidChip& chip = sidChip(chipIndex);
  if (chip.cache.dormant) sidRouse(chip);
  uint32_t reg = address & 31;
  if (isRead) {
    *data = sidReadRegister(chip, reg, false);
    return;
  }
  uint8_t value = *data;
  if (debugCartWrite(address, value)) return;
  if (reg == 4 || reg == 11 || reg == 18) {
    uint32_t key = (chip.registers[reg + 1] & 0xFF) << 8 | (chip.registers[reg + 2] & 0xFF);
    if (gForbiddenAdsrSet && (gForbiddenAdsrSet[key >> 3] >> (key & 7)) & 1) value &= 0xFE;
  }
  sidWriteRegister(chip, reg, value);
}

// ---------------------------------------------------------------------------------------------------------
// Clocking

bool sidClock(SidChip& chip, uint32_t cycles) {
  if (chip.cache.dormant) sidRouse(chip);
  // The bus value decays within the batch when its hold runs out (nothing in the batch touches the hold).
  const bool decayed = sidBusHoldLeft(chip) <= cycles;
  SidChip* const one[1] = {&chip};
  sidClockChips(one, 1, cycles);
  return decayed;
}

// ---------------------------------------------------------------------------------------------------------
// Dormant chips
//
// A chip whose three voices rest (sid_voice.cpp) and whose sample stands still (no board write or filter
// rebuild under way, no test signal, the filter off or at a fixed point) repeats its last sample for as
// long as nothing changes it: catch-ups only count its cycles. A register access, a model or filter
// change, or a reader of its records rouses it: the counted cycles then reach the voices as resting
// cycles, the bus value decays over them, and the samples taken meanwhile count as sample points for the
// resting voices' sums. The front end may flip board switches, model flags, the bias or the distortion
// directly; the sample's key notices those.

namespace {

// Rousing at least this often bounds the work of catching the resting voices up.
constexpr uint32_t kDormantLimit = 1u << 16;

inline uint64_t dormantKeyOf(const SidChip& chip) {
  return uint64_t(chip.config.bytes[0]) | uint64_t(chip.config.bytes[1]) << 8 | uint64_t(chip.modelFlags) << 16 |
         uint64_t(chip.filter.distortion & 0xFF) << 24 | uint64_t(uint32_t(chip.mixerBias)) << 32;
}

// After a sample formed in full: does it stand still?
inline bool chipQuiet(const SidChip& chip) {
  if (chip.cache.restingVoices != 7 || chip.cache.heldVoices) return false;  // the usual answer for a chip that plays
  const SidFilter& f = chip.filter;
  const uint8_t* board = chip.config.bytes;
  const bool filterQuiet = !(board[0] & 0x80) || (chip.filterInput | f.lp | f.bp | f.hp) == 0;
  return chip.cache.restingVoices == 7 && chip.pendingConfig == -1 && f.curveBuildIndex >= 4096 &&
         f.resonanceBuildIndex >= 256 && !(board[1] & 0x80) && filterQuiet;
}

// A chip not dormant joins the batch; a dormant one only counts the cycles.
inline void catchUpChip(SidChip& chip, uint32_t cycles, SidChip** awake, uint32_t* count) {
  if (!chip.cache.dormant) {
    awake[(*count)++] = &chip;
    return;
  }
  chip.cache.dormantCycles += cycles;
  if (chip.cache.dormantCycles >= kDormantLimit) sidRouse(chip);
}

}  // namespace

void sidRouse(SidChip& chip) {
  if (!chip.cache.dormant) return;
  chip.cache.dormant = false;
  const uint32_t cycles = chip.cache.dormantCycles;
  chip.cache.dormantCycles = 0;
  chip.cache.restClock += cycles;
  // Every sample taken while dormant was a sample point for the resting voices.
  chip.cache.restingSampled = chip.cache.restingVoices;
  chip.cache.cyclesSinceSample = cycles - chip.cache.dormantCyclesAtSample;
  if (sidBusHoldLeft(chip) == 0) {
    chip.busHold = 0;
    chip.busValue = 0;
  }
  sidRestVoices(chip);
  // No voice is held: the bus hold and the rests' limits are looked at before the next batch.
  chip.cache.holdsLeft = 0;
}

void sidCatchUp() {
  loopClockSync();  // the cycles of the loop's current stretch so far
  const uint32_t n = gSidCyclesOwed;
  if (n == 0) return;
  gSidCyclesOwed = 0;
  // The chips are independent: the dormant ones count their cycles first, then the others run in one pass.
  if (!gSidChip1.cache.dormant && gSid2Enabled && gSid3Enabled && !gSidChip2.cache.dormant && !gSidChip3.cache.dormant) {
    // Three chips, all awake (the usual case of a three-chip machine).
    static SidChip* const kThree[3] = {&gSidChip1, &gSidChip2, &gSidChip3};
    sidClockChips(kThree, 3, n);
    return;
  }
  SidChip* awake[3];
  uint32_t count = 0;
  catchUpChip(gSidChip1, n, awake, &count);
  if (gSid2Enabled) catchUpChip(gSidChip2, n, awake, &count);
  if (gSid3Enabled) catchUpChip(gSidChip3, n, awake, &count);
  if (count) sidClockChips(awake, count, n);
}

// ---------------------------------------------------------------------------------------------------------
// Output

namespace {

// The voice mix. A resting voice's envelope is zero: it adds the mixer bias alone (a held voice its kept
// level), and its sample sums restart here. Each level goes where SidChip::mixToFilter and mixToDirect
// send it, and the external input too when kExternal (else it is not in the mix).
// The sums go into filterInput and directInput, the chip's own fields unless given (the three-chip step's
// lanes inputs).
template <bool kNonlinear, bool kExternal>
inline __attribute__((always_inline)) void mixVoicesOn(SidChip& chip, uint32_t resting, int32_t* filterInput = nullptr,
                                                       int32_t* directInput = nullptr) {
  if (!filterInput) filterInput = &chip.filterInput, directInput = &chip.directInput;
  const int32_t bias = chip.mixerBias << 10;
  int32_t filterSum = 0, directSum = 0;
  for (int n = 0; n < 3; n++) {
    int32_t level = bias;
    if (__builtin_expect(!(resting & (1u << n)), 1))
      level += sidAwakeVoiceLevel<kNonlinear>(chip, chip.voices[n]);
    else
      level += chip.cache.heldLevel[n];  // zero unless the voice is held
    chip.voiceLevel[n] = level;
    // The two masked sums stay scalar: taken as a pair into a vector register they cost more.
    int32_t toFilter = chip.cache.mixToFilter[n];
    asm("" : "+r"(toFilter));
    filterSum += level & toFilter;
    directSum += level & chip.cache.mixToDirect[n];
  }
  *filterInput = filterSum >> 8;
  *directInput = directSum >> 8;
  if (kExternal) {
    *filterInput += chip.externalInput & chip.cache.mixToFilter[3];
    *directInput += chip.externalInput & chip.cache.mixToDirect[3];
  }
}

// Board bytes 0 and 1 as one word (the mix's key, SidChip::mixKey).
inline uint32_t boardWord(const SidChip& chip) {
  uint16_t word;
  std::memcpy(&word, chip.config.bytes, 2);
  return word;
}

// The mix in the other cases: the routes formed afresh after a change of the board block, the external
// input in the mix, a chip off the filter's linear path.
__attribute__((noinline)) void mixVoicesOther(SidChip& chip, uint32_t resting) {
  if (boardWord(chip) != (chip.cache.mixKey & 0xFFFF)) sidRefreshMix(chip);
  if (chip.dacNonlinear)
    mixVoicesOn<true, true>(chip, resting);
  else
    mixVoicesOn<false, true>(chip, resting);
}

// The sample bookkeeping before a mix: held voices caught up when no cycle has passed since the last sample
// (their sample sums restart here), the resting voices marked as sampled. Returns the resting voices.
inline __attribute__((always_inline)) uint32_t beginMix(SidChip& chip) {
  if (chip.cache.cyclesSinceSample == 0 && chip.cache.heldVoices) sidWakeVoices(chip, chip.cache.heldVoices);
  const uint32_t resting = chip.cache.restingVoices;
  chip.cache.restingSampled |= uint8_t(resting);
  chip.cache.cyclesSinceSample = 0;
  return resting;
}

// The usual mix, the key known to match: no external input; the DAC path chosen once.
inline __attribute__((always_inline)) void mixVoicesUsual(SidChip& chip, uint32_t resting,
                                                          int32_t* filterInput = nullptr,
                                                          int32_t* directInput = nullptr) {
  if (__builtin_expect(chip.dacNonlinear, 0))
    mixVoicesOn<true, false>(chip, resting, filterInput, directInput);
  else
    mixVoicesOn<false, false>(chip, resting, filterInput, directInput);
}

inline __attribute__((always_inline)) void mixVoices(SidChip& chip) {
  const uint32_t resting = beginMix(chip);
  if (__builtin_expect(boardWord(chip) != chip.cache.mixKey, 0))
    mixVoicesOther(chip, resting);
  else
    mixVoicesUsual(chip, resting);
}

// The usual sample of a chip that plays: awake (a voice not resting), no test signal, the filter on and
// on its linear path. Such a chip cannot fall dormant at this sample.
inline bool playingSample(const SidChip& chip) {
  const uint8_t* board = chip.config.bytes;
  return !chip.cache.dormant && chip.cache.restingVoices != 7 && (board[0] & 0x80) && !(board[1] & 0x80) &&
         !(chip.modelFlags & kSidFlagDistortion);
}

// The chip's mono sample in every case (the filter lanes released).
__attribute__((noinline)) int32_t anySample(SidChip& chip) {
  if (chip.cache.dormant) {
    if (dormantKeyOf(chip) == chip.cache.dormantKey) {
      chip.cache.dormantCyclesAtSample = chip.cache.dormantCycles;
      return chip.sample;
    }
    sidRouse(chip);
  }
  // A voice sampled again with no cycle since the last sample averages nothing, which a held voice's kept
  // level does not show: it is caught up for that.
  mixVoices(chip);
  const uint8_t* board = chip.config.bytes;
  if (board[1] & 0x80) {
    // Test signal: a sawtooth from -32768 upward, wrapping at 2^width. The mask is formed unsigned and
    // the level in 64 bits: widths of 16 bits and more would otherwise overflow before the clamp.
    chip.testCounter += board[3];
    uint32_t mask = uint32_t((uint64_t(1) << (board[2] & 31)) - 1);
    chip.sample = clamp16(int64_t(chip.testCounter & mask) - 32768);
    return chip.sample;
  }
  chip.filterOutput = (board[0] & 0x80) ? sidFilterStepOwnState(chip, chip.filterInput) : chip.filterInput;
  sidVolumeSample(chip);
  if (chipQuiet(chip)) {
    chip.cache.dormant = true;
    chip.cache.dormantCycles = 0;
    chip.cache.dormantCyclesAtSample = 0;
    chip.cache.dormantKey = dormantKeyOf(chip);
  }
  return chip.sample;
}

// The chip's sample inline in the output step: the usual case in line, the others out of line (the filter
// lanes released).
inline __attribute__((always_inline)) int32_t outputSample(SidChip& chip) {
  if (!playingSample(chip)) return anySample(chip);
  mixVoices(chip);
  chip.filterOutput = sidFilterStepPlaying(chip, chip.filterInput);
  return sidVolumeSample(chip);
}

// A chip of a two- or three-chip machine before its filter: the voice mix of a chip that plays (returned),
// or the whole sample of one that does not (into s).
inline __attribute__((always_inline)) SidChip* mixPlaying(SidChip& chip, int64_t& s) {
  if (!playingSample(chip)) {
    // A chip that played in the lanes stops: its state leaves them (the others' may stay).
    if (gSidFilterLanesResident & (1u << chip.index)) sidFilterLanesRelease();
    s = anySample(chip);
    return nullptr;
  }
  mixVoices(chip);
  return &chip;
}

}  // namespace

void sidRefreshMix(SidChip& chip) {
  const uint8_t board = chip.config.bytes[0];
  const uint8_t routing = uint8_t(chip.registers[23]);
  for (int n = 0; n < 4; n++) {
    bool toFilter = false, toDirect = false;
    // Voices switched into the mix (board byte 0 bits 3-5) go to the filter when register 23 routes them
    // there, else to the direct sum, voice 3 only while register 24 bit 7 (voice 3 off) is clear. The
    // same for the external input (board byte 0 bit 6, register 23 bit 3), which voice 3 off leaves alone.
    if (board & (0x08 << n)) {
      toFilter = routing & (1 << n);
      toDirect = !toFilter && (n != 2 || !(chip.registers[24] & 0x80));
    }
    chip.cache.mixToFilter[n] = toFilter ? -1 : 0;
    chip.cache.mixToDirect[n] = toDirect ? -1 : 0;
  }
  // The key: board bytes 0 and 1, or never a match when the external input is in the mix or the chip is
  // off the filter's linear path (filter off, test signal); the mix then takes the other way.
  const uint32_t word = boardWord(chip);
  const bool usual = (word & 0x80C0) == 0x0080;
  chip.cache.mixKey = word | (usual ? 0 : 0x10000u);
}

int32_t sidOutputSample(SidChip& chip) {
  sidFilterLanesRelease();
  return outputSample(chip);
}

namespace {

// The chips that play, stepped one by one (the lanes declined them).
__attribute__((noinline)) void stepChipsAlone(SidChip* const lanes[3]) {
  for (uint32_t n = 0; n < 3; n++) {
    SidChip* const chip = lanes[n];
    if (!chip) continue;
    chip->filterOutput = sidFilterStepPlaying(*chip, chip->filterInput);
    sidVolumeSample(*chip);
  }
}

// The stereo mix of a two- or three-chip machine, the chips that play in vector lanes.
__attribute__((noinline)) void multiChipStep(int64_t& left, int64_t& right) {
  // The chips that play take their voice mix first, then the filter and the master volume step them
  // together in vector lanes; the others take their sample whole.
  int64_t s0 = 0, s1 = 0, s2 = 0;
  SidChip* const lanes[3] = {mixPlaying(gSidChip1, s0), gSid2Enabled ? mixPlaying(gSidChip2, s1) : nullptr,
                             gSid3Enabled ? mixPlaying(gSidChip3, s2) : nullptr};
  const uint32_t mask = uint32_t(lanes[0] != nullptr) | uint32_t(lanes[1] != nullptr) << 1 |
                        uint32_t(lanes[2] != nullptr) << 2;
  if (mask) {
    if (mask & (mask - 1)) {
      if (!sidFilterLanesStep(mask)) stepChipsAlone(lanes);  // declined (the lanes released)
    } else {
      // One chip playing among silent ones steps on its own: the lanes pay off for two or three.
      if (gSidFilterLanesResident) sidFilterLanesRelease();
      stepChipsAlone(lanes);
    }
    if (lanes[0]) s0 = gSidChip1.sample;
    if (lanes[1]) s1 = gSidChip2.sample;
    if (lanes[2]) s2 = gSidChip3.sample;
  }
  if (gSid2Enabled && gSid3Enabled) {
    left = s0 + s2 + (s1 >> 2);
    right = s1 + s2 + (s0 >> 2);
  } else if (gSid2Enabled) {
    left = s0 + (s1 >> 2);
    right = s1 + (s0 >> 2);
  } else {
    left = s0 + (s2 >> 2);
    right = s2 + (s0 >> 2);
  }
}

}  // namespace

namespace {

// The board's output stage. The chips' output is AC-coupled on the C64 board: their DC level (the voices'
// mixer bias, which the master volume scales) never reaches the speaker. Each channel of the stereo mix
// goes through a first-order high-pass at about 16 Hz before its 16-bit conversion: the mix is a sum of the
// chips' samples, so this is the high-pass of each chip's sample. In fixed point (12 fraction bits, a pole
// at 4087/4096: 15.7 Hz at 44784 samples per second):
//   level = (level + (x - last) x 4096) x 4087 / 4096 (rounded),   out = level / 4096 (rounded).
// A volume-register digi is a change of that DC level within a frame, far above 16 Hz: it passes as it was.
// While a present chip plays the board's test signal the channels pass unfiltered (the test signal checks
// the conversion itself); after it, and after a reset, the filter starts settled on the next sample.
struct AcCoupling {
  int32_t last[2];
  int64_t level[2];
  bool settle = true;
};
AcCoupling gAcCoupling;

}  // namespace

void sidOutputStageSettle() { gAcCoupling.settle = true; }

namespace {

constexpr int64_t kAcPole = 4087;  // of 4096

inline bool testSignalPresent() {
  return ((gSidChip1.config.bytes[1] | (gSid2Enabled ? gSidChip2.config.bytes[1] : 0) |
           (gSid3Enabled ? gSidChip3.config.bytes[1] : 0)) & 0x80) != 0;
}

__attribute__((noinline)) void settleAcCoupling(int32_t left, int32_t right) {
  gAcCoupling.settle = false;
  gAcCoupling.last[0] = left;
  gAcCoupling.last[1] = right;
  gAcCoupling.level[0] = gAcCoupling.level[1] = 0;
}

// One channel's step. The mix is a sum of chip samples (each within 2^20) of at most 2.25 chips, so the
// input stays within 2^22, the level within 2^35 and its product with the pole within 2^47.
inline int32_t acCouple(int c, int32_t in) {
  const int64_t level = ((gAcCoupling.level[c] + (int64_t(in - gAcCoupling.last[c]) << 12)) * kAcPole + 2048) >> 12;
  gAcCoupling.last[c] = in;
  gAcCoupling.level[c] = level;
  return int32_t((level + 2048) >> 12);
}

// The stereo sample out, AC-coupled, with the video leak when enabled. kMono: left and right are equal (one
// chip); while the two channels' filters also stand equal (after more chips they may differ for a while),
// one channel's step serves both.
template <bool kMono = false>
inline __attribute__((always_inline)) void putStereo(int64_t mixLeft, int64_t mixRight) {
  int32_t left = int32_t(mixLeft), right = int32_t(mixRight);
  if (__builtin_expect(gAcCoupling.settle, 0)) settleAcCoupling(left, right);
  if (__builtin_expect(!testSignalPresent(), 1)) {
    const bool same =
        kMono && gAcCoupling.level[0] == gAcCoupling.level[1] && gAcCoupling.last[0] == gAcCoupling.last[1];
    left = acCouple(0, left);
    if (same) {
      gAcCoupling.last[1] = gAcCoupling.last[0];
      gAcCoupling.level[1] = gAcCoupling.level[0];
      right = left;
    } else {
      right = acCouple(1, right);
    }
  } else {
    gAcCoupling.settle = true;
  }
  int64_t l = left, r = right;
  const int32_t leak = vicVideoLeakAverage();
  if (gEnableVideoLeak) {
    l += leak;
    r += leak;
  }
  gSidStereoOut[0] = int16_t(clamp16(l));
  gSidStereoOut[1] = int16_t(clamp16(r));
}

// The same for the lanes' mix of three chips (32 bits).
inline __attribute__((always_inline)) void putStereo32(const int32_t mix[2]) { putStereo(mix[0], mix[1]); }

// A chip whose filter state is resident in the lanes plays there again (playingSample: such a chip is not
// dormant, as only a sample taken whole lets a chip fall dormant, and that releases the lanes first) and
// takes the usual mix. Its key matching says the filter is on and there is no test signal (a key not yet
// formed afresh, or the external input, sends it the other way, which takes the same sample). The model's
// distortion path is tested for the three chips together.
inline bool usualInLanes(const SidChip& chip) { return chip.cache.restingVoices != 7 && boardWord(chip) == chip.cache.mixKey; }

// That step: the three chips' voice mixes, then their filters and master volumes in the lanes. (Kept for
// its gain: without it, a three-chip machine playing takes 1.3 % more instructions than with it; the
// reference model comparison runs three chips through it.)
__attribute__((noinline)) void threeChipStep() {
  gSidLaneInputsCurrent = 1;
  // The inputs go straight where the lanes take them.
  mixVoicesUsual(gSidChip1, beginMix(gSidChip1), &gSidLaneInputs[0], &gSidLaneInputs[4]);
  mixVoicesUsual(gSidChip2, beginMix(gSidChip2), &gSidLaneInputs[1], &gSidLaneInputs[5]);
  mixVoicesUsual(gSidChip3, beginMix(gSidChip3), &gSidLaneInputs[2], &gSidLaneInputs[6]);
  int32_t mix[2];
  if (__builtin_expect(sidFilterLanesStepThree(mix), 1)) {
    putStereo32(mix);
    return;
  }
  SidChip* const lanes[3] = {&gSidChip1, &gSidChip2, &gSidChip3};
  stepChipsAlone(lanes);
  putStereo(int64_t(gSidChip1.sample) + gSidChip3.sample + (gSidChip2.sample >> 2),
            int64_t(gSidChip2.sample) + gSidChip3.sample + (gSidChip1.sample >> 2));
}

// The output step of two or three chips in the other cases (or of one after more, while the lanes still
// hold state).
__attribute__((noinline)) void otherOutputStep() {
  gSidLaneInputsCurrent = 0;
  int64_t left, right;
  if (!gSid2Enabled && !gSid3Enabled) {
    // Back to one chip from chips that played in lanes.
    left = right = sidOutputSample(gSidChip1);
  } else {
    multiChipStep(left, right);
  }
  putStereo(left, right);
}

// The output step of two or three chips: the usual step of a three-chip machine when the three chips play
// in the lanes, as at the last step.
__attribute__((noinline)) void multiOutputStep() {
  if (gSidFilterLanesResident == 7 && gSid2Enabled && gSid3Enabled && usualInLanes(gSidChip1) &&
      usualInLanes(gSidChip2) && usualInLanes(gSidChip3) &&
      !((gSidChip1.modelFlags | gSidChip2.modelFlags | gSidChip3.modelFlags) & kSidFlagDistortion))
    return threeChipStep();
  otherOutputStep();
}

}  // namespace

void sidOutputStep() {
  if (gSid2Enabled | gSid3Enabled | gSidFilterLanesResident) return multiOutputStep();
  const int64_t s = outputSample(gSidChip1);
  putStereo<true>(s, s);
}

void sidRebuildCache(SidChip& chip) {
  sidFilterLanesRelease();
  SidCache& c = chip.cache;
  c = SidCache{};
  // Every voice awake, its sums and history complete, no LFSR clock owed, nothing held, nothing known of
  // the envelope's wait: the next batches and samples work the rest out afresh.
  c.cyclesSinceSample = chip.voices[0].sampleCycles;
  c.holdsLeft = 0;
  c.upkeep = true;
  c.restCheck = true;
  for (uint32_t i = 0; i < 3; i++)
    if (chip.voices[i].control & 0x02) c.syncVoices |= uint8_t(1u << i);
  sidRefreshMix(chip);
}

// ---------------------------------------------------------------------------------------------------------
// Resets

void sidReset(SidChip& chip, uint8_t mask) {
  for (uint32_t reg = 0; reg < 32; reg++) chip.registers[reg] = 0;
  chip.registers[25] = 0xFF | kSidReadableBit;
  chip.registers[26] = 0xFF | kSidReadableBit;
  chip.registers[27] = kSidReadableBit;
  chip.registers[28] = kSidReadableBit;
  chip.registers[31] = 188;
  if (mask & 1) chip.registers[25] |= 1u << 28, chip.registers[26] |= 1u << 28;
  if (mask & 2) chip.registers[27] |= 1u << 28;
  if (mask & 4) chip.registers[28] |= 1u << 28;
  chip.cache.holdsLeft = 0;  // the bus value decays with the next batch
  chip.osc3Kept = true;
  chip.cache.upkeep = true;
  chip.busHold = 0;
  SidVoice* v = chip.voices;
  sidVoiceReset(v[0], &v[2], &v[1]);
  sidVoiceReset(v[1], &v[0], &v[2]);
  sidVoiceReset(v[2], &v[1], &v[0]);
  sidForgetVoiceSums(chip);
  // The filter's register-derived values follow the cleared registers.
  chip.filter.cutoff = 0;
  chip.filter.cutoffDacIndex = int32_t(kSid6581Cutoff[0]) * 2;
  sidFilterPlaceCutoff(chip.filter);
  chip.filter.resonanceIndex = 15;
  chip.filter.resonanceGain = chip.filter.resonanceTable[15];
  chip.filter.mode = 0;
  chip.digiGain = 10;
  sidRefreshMix(chip);
  sidApplyModel(chip);
  gAcCoupling.settle = true;
}

void sidHardReset(SidChip& chip) {
  // Leave configuration mode and drop a pending configuration write first: otherwise the write of 0 to
  // register 31 below would land in byte 0 of the board block (model 0, voices and filter off).
  chip.pendingConfig = -1;
  chip.registers[29] &= ~0x80u;
  sidSetConfigMode(chip, false);
  for (uint32_t reg = 0; reg < 32; reg++) sidWriteRegister(chip, reg, 0);
  for (SidVoice& v : chip.voices) v.accumulator = 0x55555500;
  chip.busValue = 0;
  chip.busHold = 0;
  sidClearFilterState(chip);
  gAcCoupling.settle = true;
}

void sidApplyBiasOverride() {
  if (!gDisableSidBiases) return;
  for (uint32_t i = 0; i < 3; i++) sidRouse(sidChip(i));
  for (uint32_t i = 0; i < 3; i++) {
    SidChip& chip = sidChip(i);
    chip.mixerBias = 0;
    chip.waveformBias = 2048;
    for (int n = 0; n < 3; n++)
      if (chip.cache.heldVoices >> n & 1) chip.cache.heldLevel[n] = sidHeldLevel(chip, n);
  }
}

void sidApplyOverrides() {
  sidApplyBiasOverride();
  for (uint32_t i = 0; i < 3; i++) {
    SidChip& chip = sidChip(i);
      if (gIsolateSidMasterVolumeDigi)
      chip.modelFlags |= kSidFlagIsolatedDigi;
    else
      chip.modelFlags &= uint8_t(~kSidFlagIsolatedDigi);
    sidFilterLanesRefresh(chip);  // the lanes' step leaves a chip with the isolated digi to sidVolumeSample
  }
}

void sidColdReset() {
  sidReset(gSidChip1, 0);
  sidReset(gSidChip2, 0);
  sidReset(gSidChip3, 0);
  sidApplyBiasOverride();
}

void sidEmulationStart() {
  for (uint32_t i = 0; i < 3; i++) {
    SidChip& chip = sidChip(i);
    chip.config.bytes[0] = uint8_t((chip.config.bytes[0] & 0xF8) | (gSidModel & 7));
    sidApplyModel(chip);
  }
  if ((gSidChip1.config.bytes[0] & 7) < 4) {
    gSidModel = gPreferred6581SidModel & 7;
    for (uint32_t i = 0; i < 3; i++) {
      SidChip& chip = sidChip(i);
      chip.config.bytes[0] = uint8_t((chip.config.bytes[0] & 0xF8) | (gSidModel & 7));
      sidApplyModel(chip);
    }
  }
  sidApplyOverrides();
  sidOutputStep();
}

// ---------------------------------------------------------------------------------------------------------
// Forbidden ADSR values

void sidForbidAdsrValue(uint8_t* set, uint16_t value) { set[value >> 3] |= uint8_t(1u << (value & 7)); }

void sidLoadForbiddenAdsrList(std::string& text) {
  std::string list = text;
  std::replace(list.begin(), list.end(), ' ', ',');
  std::replace(list.begin(), list.end(), ';', ',');
  std::string normalised;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string piece = list.substr(start, end - start);
    start = end + 1;
    const char* kSpace = " \t\n\r\f\v";
    size_t first = piece.find_first_not_of(kSpace);
    if (first == std::string::npos) continue;
    piece = piece.substr(first, piece.find_last_not_of(kSpace) - first + 1);
    uint16_t value = uint16_t(std::strtoul(piece.c_str(), nullptr, 16));
    if (value == 0) continue;
    sidForbidAdsrValue(gForbiddenAdsrSet, value);
    char entry[8];
    std::snprintf(entry, sizeof(entry), "%04x", value);
    if (!normalised.empty()) normalised += ",";
    normalised += entry;
  }
  text = normalised;
  if (!text.empty()) consoleEcho(&gConsoleLines, "List of forbidden ADSR values: %s\n", text.c_str());
}

// ---------------------------------------------------------------------------------------------------------
// Snapshots

void sidRestoreRegisters(SidChip& chip, const uint8_t registerBytes[32]) {
  sidForgetVoiceSums(chip);
  for (uint32_t reg = 0; reg <= 24; reg++) sidWriteRegister(chip, reg, registerBytes[reg]);
  for (uint32_t reg = 25; reg <= 28; reg++)
    chip.registers[reg] = (chip.registers[reg] & ~0xFFu) | registerBytes[reg];
  chip.osc3Kept = true;
  chip.cache.upkeep = true;
  sidClearFilterState(chip);
  sidApplyFilterPreset(chip);
  while (sidBuildFilterCurve(chip)) {
  }
}
