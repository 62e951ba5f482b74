// The VIC-II video chip (6569 PAL, 6567R8 and 6567R56A NTSC), cycle by cycle.
//
// Three global records, worked on by free functions: gVic (VicState), the chip's whole state as a saved
// state holds it, the sprite and graphics sequencers (gVicSequencers) included; gVicFrameOutput, what the
// pixel output keeps about the frame it draws into (not the chip's: not saved); and gVicCache
// (vic_internal.h), what the chip derives from its state to run fast, which vicRebuildCache forms afresh
// after a reset, a state load and a change of chip.
//
// Every cycle runs, in this order (the emulation loop through vicPhi1Step and vicPhi2Step, which do the
// same with the steps compiled together):
//   vicAdvanceCycle();        // cycle counter + 1 (the caller drops its own cycle budget)
//   vicCycle();               // first half-cycle: raster counter, IRQ, c/g/p/s/refresh accesses, BA
//   vicApplyDelayedWrite();   // the processor's write of the previous cycle reaches the delayed copy
//   ... processor, tape, CIA1, CIA2, IEC devices ...
//   vicCyclePhi2();           // second half-cycle: c-accesses, s-accesses, pipelines
//   vicGraphicsStep();        // gated internally to the visible window and cycles 11 .. last - 2
//   vicSpriteStep(gShowSprites);
//   vicPixelOutput(gShowBorder);
// and, when gVic.frameComplete is set, clears it and ends the frame (finishEmulatedFrame, frame_end.h).
//
// The memory map reaches the chip through vicRegisterAccess ($D000-$D3FF), gColorRam and
// vicLastBusValue (what unmapped reads return). CIA 2 calls vicUpdateBank on every port A change and
// CIA 1 calls vicLightPenInput with port B bit 4 whenever it computes port B.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "foundation/snapshot_kinds.h"
#include "machine/machine_settings.h"

// ---- Video standards ----------------------------------------------------------------------------

struct VideoStandardTiming {
  const char* name;
  uint32_t clockHz;
  uint16_t rasterLines;
  uint16_t cyclesPerLine;
  uint16_t firstVisibleLine;
  uint16_t endVisibleLine;  // below firstVisibleLine on the NTSC chips: the window wraps past line 0
  uint16_t visibleRows;
  uint16_t spriteXOffset;   // sprite 0's fetch window W = 354 + offset (the X counter at its p-access + 2)
};

constexpr int kVideoStandardCount = 3;
extern const VideoStandardTiming kVideoStandardTiming[kVideoStandardCount];

// 0 = 6569R3 (PAL), 1 = 6567R8 (NTSC), 2 = 6567R56A (NTSC). Follows gVicIiModel at the first visible
// line of each frame.
extern uint8_t gVideoStandard;

// The colour-index frame: 416 pixels per line, 288 lines (240 used by the NTSC chips).
constexpr int kVicFrameWidth = 416;
constexpr int kVicFrameHeight = 288;
constexpr int kVicFrameBytes = kVicFrameWidth * kVicFrameHeight;

// ---- Sequencer records (saved with the chip: VicState::sequencers) ------------------------------
//
// Their layout is part of the state file's: every byte is a field or an explicit pad.

struct alignas(64) VicSprite {
  uint8_t number;            //  0 (n, 1 << n and $80 + 16 n: fixed per sprite)
  uint8_t mask;              //  1
  uint8_t colorCode;         //  2 $80 + 16 n
  uint8_t pointer;           //  3
  uint8_t mcBase;            //  4
  uint8_t mc;                //  5
  uint8_t pad6[2];
  uint32_t displayWord;      //  8 the 24 bits handed to the display
  uint32_t fetchWord;        // 12 the 24 bits being fetched
  uint8_t started;           // 16
  uint8_t counter;           // 17 in half pixels
  uint16_t startX;           // 18
  uint8_t startMulticolor;   // 20
  uint8_t tookFetch;         // 21
  uint8_t dmaEnded;          // 22
  uint8_t lastCode;          // 23
  uint8_t lastSet;           // 24
  uint8_t codes[8];          // 25 pixel codes of the cycle (the per-pixel paths)
  uint8_t pad33[7];
  uint64_t colors;           // 40 the cycle's eight pixels as colour indexes (byte p = pixel p)
  uint8_t setMask;           // 48 bit i = pixel i of the cycle
  uint8_t visible;           // 49
  // The multicolour bit in force: it takes $D01C's only at a shift clock of the sprite's data (every pixel,
  // every second one when X-expanded). When it turns on between two bit pairs, the rest of that pair is
  // transparent (pairBlank) until the next pair starts.
  uint8_t multicolor;        // 50
  uint8_t pairBlank;         // 51
  uint8_t pad52[12];
};
static_assert(sizeof(VicSprite) == 64 && offsetof(VicSprite, colors) == 40 && offsetof(VicSprite, pairBlank) == 51,
              "VicSprite layout");

