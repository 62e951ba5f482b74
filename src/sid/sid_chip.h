// The SID engine: up to three SID chips (6581 / 8580 family, eight models), clocked in batches of owed
// processor cycles, with the board configuration port on registers 29-31.
//
// The engine is written once; the three chips are plain records (gSidChip1..3). Internal operations
// take the chip record, the bus-facing ones the chip index 0..2. Everything runs on the emulation thread,
// except model stepping / filter tuning / hard reset, which the front end calls while the emulation
// thread is parked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/snapshot_kinds.h"

// ---------------------------------------------------------------------------------------------------------
// Voice

struct SidVoice;

// SidEnvelope flags bit 3: the accumulator's top bit rose during the last batch (hard sync pending).
constexpr uint32_t kSidEnvelopeMsbRose = 8;
// SidEnvelope flags bit 2: frozen at zero (only such a voice can begin to rest).
constexpr uint32_t kSidEnvelopeFrozen = 4;

// Envelope generator state (offsets 16-43 of SidVoice).
struct SidEnvelope {
  uint32_t flags;          // bit 0 attack, bit 1 gate, bit 2 frozen at zero, bit 3 accumulator bit 31 rose
  uint16_t rateCounter;    // counts 1..period; after 0x7FFF comes 1
  uint16_t currentPeriod;  // the rate period in force
  uint8_t expCounter;
  uint8_t expPeriod;
  uint8_t envelope;        // 0..255 (ENV3 of voice 3)
  uint8_t padding0;
  uint16_t attackPeriod;
  uint16_t decayPeriod;
  uint8_t sustainLevel;    // nibble x 17
  uint8_t padding1;
  uint16_t releasePeriod;
  uint32_t pipeline;       // pending envelope events, one bit per future cycle
  uint32_t pendingCycles;  // cycles the envelope still has to run
};

// One voice. Bytes 16..1127 are stored verbatim in state snapshots, so the layout is fixed.
struct SidVoice {
  SidVoice* source;       // drives this voice's ring modulation and hard sync (not saved)
  SidVoice* destination;  // the voice this one hard-syncs (not saved)
  SidEnvelope env;
  uint32_t accumulator;   // 24-bit phase in bits 8-31
  uint32_t lfsr;          // noise shift register, 23 significant bits
  int32_t testCountdown;  // cycles to the next LFSR fill step while the test bit is held
  uint32_t fillBit;       // LFSR bit set at the next fill step
  uint32_t frequency;     // register value << 8
  uint32_t pulseCompare;  // 12-bit pulse width << 20
  uint8_t control;
  uint8_t padding2[3];
  uint32_t output;        // last 12-bit waveform output
  uint32_t noiseOutput;   // 12-bit noise value from the LFSR taps
  uint32_t outputMask;    // ANDed into every waveform output
  int32_t noiseCountdown; // cycles to the next LFSR clock, -1 never
  uint32_t runningSum;    // sum of the last 22 outputs
  uint8_t historyIndex;
  uint8_t padding3[3];
  uint32_t history[256];
  uint32_t sampleSum;     // sum of the running sum over the cycles since the last sample
  uint32_t sampleCycles;  // cycles since the last sample
};

constexpr size_t kSidVoiceSize = 1128;
constexpr size_t kSidVoiceSavedOffset = 16;
constexpr size_t kSidVoiceSavedSize = kSidVoiceSize - kSidVoiceSavedOffset;  // 1112
constexpr size_t kSidVoiceOldLayoutSize = 1120;
static_assert(sizeof(SidVoice) == kSidVoiceSize, "SidVoice layout is stored in snapshots");

// ---------------------------------------------------------------------------------------------------------
// Filter

struct SidFilter {
  // Parameters.
  float cutoffMin, cutoffMax, steepness, centre;
  uint32_t distortion;  // 0..255
  float resonanceMin, resonanceMax;
  int32_t curveOffset;
  // Incremental rebuild positions.
  uint16_t curveBuildIndex;
  uint16_t resonanceBuildIndex;
  // From the registers.
  uint32_t cutoff;          // 11 bits
  int32_t cutoffDacIndex;   // 6581 cutoff table entry x 2
  uint32_t cutoffCurveIndex;  // the linear path's curve entry: curveOffset + cutoff x 2 within 0..4095
  uint32_t resonanceIndex;  // register 23 | 15
  int32_t resonanceGain;
  uint32_t mode;            // register 24 bits 4-6
  // State.
  int32_t lp, bp, hp;
  // The last step's sums of the four iterations' values (a quarter of each is the visualizer's LP, BP and
  // HP: sidFilterBands).
  int64_t sumLp, sumBp, sumHp;
  // Set when the last step ran in vector lanes: its sums are then kept by the lanes (sid_filter.cpp).
  bool sumsInLanes;
  uint16_t cutoffCurve[4096];
  uint16_t resonanceTable[256];
};

