// The cycle engine pinned cycle by cycle: scripted register writes at chosen (line, cycle) points move bad
// lines in and out mid-line, switch sprite DMA at the line ends, clear Y expansion around cycles 14-16 and
// change modes, banks and the raster compare. Everything the engine decides in a cycle (BA/RDY, AEC, the
// bad-line state, display/idle, the counters, sprite DMA, the bus bytes, the pipelines) is folded into one
// checksum per chip, and the frames into another. The checksums were recorded from the engine as it was
// verified against the test programs; a deliberate timing change must record them again and say why.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "machine/memory/memory_map.h"
#include "machine/vic/vic_harness.h"

namespace {

// A write of the processor in the given cycle (reg $FF: CIA 2 selects the bank given as value).
struct Event {
  uint16_t line;
  uint8_t cycle;
  uint8_t reg;
  uint8_t value;
};

// Bad lines created and cancelled mid-line, DEN in line 48, modes, the raster compare and the bank.
const Event kBadLineEvents[] = {
    {48, 30, 0x11, 0x0B},  {48, 50, 0x11, 0x1B},  {100, 20, 0x11, 0x1C}, {100, 58, 0x11, 0x1B},
    {107, 30, 0x11, 0x1C}, {107, 62, 0x11, 0x1B}, {116, 54, 0x11, 0x1C}, {117, 3, 0x11, 0x1B},
    {124, 14, 0x11, 0x1C}, {124, 40, 0x11, 0x1B}, {125, 1, 0x11, 0x1D},  {126, 2, 0x11, 0x1E},
    {127, 11, 0x11, 0x1B}, {130, 57, 0x11, 0x12}, {131, 5, 0x11, 0x1B},  {133, 12, 0x11, 0x1D},
    {133, 13, 0x11, 0x1B}, {140, 30, 0x11, 0x5B}, {141, 30, 0x11, 0x3B}, {142, 30, 0x11, 0x7B},
    {143, 30, 0x11, 0x1B}, {150, 20, 0x1A, 0x01}, {150, 30, 0x12, 150},  {150, 40, 0x19, 0x0F},
    {155, 63, 0x12, 156},  {160, 20, 0xFF, 1},    {161, 20, 0xFF, 3},    {170, 25, 0x18, 0x16},
    {171, 25, 0x18, 0x14}, {175, 55, 0x11, 0x1F}, {176, 10, 0x11, 0x1B}, {200, 1, 0x11, 0x18},
    {201, 64, 0x11, 0x1B}, {247, 40, 0x11, 0x17}, {250, 10, 0x11, 0x1B}, {0, 1, 0x12, 0},
    {0, 5, 0x19, 0x0F},    {1, 1, 0x1A, 0x00},
};

// Sprite DMA switched at the line ends and Y expansion changed around the cycles that use it.
const Event kSpriteEvents[] = {
    {100, 54, 0x15, 0x7F}, {100, 56, 0x15, 0xFF}, {110, 55, 0x15, 0xFE}, {111, 58, 0x15, 0xFF},
    {160, 55, 0x01, 160},  {170, 56, 0x03, 170},  {180, 57, 0x05, 181},  {185, 54, 0x07, 185},
    {190, 15, 0x17, 0x00}, {191, 14, 0x17, 0x55}, {195, 16, 0x17, 0x00}, {196, 40, 0x17, 0x55},
    {200, 55, 0x17, 0xFF}, {201, 30, 0x17, 0x55}, {210, 16, 0x15, 0x00}, {212, 10, 0x15, 0xFF},
    {220, 59, 0x0B, 221},  {230, 62, 0x0D, 230},  {240, 1, 0x0F, 240},   {240, 20, 0x11, 0x17},
    {245, 5, 0x11, 0x1B},  {250, 58, 0x15, 0xF0}, {251, 2, 0x15, 0xFF},
};

struct Checksums {
  uint64_t engine;
  uint64_t frame;
};

struct Fnv {
  uint64_t h = 1469598103934665603ull;
  void add(uint64_t value, int bytes) {
    for (int i = 0; i < bytes; i++) {
      h ^= (value >> (8 * i)) & 0xFF;
      h *= 1099511628211ull;
    }
  }
};

Checksums runScript(int standard, bool sprites, const Event* events, size_t count) {
  VicHarness vic(standard);
  vic.write(0x11, 0x1B);
  vic.write(0x16, 0x08);
  vic.write(0x18, 0x14);
  vic.write(0x20, 14);
  vic.write(0x21, 6);
  for (int i = 0; i < 1000; i++) gRam[0x400 + i] = static_cast<uint8_t>(i * 13 + 5);
  for (int i = 0; i < 1024; i++) gColorRam[i] = static_cast<uint8_t>(i % 15 + 1);
  for (int i = 0; i < 0x4000; i += 7) gRam[i + 0x1000] = static_cast<uint8_t>(i >> 3);
  if (sprites) {
    const uint8_t y[8] = {60, 75, 96, 5, 250, 130, 200, 98};
    for (int n = 0; n < 8; n++) {
      gRam[0x7F8 + n] = static_cast<uint8_t>(13 + (n & 1));
      vic.write(static_cast<uint8_t>(2 * n), static_cast<uint8_t>(20 + 41 * n));
      vic.write(static_cast<uint8_t>(2 * n + 1), y[n]);
      vic.write(static_cast<uint8_t>(0x27 + n), static_cast<uint8_t>(n + 1));
    }
    vic.write(0x10, 0xC0);
    for (int i = 0; i < 128; i++) gRam[13 * 64 + i] = static_cast<uint8_t>(0xA5 ^ (i * 3));
    vic.write(0x15, 0xFF);
    vic.write(0x1C, 0x0F);
    vic.write(0x1D, 0x33);
    vic.write(0x17, 0x55);
  }
  vic.runFrames(1);

  Fnv engine;
  const uint64_t end = vic.frames + 3;
  while (vic.frames < end) {
    vic.firstHalf();
    for (size_t i = 0; i < count; i++) {
      const Event& e = events[i];
      if (e.line != gVic.rasterLine || e.cycle != gVic.cycle) continue;
      if (e.reg == 0xFF) vicUpdateBank(static_cast<uint8_t>(~e.value & 3));
      else vic.write(e.reg, e.value);
    }
    const VicState& v = gVic;
    engine.add(v.cycle | v.rasterLine << 8 | uint64_t{gC64Cpu.rdy} << 24 | uint64_t{gC64Cpu.aec} << 32, 5);
    engine.add(v.badLine | v.idle << 8 | v.rc << 16 | uint64_t{v.vmli} << 24 | uint64_t{v.vc} << 32 |
                   uint64_t{v.vcBase} << 48, 8);
    engine.add(v.spriteDma | v.spriteDisplay << 8 | v.yExpandFlipFlops << 16 | uint64_t{v.lastBusValue} << 24 |
                   uint64_t{v.irqOutput} << 32 | uint64_t{v.regs[0x19]} << 40 | uint64_t{v.refreshCounter} << 48 |
                   uint64_t{v.badLinesEnabled} << 56, 8);
    engine.add(v.ba | v.baCycles << 8 | v.mainBorder << 16 | uint64_t{v.verticalBorder} << 24 |
                   uint64_t{v.verticalBorderLine} << 32 | uint64_t{v.compareMatched} << 40, 6);
    vic.secondHalf();
    for (int i = 0; i < 3; i++)
      engine.add(v.graphicsPipe[i] | v.matrixPipe[i] << 8 | v.colorPipe[i] << 16, 3);
    engine.add(v.lastPhi2Data | v.lastPhi2Address << 8, 3);
    for (const VicSprite& s : gVicSprites)
      engine.add(s.pointer | s.mc << 8 | s.mcBase << 16 | uint64_t{s.displayWord} << 24, 7);
  }
  Fnv frame;
  for (uint8_t pixel : vic.frame) frame.add(pixel, 1);
  return {engine.h, frame.h};
}

TEST(VicEngine, ScriptedBadLinesAndSpriteDmaMatchTheRecordedCycles) {
  struct Row {
    int standard;
    bool sprites;
    Checksums expected;
  };
  const Row rows[] = {
      {0, false, {0xa9868e7f2251d629ull, 0x23930281682a8a03ull}},
      {1, false, {0x4aaacef9fc5030cbull, 0x14f6530926f19593ull}},
      {2, false, {0xc17ebfecdb58fd6bull, 0x51597f38ab75d593ull}},
      {0, true, {0xbbeaf0174099a942ull, 0x0c1ffd44916a9801ull}},
      {1, true, {0x6917878ceb6f03dcull, 0x176f979cd3ec8dd1ull}},
      {2, true, {0x6938bfad17476646ull, 0xc9c9d51812e52ca1ull}},
  };
  for (const Row& row : rows) {
    const Checksums got = row.sprites ? runScript(row.standard, true, kSpriteEvents, std::size(kSpriteEvents))
                                      : runScript(row.standard, false, kBadLineEvents, std::size(kBadLineEvents));
    if (got.engine != row.expected.engine || got.frame != row.expected.frame)
      std::printf("got {%d, %s, {0x%016llxull, 0x%016llxull}}\n", row.standard, row.sprites ? "true" : "false",
                  static_cast<unsigned long long>(got.engine), static_cast<unsigned long long>(got.frame));
    EXPECT_EQ(got.engine, row.expected.engine) << "standard " << row.standard << " sprites " << row.sprites;
    EXPECT_EQ(got.frame, row.expected.frame) << "standard " << row.standard << " sprites " << row.sprites;
  }
}

// The chip's reads by 4 KB page of its bank: in Ultimax mode the top page shows the cartridge's ROMH (no
// cartridge here: $FF), the others stay RAM, and the character ROM stays in page 1 of banks 0 and 2.
TEST(VicEngine, TextFetchFollowsUltimaxModeAndTheBank) {
  struct Case {
    uint8_t d018;    // character set at ((d018 & 14) << 10) in the bank
    uint8_t bank;    // 0-3
    uint8_t ultimax;
    uint8_t expected;
  };
  const Case cases[] = {
      {0x1E, 0, 0, 0x38}, {0x1E, 0, 1, 0xFF}, {0x18, 0, 1, 0x20}, {0x14, 0, 0, 0xC4},
      {0x14, 0, 1, 0xC4}, {0x14, 1, 0, 0x50}, {0x1E, 2, 1, 0xFF}, {0x14, 2, 0, 0xC4},
  };
  for (const Case& c : cases) {
    VicHarness vic(0);
    for (int b = 0; b < 4; b++)
      for (int page = 0; page < 16; page++) std::memset(gRam + b * 0x4000 + page * 0x400, b * 0x40 + page * 4, 0x400);
    gCharRom[0x7 * 8 + 2] = 0xC4;  // character 7, row 2
    vicUpdateBank(static_cast<uint8_t>(~c.bank & 3));
    vic.write(0x11, 0x1A);  // YSCROLL 2: line 50 is a bad line
    vic.write(0x18, c.d018);
    const uint16_t matrix = static_cast<uint16_t>(c.bank * 0x4000 + 0x0400);
    std::memset(gRam + matrix, 7, 40);
    vic.runFrames(1);
    gUltimaxMode = c.ultimax;
    vic.runUntil(52, 30);  // row 2 of the text line, in display state
    const uint8_t got = gVic.lastBusValue;
    gUltimaxMode = 0;
    EXPECT_EQ(got, c.expected) << "d018 " << int(c.d018) << " bank " << int(c.bank) << " ultimax " << int(c.ultimax);
  }
}

// Idle-state g-accesses read $3FFF of the bank ($39FF with ECM), the cartridge's ROMH in Ultimax mode.
TEST(VicEngine, IdleFetchFollowsEcmUltimaxModeAndTheBank) {
  struct Case {
    uint8_t d011;
    uint8_t bank;
    uint8_t ultimax;
    uint8_t expected;
  };
  const Case cases[] = {{0x1B, 0, 0, 0x3C}, {0x5B, 0, 0, 0x38}, {0x1B, 0, 1, 0xFF}, {0x5B, 1, 0, 0x78}, {0x1B, 3, 0, 0xFC}};
  for (const Case& c : cases) {
    VicHarness vic(0);
    for (int b = 0; b < 4; b++)
      for (int page = 0; page < 16; page++) std::memset(gRam + b * 0x4000 + page * 0x400, b * 0x40 + page * 4, 0x400);
    vicUpdateBank(static_cast<uint8_t>(~c.bank & 3));
    vic.write(0x11, c.d011);
    vic.runFrames(1);
    gUltimaxMode = c.ultimax;
    vic.runUntil(30, 30);  // upper border: idle state
    const uint8_t got = gVic.lastBusValue;
    gUltimaxMode = 0;
    EXPECT_EQ(got, c.expected) << "d011 " << int(c.d011) << " bank " << int(c.bank) << " ultimax " << int(c.ultimax);
  }
}

}  // namespace