struct VicGraphicsSequencer {
  uint8_t mode;              //  0 ECM << 2 | BMM << 1 | MCM
  uint8_t modeInForce;       //  1
  uint8_t multicolorFlag;    //  2
  uint8_t codes[4];          //  3 for bit pairs 00, 01, 10, 11
  uint8_t matrixByte;        //  7
  uint8_t colorNibble;       //  8
  uint8_t dataByte;          //  9
  uint8_t pairPhase;         // 10
  // The mode << 4 for which a cycle takes the single-colour path (the mode in force, when it is a
  // single-colour one and no bit pair is half done), else $FF.
  uint8_t singleColorKey;    // 11
  // The pixel at which cycle 56 loaded the line's last character (its XSCROLL), set in cycle 57's first half.
  // Eight pixels after that load, in cycle 57, the shifter loads an empty byte there: what the last
  // character still had to show (bit pairs after a switch to multicolour within it) ends at that pixel,
  // whatever XSCROLL says by then.
  uint8_t finalLoadPixel;    // 12
  uint8_t pad13[3];
  uint64_t outColors;        // 16 the cycle's eight graphics pixels as colour indexes (byte p = pixel p)
};
static_assert(sizeof(VicGraphicsSequencer) == 24 && offsetof(VicGraphicsSequencer, outColors) == 16,
              "VicGraphicsSequencer layout");

// What the sequencers carry from cycle to cycle beside the rest of the chip: the sprite records, the
// graphics sequencer and the masks they share. They decide the pixels and collisions to come, so a saved
// state holds them (VicState::sequencers).
struct VicSequencers {
  VicSprite sprites[8];      //   0
  VicGraphicsSequencer graphics;  // 512
  // The colour indexes of this cycle's eight pixels (byte p = pixel p): the graphics, sprites overlaid.
  uint64_t pixels;           // 536
  // Sprites drawing now (their started flags); sprites that set pixels in the last cycle.
  uint8_t spritesStarted;    // 544
  uint8_t spritesWithPixels; // 545
  // Sprites with DMA when cycle 16 began, and sprites whose DMA was off at the checks of cycles 55/56
  // (56/57 on the NTSC chips); the display check of sprite 0's p-access uses both.
  uint8_t dmaInCycle16;      // 546
  uint8_t dmaOffAtCheck;     // 547
  uint8_t pad548[28];
};
static_assert(sizeof(VicSequencers) == 576 && offsetof(VicSequencers, pixels) == 536, "VicSequencers layout");

// What the pixel output keeps about the frame it draws into (not the chip's state: not saved).
struct VicFrameOutput {
  // The pixels drawn but not yet summed into gVideoLeakSum: bytes leakFrom .. frameWriteOffset of
  // gVicOutputFrame. The pixel output only writes the frame; the levels are summed when the average is
  // taken (vicVideoLeakAverage), before the write offset jumps (vicLeakRestart) and, for a pixel that is
  // drawn again, by the difference of its levels. Every frame byte is a colour index below 16.
  uint32_t leakFrom;
  // A transparency view (border or sprites) draws the second frame, gFrameIndexPrevious, on this line: the
  // views are looked at once per line, when its pixels start.
  uint8_t transparentLine;
};
extern VicFrameOutput gVicFrameOutput;

// ---- The chip record (state chunk 7: its layout is a file format) --------------------------------

