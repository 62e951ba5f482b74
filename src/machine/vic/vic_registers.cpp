// VIC-II state, register file, bank selection and the chip's own memory reads.
#include <array>
#include <cstring>

#include "machine/machine_settings.h"
#include "machine/vic/palette.h"
#include "machine/cpu/cpu6502.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_internal.h"

// Indexed by gVideoStandard, and selectTiming falls back to entry 0 when the standard is out of
// range. vicReset reads this table's raster line count, and vicImmediateCompare and registerWrite
// read its cycles per line through gVicCache.timing.
const VideoStandardTiming kVideoStandardTiming[kVideoStandardCount] = {
    {"6569R3 (PAL)", 985248, 312, 63, 12, 300, 288, 0},
    {"6567R8 (NTSC)", 1022727, 263, 65, 34, 12, 240, 8},
    {"6567R56A (NTSC)", 1022727, 262, 64, 34, 13, 240, 8},
};

uint8_t gVideoStandard = 0;

VicState gVic;
VicFrameOutput gVicFrameOutput;

// Display and collision switches: the sprite step reads gShowSprites, gSpriteSpriteCollisions and
// gSpriteBackgroundCollisions, and vicOutputLineStart reads the two transparency flags.
uint8_t gShowSprites = 1;
uint8_t gShowBorder = 1;
uint8_t gShowSpriteBoxes = 0;
uint8_t gShowSpriteIndices = 0;
uint8_t gSpriteSpriteCollisions = 1;
uint8_t gSpriteBackgroundCollisions = 1;
uint8_t gBorderTransparent = 0;
uint8_t gSpritesTransparent = 0;

// vicLeakFlush adds the levels of newly written frame bytes to the sum, and vicVideoLeakAverage
// divides the sum by the count into the level and then clears both.
int32_t gVideoLeakSum = 0;
uint32_t gVideoLeakCount = 0;
int32_t gVideoLeakLevel = 0;

// kVicMultiBit is 1 where the index has two or more bits set, e.g. 6 gives 1 and 4 gives 0.
// kVicEightCodes repeats the index in all eight bytes. kVicPixelMask sets byte p to $FF for each
// set bit 7-p, e.g. $81 gives $FF000000000000FF. kVicReverseBits reverses the bit order, e.g. $80
// gives $01.
uint8_t kVicMultiBit[256];
uint64_t kVicEightCodes[256];
uint64_t kVicPixelMask[256];
uint8_t kVicReverseBits[256];
int32_t gVicLeakLevel[16];
uint8_t gVicLeakBytes[16];

// Every slot is cleared first so that a moved sprite leaves its old slot. Each sprite's 9-bit X
// comes from the delayed copies of its X register and its $D010 bit, and the sprite marks the
// eight-position slot x >> 3. For example, X = 300 marks slot 37.
void vicRebuildSpriteSlots() {
  std::memset(gVicCache.spriteSlots, 0, sizeof(gVicCache.spriteSlots));
  for (int n = 0; n < 8; n++) {
    const int x = ((gVic.delayedRegs[0x10] >> n) & 1) << 8 | gVic.delayedRegs[2 * n];
    gVicCache.spriteX[n] = static_cast<uint16_t>(x);
    gVicCache.spriteSlots[x >> 3] |= static_cast<uint8_t>(1 << n);
  }
  vicSpriteWorkUpdate();
}

namespace {

// Luma levels and chroma angle steps of the 16 colours (the palette model works from these).
constexpr uint32_t kLumaLevels[16] = {0, 32, 10, 20, 12, 16, 8, 24, 12, 8, 16, 10, 15, 24, 15, 20};
constexpr uint32_t kChromaSteps[16] = {0, 0, 4, 12, 2, 10, 15, 7, 5, 6, 4, 0, 0, 10, 15, 0};

// Codes 0-15 stand for the colours themselves. Code k << 4 (k = 1..15) takes the low nibble of
// $D01F + k, once from the live registers and once from the delayed ones. So $10 is $D020, and $80
// + 16n is sprite n's $D027 + n. Every code word is rebuilt afterwards.
void refreshCodeColors() {
  for (int c = 0; c < 16; c++) {
    gVicCache.codeColorNow[c] = static_cast<uint8_t>(c);
    gVicCache.codeColorDelayed[c] = static_cast<uint8_t>(c);
  }
  for (int k = 1; k < 16; k++) {
    gVicCache.codeColorNow[k << 4] = gVic.regs[0x1F + k] & 15;
    gVicCache.codeColorDelayed[k << 4] = gVic.delayedRegs[0x1F + k] & 15;
  }
  for (int code = 0; code < 256; code++) vicUpdateCodeWord(static_cast<uint8_t>(code));
}

// For example, $D018 = $14 in bank 0 gives a matrix at $0400 (bits 4-7 x $400), characters at
// $1000 (bits 1-3 x $400) and a bitmap at $0000 (bit 3 x $2000).
void recomputeBases() {
  const uint16_t bank = gVic.bankBase;
  const uint8_t d018 = gVic.regs[0x18];
  gVic.matrixBase = static_cast<uint16_t>(((d018 & 0xF0) << 6) | bank);
  gVic.bitmapBase = static_cast<uint16_t>(((d018 & 8) << 10) | bank);
  gVic.charBase = static_cast<uint16_t>(((d018 & 14) << 10) | bank);
}

}  // namespace