// ---------------------------------------------------------------------------------------------------------
// Board configuration block (registers 29-31)

struct SidBoardConfig {
  uint8_t bytes[256];
};

// ---------------------------------------------------------------------------------------------------------
// Chip

// Model flags.
constexpr uint8_t kSidFlagSelectable = 0x01;     // custom model may be chosen by model stepping
constexpr uint8_t kSidFlag8580 = 0x02;           // 8580 combined waveforms, linear DACs
constexpr uint8_t kSidFlagDistortion = 0x04;     // 6581 filter path with distortion
constexpr uint8_t kSidFlagIsolatedDigi = 0x08;   // isolated master-volume digi

constexpr uint32_t kSidReadableBit = 0x80000000u;
// A chip's sample (SidChip::sample) is held within -2^20 .. 2^20 - 1: it carries the chip's DC level, which
// the board's output stage removes before the 16-bit conversion (sidOutputStep).
constexpr int32_t kSidSampleLow = -(1 << 20);
constexpr int32_t kSidSampleHigh = (1 << 20) - 1;

// What the engine derives from a chip's state to run it fast: the voices' output runs and sums, rests and
// holds, the dormant chip, the floating waveform lines' fade, the envelope's wait, the
// mix's routing masks. Never saved in a snapshot: sidRebuildCache forms it afresh from the state (after a
// reset, a state load and a model change), which gives the same output from then on.
struct SidCache : DerivedCache {
  // Per voice, derived from its output history and rebuilt when unknown; not kept in snapshots
  // (sid_voice.cpp explains them). steadyCycles: trailing outputs equal to the voice's output (a lower
  // bound, saturating at 256); from 22 on the running sum stands still. historyPending: how many of those
  // the history ring still lacks. boxWeight: the last 22 outputs weighted 22 (oldest) down to 1.
  uint32_t steadyCycles[3];
  uint32_t historyPending[3];
  uint32_t boxWeight[3];
  bool boxWeightValid[3];
  // Resting voices (sid_voice.cpp): silent voices left behind until something can observe them.
  uint8_t restingVoices;       // bit per voice
  uint8_t restingSampled;      // bit per resting voice: a sample was taken since it began to rest
  uint32_t restClock;          // counts every cycle the chip is given (wrapping)
  uint32_t restSince[3];       // restClock when a resting voice began to fall behind
  uint32_t cyclesSinceSample;  // cycles since the last voice mix (where the sample sums restart)
  // A dormant chip (sid_chip.cpp): every voice resting and the sample standing still. It is not clocked,
  // only its cycles are counted, until something touches it.
  bool dormant;
  uint32_t dormantCycles;
  uint32_t dormantCyclesAtSample;  // dormantCycles when the last sample was taken
  uint64_t dormantKey;             // the sample's inputs outside the registers (board, model, bias)
  // Per voice: how many pending envelope cycles can wait before the envelope must run (sid_voice.cpp);
  // 0 when not known. Derived from the envelope state, not kept in snapshots.
  uint32_t envelopeWait[3];
  // Held voices (sid_voice.cpp): resting voices whose output and envelope stand still, so that they add a
  // standing level to the mix. Bit per voice, a subset of restingVoices; not kept in snapshots.
  uint8_t heldVoices;
  uint8_t holdCandidates;   // bit per voice whose last batch kept its output standing
  // Set while a batch has upkeep to do besides the voices (sid_voice.cpp): a board write or filter curve
  // rebuild under way, or register 27 kept as restored. Whoever starts such work sets it.
  bool upkeep;
  // Set where a voice may have become able to rest or must be caught up from its rest (sid_voice.cpp: an
  // envelope run that left it frozen at zero, a voice register write, a rest at its limit).
  bool restCheck;
  // Bit per voice whose control has the sync bit. While none has, the batches leave the voices' top-bit
  // flags (kSidEnvelopeMsbRose) alone: they are cleared where a voice takes the sync bit and where the
  // records are brought up to date (sidSyncVoices). Follows the control registers, not kept in snapshots.
  // (holdCandidates, upkeep, restCheck and syncVoices follow one another: the batch tests all four at once.)
  uint8_t syncVoices;
  uint32_t holdCycles[3];   // how long each hold may last (against the cycles the voice is behind)
  uint32_t holdsLeft;       // cycles before any hold ends, the bus value decays or a rest reaches its
                            // limit (a lower bound: sid_voice.cpp's runDueTimers then looks at them)
  int32_t heldEnvelope[3];  // the held level's envelope and waveform values, after their DACs
  int32_t heldWave[3];
  // The level a held voice adds to the mix besides the mixer bias, heldEnvelope x 4 x (heldWave - the
  // waveform bias): set where the hold starts (sid_voice.cpp) and where the waveform bias changes under a
  // hold (sidApplyBiasOverride; a model change wakes the voices first); zero for a voice not held (set so
  // where a hold ends and where the voices' sums are forgotten), so that the mix adds it to any resting voice.
  int32_t heldLevel[3];
  uint32_t busHoldClock;  // restClock when busHold was set
  // Where the voice mix sends each voice's level and (entry 3) the external input: all ones into the filter
  // sum or the direct sum, else zero (a chip all zero sends nothing, as its board byte 0 says). From board
  // byte 0 bits 3-6, register 23 bits 0-3 and register 24 bit 7: sidRefreshMix where the registers are
  // written; the board block may be changed directly (the front end does), so the mix compares board bytes
  // 0 and 1 with the ones the masks were formed from (mixKey, with bit 16 set besides when the external
  // input is in the mix or the filter is off or the test signal on: the usual mix leaves those out). Not
  // kept in snapshots.
  int32_t mixToFilter[4];
  int32_t mixToDirect[4];
  uint32_t mixKey;
};