struct VicState {
  uint8_t frameComplete;          //    0 set when the cycle counter wraps on the last line
  uint8_t pad1[3];
  uint32_t frameWriteOffset;      //    4 next pixel in the colour-index frame
  uint8_t regs[64];               //    8 $D000-$D03F as written
  uint8_t delayedRegs[64];        //   72 processor writes, one cycle late
  uint8_t pendingWrite;           //  136
  uint8_t pendingRegister;        //  137
  uint8_t pendingValue;           //  138
  uint8_t accessData;             //  139 byte of this cycle's register access; 255 after each phi2
  uint8_t pixelCodes[8];          //  140 unused (the pixels of a cycle are colour indexes in gVicSequencers.pixels)
  uint8_t foreground[8];          //  148 foreground flags of the cycle's graphics pixels
  uint16_t rasterLine;            //  156
  uint8_t cycle;                  //  158 1-based
  uint8_t pad159;
  uint16_t rasterCompare;         //  160
  uint8_t bank;                   //  162
  uint8_t pad163;
  uint16_t bankBase;              //  164
  uint16_t matrixBase;            //  166
  uint16_t bitmapBase;            //  168
  uint16_t charBase;              //  170
  uint16_t vc;                    //  172
  uint16_t vcBase;                //  174
  uint8_t rc;                     //  176
  uint8_t vmli;                   //  177
  uint8_t badLinesEnabled;        //  178
  uint8_t badLine;                //  179
  uint8_t idle;                   //  180
  uint8_t refreshCounter;         //  181
  uint8_t inVisibleWindow;        //  182
  uint8_t mainBorder;             //  183
  uint8_t verticalBorder;         //  184
  uint8_t verticalBorderLine;     //  185
  uint8_t spriteDma;              //  186
  uint8_t spriteDisplay;          //  187
  uint8_t yExpandFlipFlops;       //  188
  uint8_t d017Latch;              //  189
  uint8_t ba;                     //  190 1 = high
  uint8_t baCycles;               //  191 cycles since BA fell (0-3)
  uint8_t lastBusValue;           //  192 open-bus value
  uint8_t lastPhi2Data;           //  193
  uint16_t lastPhi2Address;       //  194
  uint16_t xCounter;              //  196
  uint8_t irqOutput;              //  198 1 = inactive
  uint8_t matrixLine[64];         //  199
  uint8_t colorLine[64];          //  263
  uint8_t colorRam[1024];         //  327 low nibble significant
  uint8_t lightPenLatched;        // 1351
  uint32_t frameCounter;          // 1352
  uint8_t previousMainBorder;     // 1356
  uint8_t leftBorderColor;        // 1357
  uint8_t rightBorderColor;       // 1358
  uint8_t lightPenPrevious;       // 1359
  uint8_t pad1360[4];
  uint8_t line0Pending;           // 1364
  uint8_t compareMatched;         // 1365
  uint8_t deferredIrqCycle;       // 1366
  uint8_t graphicsPipe[3];        // 1367 stage 0 is the oldest
  uint8_t matrixPipe[3];          // 1370
  uint8_t colorPipe[3];           // 1373
  uint8_t collisionRead;          // 1376 $1E or $1F read in this cycle, 0 = none
  uint8_t pad1377[31];
  // ---- from state file version 4 on (a version-3 record ends at 1380) ----
  VicSequencers sequencers;       // 1408
};
static_assert(sizeof(VicState) == 1984 && SnapshotState<VicState> && std::has_unique_object_representations_v<VicState>,
              "VicState is state chunk 7, every byte of it a field or an explicit pad");
static_assert(offsetof(VicState, colorRam) == 327 && offsetof(VicState, frameCounter) == 1352 &&
              offsetof(VicState, collisionRead) == 1376 && offsetof(VicState, sequencers) == 1408,
              "VicState layout");
// The record of state files up to version 3: VicState up to its sequencers, which it lacks.
constexpr size_t kVicStateVersion3Size = 1380;
// The length of chunk 7 in a state file of the given version.
constexpr size_t vicStateSize(uint32_t version) { return version >= 4 ? sizeof(VicState) : kVicStateVersion3Size; }

extern VicState gVic;
// The 1 KB colour RAM and the sequencers live inside the chip record (they are saved with it).
inline uint8_t (&gColorRam)[1024] = gVic.colorRam;
inline VicSequencers& gVicSequencers = gVic.sequencers;
inline VicSprite (&gVicSprites)[8] = gVic.sequencers.sprites;
inline VicGraphicsSequencer& gVicGraphics = gVic.sequencers.graphics;

// ---- Display switches (debugger and hotkeys) ---------------------------------------------------

extern uint8_t gShowSprites;                // 0: sprites are not drawn (collisions still happen)
extern uint8_t gShowBorder;                 // 0: the border is not drawn
extern uint8_t gShowSpriteBoxes;            // frame every sprite with DMA
extern uint8_t gShowSpriteIndices;          // draw each sprite's number into its data
extern uint8_t gSpriteSpriteCollisions;     // sprite-sprite detection on
extern uint8_t gSpriteBackgroundCollisions; // sprite-graphics detection on
extern uint8_t gBorderTransparent;          // border rendering mode "Transparent"
extern uint8_t gSpritesTransparent;         // sprite rendering mode "Transparent"

// Video leak: the pixel output sums a luma-derived level per pixel; the SID output mixes the average.
extern int32_t gVideoLeakSum;
extern uint32_t gVideoLeakCount;
extern int32_t gVideoLeakLevel;
int32_t vicVideoLeakAverage();

// ---- Registers and memory ----------------------------------------------------------------------

void vicInit();
void vicReset(VicState* vic);

// rw 1 = read. The register is address & 63; the value goes in and out through data.
void vicRegisterAccess(uint8_t rw, uint16_t address, uint8_t* data);
uint8_t vicPeekRegister(uint8_t reg);
// The delayed register write and the collision-register clear, when there is one (inline: nearly
// every cycle has neither).
void vicApplyDelayedWriteNow();
inline void vicApplyDelayedWrite() {
  if (gVic.pendingWrite | gVic.collisionRead) vicApplyDelayedWriteNow();
}