namespace {

// Selecting a timing resets the X step to 8, so the sprite step's check on xStep starts over from
// the tables.
void selectTiming(uint8_t standard) {
  if (standard >= kVideoStandardCount) standard = 0;
  gVideoStandard = standard;
  gVicCache.timing = &kVideoStandardTiming[standard];
  vicSelectCycleTables();
  gVicCache.xStep = 8;
  vicRebuildBaLine();
}

}  // namespace

static void buildStaticTables();
static void rebuildBankPages();

// The leak sum is flushed before the wipe, so pixels already drawn are still counted. Only the
// global chip also resets the leak start and rebuilds the cache; any other VicState only has its
// fields reset.
void vicReset(VicState* vic) {
  if (vic == &gVic) vicLeakFlush();
  std::memset(vic, 0, sizeof(VicState));
  vic->accessData = 255;
  // The chip starts in cycle 1 of the standard's last raster line, in idle state, with the borders
  // closed.
  vic->rasterLine = static_cast<uint16_t>(kVideoStandardTiming[gVideoStandard].rasterLines - 1);
  vic->cycle = 1;
  vic->idle = 1;
  vic->refreshCounter = 255;
  vic->mainBorder = 1;
  vic->verticalBorder = 1;
  vic->verticalBorderLine = 1;
  vic->yExpandFlipFlops = 255;
  vic->ba = 1;
  vic->xCounter = 400;
  vic->irqOutput = 1;
  std::memset(vic->colorRam, 15, sizeof(vic->colorRam));
  vic->previousMainBorder = 1;
  vic->lightPenPrevious = 1;
  vicResetSequencers(&vic->sequencers);
  if (vic == &gVic) {
    // (The transparency views' line flag belongs to the frame being drawn, not to the chip: it stays.)
    gVicFrameOutput.leakFrom = 0;
    vicRebuildCache();
  }
}

// Sprite n gets its number, the mask 1 << n and colour code $80 + 16n. refreshCodeColors maps that
// code to register $D027 + n.
void vicResetSequencers(VicSequencers* sequencers) {
  std::memset(sequencers, 0, sizeof(*sequencers));
  for (int n = 0; n < 8; n++) {
    sequencers->sprites[n].number = static_cast<uint8_t>(n);
    sequencers->sprites[n].mask = static_cast<uint8_t>(1 << n);
    sequencers->sprites[n].colorCode = static_cast<uint8_t>(0x80 + 16 * n);
  }
}

// The tables are built once per run; later calls return at once.
static void buildStaticTables() {
  static bool built = false;
  if (built) return;
  built = true;
  vicBuildCycleTables();
  for (int i = 0; i < 256; i++) {
    kVicMultiBit[i] = (i & (i - 1)) != 0;
    kVicEightCodes[i] = 0x0101010101010101ull * static_cast<uint64_t>(i);
    kVicPixelMask[i] = 0;
    kVicReverseBits[i] = 0;
    for (int p = 0; p < 8; p++)
      if (i & (0x80 >> p)) {
        kVicPixelMask[i] |= 0xFFull << (8 * p);
        kVicReverseBits[i] |= static_cast<uint8_t>(1 << p);
      }
  }
  for (int c = 0; c < 16; c++) {
    gVicLumaLevels[c] = kLumaLevels[c];
    gVicChromaSteps[c] = kChromaSteps[c];
    gVicLeakLevel[c] = static_cast<int32_t>(kLumaLevels[c]);
  }
  // The luma levels are at most 32, so each fits in a byte for the vector shuffle table.
  for (int c = 0; c < 16; c++) gVicLeakBytes[c] = static_cast<uint8_t>(gVicLeakLevel[c]);
}

void vicInit() {
  buildStaticTables();
  vicReset(&gVic);
}