struct SidChip {
  uint32_t registers[32];  // bits 0-7 the byte, bit 31 readable
  uint8_t busValue;
  uint32_t busHold;        // cycles the bus value stays, counted from restClock == busHoldClock (sidBusHoldLeft)
  bool configMode;
  int32_t pendingConfig;   // -1 none, -2 enter configuration mode, -3 leave it, else a block index
  uint8_t unlockWindow;
  uint8_t modelFlags;
  int32_t mixerBias;
  int32_t waveformBias;
  bool dacNonlinear;
  uint32_t pulseCompareMask;
  const uint8_t* combinedTables[4];  // saw+tri, pulse+tri, pulse+saw, pulse+saw+tri
  int32_t masterGain;
  uint8_t digiGain;
  SidVoice voices[3];
  SidFilter filter;
  int32_t voiceLevel[3];
  // The voice mix's sums (the three-chip step in the lanes keeps them in gSidLaneInputs instead, and puts
  // them here only where a step reads them from the chips).
  int32_t filterInput, directInput;
  int32_t filterOutput;
  int32_t digiLevel;
  int32_t sample;
  uint32_t testCounter;
  int32_t externalInput;
  SidBoardConfig config;
  uint8_t index;  // 0..2, fixed
  SidCache cache;  // derived from the rest: never saved, rebuilt by sidRebuildCache
  // Cycles each voice has spent with no waveform selected while its held output still had bits set. The
  // waveform DAC inputs then float and leak away bit by bit (see sid_voice.cpp); part of the chip's
  // state (not in the saved voice records: a restored voice starts its fade afresh).
  uint32_t floatingCycles[3];
  // Register 27 holds voice 3's output as it stands (refreshed where it is read: sidRefreshOsc3), except
  // after a reset or a restore before the next batch, when it keeps the value given to it.
  bool osc3Kept;
};

extern SidChip gSidChip1;
extern SidChip gSidChip2;
extern SidChip gSidChip3;
// The three chips by index.
SidChip& sidChip(uint32_t index);

// Engine-wide values.
// Processor cycles not yet given to the chips; inside a quiet stretch of the emulation loop the stretch's
// cycles gone come on top (loop_clock.h): read it only through sidCatchUp.
extern uint32_t gSidCyclesOwed;
extern uint8_t gSid2Enabled;        // second chip present
extern uint8_t gSid3Enabled;        // third chip present
extern int16_t gSidStereoOut[2];    // left, right of the last output step
extern uint8_t* gForbiddenAdsrSet;  // 8192-byte bitmap of forbidden attack/decay << 8 | sustain/release

// The eight model names ("Tulvan (6581R2)" ...), short names ("TulvanR2" ...) and external-input names.
extern const char* const kSidModelNames[8];
extern const char* const kSidModelShortNames[8];
extern const char* const kSidModelExternalNames[8];

// ---------------------------------------------------------------------------------------------------------
// Chip engine