// CIA 2 port A pin levels: bank = NOT(pins) & 3; recomputes the bank and the base addresses.
void vicUpdateBank(uint8_t ciaPortAPins);

// What an unmapped read sees: the last byte the VIC-II read in its own half-cycle.
inline uint8_t vicLastBusValue() { return gVic.lastBusValue; }

uint8_t vicBusRead(uint16_t address);
uint8_t vicPhi2Read(uint16_t address);
uint8_t vicIdleRead();
uint8_t vicIdlePhi2Read();
void vicAdjustIdleByte(int8_t step);
const char* vicBankAreaName(uint16_t address);

// Steps VIC_II_MODEL 0 -> 1 -> 0 and rebuilds the palette.
void vicToggleModel();
// After gVic was replaced whole (state load): recomputes what the chip derives from it.
void vicAfterStateLoad();
// A saved record (state chunk 7, vicStateSize bytes: a record of version 3 lacks the sequencers): true
// when its size is one of the two and every field the chip uses as an index, count or address (cycle and
// raster line against `standard`, frame write position, video counters, bank and base addresses, pending
// register, flags, the sequencers' fields) is in range (vic_state.cpp). vicStateApply puts a checked
// record in place: gVic (a version-3 record with its sequencers as a reset leaves them, whatever the
// machine's were), what derives from it, the video leak's sums restarted.
bool vicStateCheck(const uint8_t* body, size_t size, uint8_t standard);
void vicStateApply(const uint8_t* body, size_t size);
// The sequencers as a reset leaves them (each sprite knows its number, bit and colour code).
void vicResetSequencers(VicSequencers* sequencers);
// Whoever points gVicOutputFrame elsewhere calls this: the pixel output follows it from the current cycle.
void vicOutputRowUpdate();

// Provided by the cartridge code: the VIC-II's read of the cartridge's ROMH in Ultimax mode (offset
// 0-$1FFF); 255 when no ROM answers.
uint8_t vicCartridgeRomhRead(uint16_t offset);

// ---- Cycle engine ------------------------------------------------------------------------------

// Cycle counter + 1; past the last cycle of a line it becomes 1, and on the last line of the frame the
// frame-complete flag is set. Inline: it runs in every cycle.
inline void vicAdvanceCycle() {
  const VideoStandardTiming& timing = kVideoStandardTiming[gVideoStandard];
  if (++gVic.cycle > timing.cyclesPerLine) {
    gVic.cycle = 1;
    if (gVic.rasterLine == timing.rasterLines - 1) gVic.frameComplete = 1;
  }
}
// How many cycles from the next one on until the frame ends: the frame-complete flag is set in the first
// half of the last one. Never too many (the emulation loop runs that many cycles without looking at the flag);
// in cycle 1 of line 0, which still shows the last line, it says one line and leaves the rest to a second look.
// While the configured chip differs from the running one, which it replaces at a line start (vicWindowUpdate),
// the count goes only to the next line start: the frame may then grow or shrink.
inline uint32_t vicCyclesToFrameEnd() {
  const VideoStandardTiming& timing = kVideoStandardTiming[gVideoStandard];
  const uint8_t configured =
      gVicIiModel >= 0 && gVicIiModel < kVideoStandardCount ? static_cast<uint8_t>(gVicIiModel) : 0;
  const int32_t linesAfter = configured != gVideoStandard
                                 ? 0
                                 : static_cast<int32_t>(timing.rasterLines) - 1 - static_cast<int32_t>(gVic.rasterLine);
  const int32_t cycles = linesAfter * static_cast<int32_t>(timing.cyclesPerLine) +
                         static_cast<int32_t>(timing.cyclesPerLine) - static_cast<int32_t>(gVic.cycle) + 1;
  return cycles > 1 ? static_cast<uint32_t>(cycles) : 1u;
}
void vicCycle();
void vicCyclePhi2();
// The emulation loop's two calls per cycle: vicAdvanceCycle + vicCycle + vicApplyDelayedWrite before the
// processor, and vicCyclePhi2 + vicGraphicsStep + vicSpriteStep + vicPixelOutput after the IEC devices.
void vicPhi1Step();
void vicPhi2Step(uint8_t drawSprites, uint8_t drawBorder);
void vicLightPenInput(uint8_t level);
void vicSpriteFetch(VicSprite* sprite, int phase);

// ---- Sequencers and pixel output ---------------------------------------------------------------

void vicGraphicsStep();
void vicSetupDisplayMode(uint8_t matrixByte, uint8_t colorNibble, uint8_t graphicsByte, uint8_t mayLoad);
void vicSpriteStep(uint8_t drawSprites);
// Returns whether pixels were written.
bool vicPixelOutput(uint8_t drawBorder);