// The cache is rebuilt from a blank VicCache in order: timing and cycle tables, code colours, bus
// flags, bank pages, BA line, graphics path and sprite slots. AEC counts as low only once BA has
// been low for three or more cycles.
void vicRebuildCache() {
  buildStaticTables();
  gVicCache = VicCache{};
  selectTiming(gVideoStandard);
  refreshCodeColors();
  gVicCache.aec = !(gVic.ba == 0 && gVic.baCycles >= 3);
  gVicCache.phi1Work = kPhi1Work;
  vicUpdateBusSettled();
  rebuildBankPages();
  vicRebuildBaLine();
  vicUpdateGraphicsPath();
  vicRebuildSpriteSlots();
}

// The cap keeps a loaded VMLI inside the 40 entries a line can fetch.
void vicAfterStateLoad() {
  // No line has more than 40 g-accesses (VMLI, vicGraphicsAccess).
  if (gVic.vmli > 40) gVic.vmli = 40;
  vicRebuildCache();
  // The leak sum takes up the pixels from the loaded write position on.
  gVicFrameOutput.leakFrom = gVic.frameWriteOffset;
}

// An IRQ is signalled when a latched source in bits 0-3 of $D019 is enabled in $D01A. Bit 7 then
// mirrors it, and irqOutput goes to 0, active low. The CPU is told only when the line actually
// changes.
void vicUpdateInterrupt() {
  const uint8_t before = gVic.irqOutput;
  if (gVic.regs[0x19] & gVic.regs[0x1A] & 15) {
    gVic.regs[0x19] |= 0x80;
    gVic.irqOutput = 0;
  } else {
    gVic.regs[0x19] &= 0x7F;
    gVic.irqOutput = 1;
  }
  if (before != gVic.irqOutput) cpuUpdateIrqInput();
}

// No compare happens in cycle 1 while line0Pending is set, nor in the line's last cycle. On a
// match, bit 0 of $D019 is latched and the IRQ is deferred to the next cycle, wrapping to cycle 1.
// vicUpdateInterrupt is not called here.
void vicImmediateCompare() {
  if (gVic.cycle == 1 ? gVic.line0Pending : gVic.cycle == gVicCache.timing->cyclesPerLine) return;
  if (gVic.rasterLine != gVic.rasterCompare) {
    gVic.compareMatched = 0;
    return;
  }
  gVic.regs[0x19] |= 1;
  gVic.compareMatched = 1;
  gVic.deferredIrqCycle = gVic.cycle >= gVicCache.timing->cyclesPerLine ? 1 : static_cast<uint8_t>(gVic.cycle + 1);
}


// The idle fetch points into bank page 3 at $8FF on a bad line with YSCROLL not 0, at $9FF with
// ECM set, and at $FFF otherwise. textFetch stays 0 outside display state, with ECM or BMM set, or
// with delayed BMM set. Otherwise it is 1 when the character base lies at $3000 in the bank, else
// 2.
void vicUpdateTextFetch() {
  const uint8_t d011 = gVic.regs[0x11];
  gVicCache.idleFetch = gVicCache.bankPages[3] + ((gVic.badLine && (d011 & 7)) ? 0x8FF : ((d011 & 0x40) ? 0x9FF : 0xFFF));
  const bool text = !gVic.idle && !(gVic.regs[0x11] & 0x60) && !(gVic.delayedRegs[0x11] & 0x20);
  gVicCache.textFetch = !text ? 0 : ((gVic.charBase & 0x3000) == 0x3000 ? 1 : 2);
}

// In banks 0 and 2 (bank bit 0 clear), page 1 ($1000-$1FFF of the bank) reads the character ROM.
// The row and text-fetch pointers are refreshed last because they depend on these pages.
static void rebuildBankPages() {
  for (int page = 0; page < 4; page++)
    gVicCache.bankPages[page] = (page == 1 && !(gVic.bank & 1)) ? gCharRom : gRam + gVic.bankBase + page * 0x1000;
  const uint16_t offset = gVic.charBase & 0x3FFF;
  gVicCache.characterSet = gVicCache.bankPages[offset >> 12] + (offset & 0x0FFF);
  vicUpdateCharacterRow();
  vicUpdateTextFetch();
}

// The port pins are inverted: pins 3 select bank 0 at $0000, and pins 0 select bank 3 at $C000.
void vicUpdateBank(uint8_t ciaPortAPins) {
  gVic.bank = static_cast<uint8_t>(~ciaPortAPins & 3);
  gVic.bankBase = static_cast<uint16_t>(gVic.bank << 14);
  recomputeBases();
  rebuildBankPages();
}