// The bus entry from the memory map: catches the chips up (sidCatchUp), then reads into *data or writes
// *data.
// A chip index above 2 does nothing.
void sidAccessRegister(bool isRead, uint16_t address, uint8_t* data, uint32_t chip);
// The register byte; with peek the slot byte as it stands (no bus latch).
uint8_t sidReadRegister(SidChip& chip, uint32_t reg, bool peek);
// The chip's reaction to a write, then the common tail (bus value, hold, unlock window).
void sidWriteRegister(SidChip& chip, uint32_t reg, uint8_t value);
// Brings every present chip up to the current cycle (gSidCyclesOwed).
void sidCatchUp();
// Advances one chip by the given cycles; true when the bus value has decayed.
bool sidClock(SidChip& chip, uint32_t cycles);
// The cycles the bus value still stays (0: it has decayed).
inline uint32_t sidBusHoldLeft(const SidChip& chip) {
  const uint32_t gone = chip.cache.restClock - chip.cache.busHoldClock;
  return chip.busHold > gone ? chip.busHold - gone : 0;
}
// The longest batch that leaves the bus value standing (it decays in a batch at least as long as the hold
// left), for SidChip::holdsLeft.
inline uint32_t sidBusDecayLeft(const SidChip& chip) {
  const uint32_t left = sidBusHoldLeft(chip);
  return left > 0 ? left - 1 : 0;
}
// One batch of the given chips, none of them dormant, in one pass (sid_voice.cpp).
void sidClockChips(SidChip* const* chips, uint32_t count, uint32_t cycles);
// Brings a dormant chip back to the current cycle (before anything reads or changes it).
void sidRouse(SidChip& chip);
// The chip's voice mix and its mono sample.
int32_t sidOutputSample(SidChip& chip);
// Brings SidChip::mixToFilter, mixToDirect and mixKey up to date with board bytes 0 and 1 and registers 23
// and 24.
void sidRefreshMix(SidChip& chip);
// The stereo sample of the present chips into gSidStereoOut.
void sidOutputStep();
// The board's output stage starts settled on the next sample (as after a reset): a loaded state's sound
// does not depend on the machine it replaced.
void sidOutputStageSettle();
// Power-on state (mask: bits copied into bit 28 of slots 25/26, 27, 28; callers pass 0).
void sidReset(SidChip& chip, uint8_t mask);
// The reset the RESET line gives.
void sidHardReset(SidChip& chip);
// Cold reset of all three chips, then the DISABLE_SID_BIASES override.
void sidColdReset();
// Emulation start: SID_MODEL into the three blocks (PREFERRED_6581_SID_MODEL for a 6581), the bias and
// isolated-digi overrides, one output sample.
void sidEmulationStart();
// Re-imposes DISABLE_SID_BIASES and ISOLATE_SID_MASTER_VOLUME_DIGI on all three chips.
void sidApplyOverrides();
// Mixer bias 0 / waveform bias 2048 on all three chips when DISABLE_SID_BIASES is on.
void sidApplyBiasOverride();

// Forbidden-ADSR set.
void sidForbidAdsrValue(uint8_t* set, uint16_t value);
// Parses a LIST_OF_FORBIDDEN_ADSR_VALUES text into gForbiddenAdsrSet and rewrites the text as the
// normalised comma-separated list; prints "List of forbidden ADSR values: ..." when not empty.
void sidLoadForbiddenAdsrList(std::string& text);

// Snapshot support: the register bytes and the saved part of each voice.
void sidCopyVoiceState(SidVoice& voice, const uint8_t* image);  // 1128-byte image, links kept
void sidConvertVoiceState(SidVoice& voice, const uint8_t* image);  // older 1120-byte layout
// Whether a voice's saved fields hold values its steps can leave (the state check, on a scratch voice).
bool sidVoiceStateValid(const SidVoice& voice);
// After loading registers and voices: replays registers 0-24, sets slots 25-28, clears the filter state,
// applies the filter preset and completes the filter curve.
void sidRestoreRegisters(SidChip& chip, const uint8_t registerBytes[32]);
// The chip in a saved state (sid_state.cpp): its size by the state's version (0 counts as 2), the body
// of the current layout (the records brought up to date first), the check (size, index 0-2, a SID #2 or
// #3 base on a 32-byte boundary in $D400-$D7E0 or $DE00-$DFE0; the index and base handed back) and the
// apply of a checked body (voices, then the registers replayed; an older layout's missing registers keep
// their values).
size_t sidStateSize(uint32_t version);
void sidStateWrite(SidChip& chip, uint16_t base, std::vector<uint8_t>* body);
bool sidStateCheck(const uint8_t* body, size_t size, uint32_t version, uint8_t* index, uint16_t* base);
void sidStateApply(SidChip& chip, const uint8_t* body, uint32_t version);

// ---------------------------------------------------------------------------------------------------------
// Voice

void sidVoiceReset(SidVoice& voice, SidVoice* source, SidVoice* destination);
// Brings the voice records fully up to date (resting voices caught up, history entries held back while an
// output stood still written): call after sidCatchUp before reading SidVoice records directly, as
// snapshots do.
void sidSyncVoices(SidChip& chip);
// Catches up the resting voices among the mask's bits (1, 2, 4 for voices 1, 2, 3).
void sidWakeVoices(SidChip& chip, uint32_t mask);
// Lets the voices that have fallen silent rest and holds those that stand still (end of a batch).
void sidRestVoices(SidChip& chip);
// Before a batch of the given cycles (called when it is longer than holdsLeft): catches up the held voices
// whose output changes within it, marks those whose envelope may step in it, lets the bus value decay
// where its hold runs out within it.
void sidEndDueHolds(SidChip& chip, uint32_t cycles);
// Register 27 from voice 3's output (unless kept as restored), before it is read.
void sidRefreshOsc3(SidChip& chip);
// Forms the chip's cache afresh from its state (the records complete: after a reset, a state put in place or
// sidSyncVoices); the chip runs on from there exactly as it would have with the cache it had.
void sidRebuildCache(SidChip& chip);
// Drops the chip's derived per-voice values after the voice records were replaced or reset.
void sidForgetVoiceSums(SidChip& chip);
void sidVoiceWriteRegister(SidChip& chip, SidVoice& voice, uint32_t voiceReg, uint8_t value);
void sidOscillatorClock(SidChip& chip, SidVoice& voice, uint32_t cycles);
void sidWaveformOutput(SidChip& chip, SidVoice& voice, uint32_t frequency, uint32_t cycles);
void sidHardSync(SidChip& chip, SidVoice& voice);
void sidEnvelopeClock(SidChip& chip, SidVoice& voice);
// Runs the envelope cycles a sustained note left pending (before its envelope can change).
void sidSettleEnvelope(SidChip& chip, SidVoice& voice);
int32_t sidVoiceOutput(SidChip& chip, SidVoice& voice);
// (The same for a voice known not to rest, sidAwakeVoiceOutput, is inline in sid_mix.h.)
void sidUse6581Tables(SidChip& chip);
void sidUse8580Tables(SidChip& chip);

// ---------------------------------------------------------------------------------------------------------
// Filter and model presets

void sidApplyModel(SidChip& chip);
void sidStepModel(SidChip& chip, bool backwards);
void sidSelectWaveTables(SidChip& chip);
void sidApplyFilterPreset(SidChip& chip);
int32_t sidSetFilterParams(SidChip& chip, float cutoffMin, float cutoffMax, float steepness, float centre,
                           uint32_t distortion, float resonanceMin, float resonanceMax);
bool sidBuildFilterCurve(SidChip& chip);
// The filter step on the chip's own state (releasing the lanes first).
int32_t sidFilterStep(SidChip& chip, int32_t input);
// The last step's low-pass, band-pass and high-pass values (the quarters of its sums, within 32 bits).
void sidFilterBands(const SidChip& chip, int32_t bands[3]);
// While chips play together, their filter state lives in vector lanes and their lp, bp and hp fall behind
// (sid_filter.cpp): this brings them up to date and leaves them the chips' own. Call before reading or
// writing them from outside the engine; the engine's own readers and writers do.
void sidFilterLanesRelease();
void sidClearFilterState(SidChip& chip);
void sidResetFilter(SidChip& chip);
int32_t sidFilterCutoffToScale(SidChip& chip, uint8_t value, uint8_t scale);
// Stores a model into SID_MODEL (and PREFERRED_6581_SID_MODEL for 0..3).
void sidSetConfiguredModel(int model);

// ---------------------------------------------------------------------------------------------------------
// Board configuration port

void sidSetConfigMode(SidChip& chip, bool on);
int32_t sidProcessExtendedWrite(SidChip& chip);
void sidHandleBoardCommand(uint32_t chip, int32_t code);
// A text of exactly 512 hex digits into the chip's block; any other length leaves it unchanged.
void sidParseBoardConfig(uint32_t chip, const char* text);
// The block as 512 lower-case hex digits.
std::string sidFormatBoardConfig(uint32_t chip);
// The default block (8580R5, all voices, filter on, the three custom groups).
void sidDefaultBoardConfig(SidBoardConfig& config);