// In this mode, the bank's top 4K reads cartridge ROMH with a 13-bit offset.
uint8_t vicBusReadUltimax(uint16_t address) {
  if ((address & 0x3000) == 0x3000) return vicCartridgeRomhRead(address & 0x1FFF);
  return gVicCache.bankPages[(address >> 12) & 3][address & 0x0FFF];
}

// The bits a read returns set whatever was written: the unused bits of $D016, $D018-$D01A and the colour
// registers, and all of the unconnected $D02F-$D03F.
constexpr auto kReadSetBits = [] {
  // For example, a read of $D019 returns bits 4-6 set whatever was written.
  std::array<uint8_t, 64> bits{};
  bits[0x16] = 0xC0;
  bits[0x18] = 0x01;
  bits[0x19] = 0x70;
  bits[0x1A] = 0xF0;
  for (int reg = 0x20; reg <= 0x2E; reg++) bits[reg] = 0xF0;
  for (int reg = 0x2F; reg < 64; reg++) bits[reg] = 0xFF;
  return bits;
}();

static inline uint8_t readRegister(uint8_t reg) {
  // $D011 and $D012 show the raster counter.
  if (static_cast<uint8_t>(reg - 0x11) < 2) {
    if (reg == 0x12) return static_cast<uint8_t>(gVic.rasterLine);
    return static_cast<uint8_t>((gVic.regs[0x11] & 0x7F) | ((gVic.rasterLine >> 1) & 0x80));
  }
  return gVic.regs[reg] | kReadSetBits[reg];
}

uint8_t vicPeekRegister(uint8_t reg) { return readRegister(reg & 63); }

// A processor write: the register (and what follows it at once), then the delayed copy a cycle later.
__attribute__((noinline)) static void registerWrite(uint8_t reg, uint8_t value) {
  gVic.accessData = value;
  switch (reg) {
    case 0x11: {
      const uint8_t oldDelayed = gVic.delayedRegs[0x11];
      gVic.regs[0x11] = value;
      vicUpdateTextFetch();
      // Bit 7 of the value becomes bit 8 of the compare line, and the compare runs at once only if
      // the line actually changes.
      const uint16_t compare = static_cast<uint16_t>((gVic.rasterCompare & 0xFF) | ((value & 0x80) << 1));
      if (compare != gVic.rasterCompare) {
        gVic.rasterCompare = compare;
        vicImmediateCompare();
      }
      if (((value ^ oldDelayed) & 8) && gVic.cycle != gVicCache.timing->cyclesPerLine) {
        // RSEL changed: the raster line is compared with the new top and bottom lines from the next cycle
        // of this line on (the old ones were compared in the cycles before). A write in the line's last
        // cycle comes too late for its line: the next compare is the next line's, in its cycle 1.
        const uint16_t line = gVic.rasterLine;
        const bool rsel = value & 8;
        // With DEN set, reaching the new top line (51 for 25 rows, 55 for 24) opens the vertical
        // border. Reaching the new bottom line (251 or 247) closes it.
        if ((value & 0x10) && line == (rsel ? 51 : 55)) {
          gVic.verticalBorder = 0;
          gVic.verticalBorderLine = 0;
        }
        if (line == (rsel ? 251 : 247)) gVic.verticalBorder = 1;
      }
      vicUpdateGraphicsPath();
      break;
    }
    case 0x12: {
      gVic.regs[0x12] = value;
      const uint16_t compare = static_cast<uint16_t>((gVic.rasterCompare & 0x100) | value);
      if (compare != gVic.rasterCompare) {
        gVic.rasterCompare = compare;
        vicImmediateCompare();
      }
      break;
    }
    case 0x17: {
      // In cycle 55 the flip-flops of sprites whose Y-expand bit goes from 0 to 1 are cleared.
      // This needs the old value, so it must come before the store. Sprites left with the bit
      // clear then have their flip-flop set.
      if (gVic.cycle == 55) gVic.yExpandFlipFlops &= static_cast<uint8_t>(~(value & ~gVic.regs[0x17]));
      gVic.regs[0x17] = value;
      gVic.yExpandFlipFlops |= static_cast<uint8_t>(~value);
      break;
    }
    case 0x18:
      gVic.regs[0x18] = value;
      recomputeBases();
      rebuildBankPages();
      break;
    case 0x19:
      // Writing 1 acknowledges that latch bit. Bit 7 is then recomputed.
      gVic.regs[0x19] &= static_cast<uint8_t>(~value & 15);
      vicUpdateInterrupt();
      break;
    case 0x1A:
      gVic.regs[0x1A] = value;
      vicUpdateInterrupt();
      break;
    // The collision registers ignore writes, but the write is still queued for the delayed copy
    // below.
    case 0x1E:
    case 0x1F:
      break;
    default:
      gVic.regs[reg] = value;
      if (reg == 0x16) vicUpdateGraphicsPath();
      // Colour registers update the live colour of their code at once. The delayed copy follows in
      // vicApplyDelayedWriteNow.
      if (reg >= 0x20 && reg <= 0x2E) {
        gVicCache.codeColorNow[(reg - 0x1F) << 4] = value & 15;
        vicUpdateCodeWord(static_cast<uint8_t>((reg - 0x1F) << 4));
      }
      break;
  }
  // The write is held as one pending register and value. Flagging phi1Work makes
  // vicApplyDelayedWriteNow copy it to delayedRegs.
  gVic.pendingWrite = 1;
  gVicCache.phi1Work = kPhi1Work;
  gVic.pendingRegister = reg;
  gVic.pendingValue = value;
}

// Reads, the common access (raster polls), stay short; writes go to registerWrite.
void vicRegisterAccess(uint8_t rw, uint16_t address, uint8_t* data) {
  // The 64 registers repeat through the whole address range.
  const uint8_t reg = address & 63;
  if (!rw) {
    registerWrite(reg, *data);
    return;
  }
  const uint8_t value = readRegister(reg);
  *data = value;
  gVic.accessData = value;
  // $D01E and $D01F clear after the read (vicApplyDelayedWriteNow).
  if ((reg & 0x3E) == 0x1E) {
    gVic.collisionRead = reg;
    gVicCache.phi1Work = kPhi1Work;
  }
}

void vicApplyDelayedWriteNow() {
  if (gVic.pendingWrite) {
    const uint8_t reg = gVic.pendingRegister;
    gVic.delayedRegs[reg] = gVic.pendingValue;
    if (reg >= 0x20 && reg <= 0x2E) {
      gVicCache.codeColorDelayed[(reg - 0x1F) << 4] = gVic.pendingValue & 15;
      vicUpdateCodeWord(static_cast<uint8_t>((reg - 0x1F) << 4));
    } else if (reg <= 0x10 && !(reg & 1 && reg < 0x10)) {
      vicRebuildSpriteSlots();
    } else if (reg == 0x11) {
      vicUpdateTextFetch();
    }
    gVic.pendingWrite = 0;
  }
  // A collision register that was read is cleared here, after the read has returned its value.
  if (gVic.collisionRead) {
    gVic.regs[gVic.collisionRead] = 0;
    gVic.collisionRead = 0;
  }
}

uint8_t vicBusRead(uint16_t address) { return vicBusReadInline(address); }

uint8_t vicPhi2Read(uint16_t address) { return vicPhi2ReadInline(address); }

uint8_t vicIdleRead() { return vicIdleReadInline(); }

// The idle read uses the bank's last byte, $3FFF.
uint8_t vicIdlePhi2Read() { return vicPhi2Read(gVic.bankBase | 0x3FFF); }

// The bank's $3FFF byte in RAM is changed by the step, wrapping modulo 256.
void vicAdjustIdleByte(int8_t step) {
  const uint16_t address = gVic.bankBase | 0x3FFF;
  gRam[address] = static_cast<uint8_t>(gRam[address] + step);
}

// ROMH is reported only in Ultimax mode for bank page 3. The character ROM is reported for page 1
// in banks 0 and 2, and RAM otherwise.
const char* vicBankAreaName(uint16_t address) {
  if (gUltimaxMode && (address & 0x3000) == 0x3000) return "\x04[cartridge ROM HI]";
  if (!(gVic.bank & 1) && (address & 0x3000) == 0x1000) return "\x04[CHARGEN ROM]";
  return "\x04[RAM]";
}

void vicToggleModel() {
  gVicIiModel = gVicIiModel == 0 ? 1 : 0;
  buildVicPalette();
}

// With no samples counted, the last level is returned. For example, a sum of 1200 over a count of
// 4 gives 300, and then the sum and count restart.
int32_t vicVideoLeakAverage() {
  vicLeakFlush();
  if (gVideoLeakCount == 0) return gVideoLeakLevel;
  gVideoLeakLevel = gVideoLeakSum / static_cast<int32_t>(gVideoLeakCount);
  gVideoLeakSum = 0;
  gVideoLeakCount = 0;
  return gVideoLeakLevel;
}
