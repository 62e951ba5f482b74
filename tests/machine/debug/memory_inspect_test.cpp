// Side-effect-free peeks under every bank code and forced source, the labels of addresses, the I/O area
// names with the SID window rule, the breakpoint kind steps and the RAM dump writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "foundation/temp_folder.h"
#include "machine/bus/c64_bus.h"
#include "machine/cia/cia6526.h"
#include "machine/cpu/cpu6502.h"
#include "machine/debug/memory_inspect.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "media/cartridge/cartridge.h"
#include "media/cartridge/crt_builder.h"
#include "sid/sid_chip.h"

namespace {

// Put into gVic.lastBusValue in SetUp; peeks of areas with nothing connected are expected to
// return it.
constexpr uint8_t kOpenBus = 0x5C;

// Each test starts from fixed ROM and RAM patterns, so the expected byte at any address can be
// computed from the address alone.
struct Inspect : ::testing::Test {
  void SetUp() override {
    // Set before ramPowerUp, which runs next.
    gDisableRamInitRandomErrors = 1;
    ejectCartridge(&gCartridge);
    gGameLine = gExromLine = 1;
    gSid2Enabled = gSid3Enabled = 0;
    ramPowerUp();
    for (int i = 0; i < 8192; ++i) {
      // BASIC byte i is $B0 xor the low byte of i, and KERNAL byte i is $E0 xor (i >> 4). For
      // example, KERNAL $E456 is image offset $456, which gives $E0 ^ $45.
      gBasicRom[i] = static_cast<uint8_t>(0xB0 ^ i);
      gKernalRom[i] = static_cast<uint8_t>(0xE0 ^ (i >> 4));
    }
    for (int i = 0; i < 4096; ++i) gCharRom[i] = static_cast<uint8_t>(0xC0 ^ (i >> 2));
    // RAM byte at i is i ^ (i >> 8), truncated; $C000 gives $C0C0 and therefore $C0.
    for (int i = 0; i < 65536; ++i) gRam[i] = static_cast<uint8_t>(i ^ (i >> 8));
    cpuInit(&gC64Cpu, c64BusAccess, c64PortUpdate, nullptr);
    // Direction $2F and data $37 select BASIC, KERNAL and I/O, the banking the tests expect by
    // default.
    setPort(0x2F, 0x37);
    ciaReset(&gCia1);
    ciaReset(&gCia2);
    gVic.lastBusValue = kOpenBus;
  }
  // SID settings and the cartridge are globals shared by every test, so they are put back here;
  // SetUp does not reset the SID addresses.
  void TearDown() override {
    ejectCartridge(&gCartridge);
    gSid2Enabled = gSid3Enabled = 0;
    gSid2Address = 0xD420;
    gSid3Address = 0xD440;
  }
  // Writes direction and data, then refreshes the port pins, so the new banking applies to the
  // peeks that follow.
  void setPort(uint8_t direction, uint8_t data) {
    gC64Cpu.portDirection = direction;
    gC64Cpu.portData = data;
    cpuRefreshPortPins(&gC64Cpu);
  }
  // ASSERT_TRUE inside a void helper only returns from the helper; a failed mount still fails the
  // test, but the test body goes on.
  void insert(uint16_t type, uint8_t exrom, uint8_t game, const std::vector<TestChip>& chips) {
    gCartridge.fileBytes = buildCrt(type, exrom, game, chips);
    gCartridge.handler = cartridgeApplyLines;
    ASSERT_TRUE(mountCrtImage(&gCartridge));
    cartridgeApplyLines(&gCartridge);
  }
  // withBank and bank are only for the cartridge labels that append the bank number.
  std::string label(uint32_t region, uint16_t address, bool read, bool shortForm, bool withBank = false,
                    uint8_t bank = 0) {
    char out[128];
    return describeMemoryAddress(out, sizeof(out), region, address, read, shortForm, withBank, bank);
  }
};

}  // namespace

// With the second argument false, peekMemory reads through the given bank code instead of the
// current banking; -1 means no particular cartridge bank.
TEST_F(Inspect, ForcedSourcesPerBankCode) {
  const struct {
    uint8_t code;
    uint16_t address;
    uint8_t expected;
  } cases[] = {
      {kPlaRam, 0xA123, static_cast<uint8_t>(0xA123 ^ 0xA1)},
      {kPlaRam, 0x0001, static_cast<uint8_t>(0x01)},  // forced RAM: the byte under the port
      {kPlaRam, 0x0000, static_cast<uint8_t>(0x00)},
      {kPlaBasic, 0xA123, static_cast<uint8_t>(0xB0 ^ 0x23)},
      {kPlaBasic, 0x0123, static_cast<uint8_t>(0xB0 ^ 0x23)},  // the ROM image at address & $1FFF
      {kPlaKernal, 0xE456, static_cast<uint8_t>(0xE0 ^ 0x45)},
      {kPlaCharRom, 0xD456, static_cast<uint8_t>(0xC0 ^ (0x456 >> 2))},
      {kPlaCharRom, 0x1456, static_cast<uint8_t>(0xC0 ^ (0x456 >> 2))},
      {kPlaRomL, 0x8000, kOpenBus},  // no cartridge
      {kPlaRomH, 0xA000, kOpenBus},
      {kPlaNone, 0x9000, kOpenBus},
      {0x00, 0x9000, kOpenBus},
  };
  for (const auto& c : cases) {
    // For example, kPlaBasic at $0123 reads ROM offset $0123 & $1FFF, so $B0 ^ $23, and forced RAM
    // at $0001 gives the RAM pattern byte 1 rather than the port.
    EXPECT_EQ(peekMemory(c.address, false, c.code, -1), c.expected)
        << "code $" << std::hex << int(c.code) << " at $" << c.address;
  }
}

// With the second argument true the current banking decides the source.
TEST_F(Inspect, CurrentBankingFollowsTheProcessorPort) {
  gRam[0] = 0x11;
  gRam[1] = 0x22;
  // $37: BASIC, KERNAL, I/O; the port registers at 0 and 1.
  EXPECT_EQ(peekMemory(0x0000, true, 0, -1), 0x2F);
  EXPECT_EQ(peekMemory(0x0001, true, 0, -1) & 0x07, 0x07);
  EXPECT_EQ(peekMemory(0xA123, true, 0, -1), 0xB0 ^ 0x23);
  EXPECT_EQ(peekMemory(0xE456, true, 0, -1), 0xE0 ^ 0x45);
  gColorRam[0x12] = 0x0E;
  // Color RAM has only four bits: the low nibble comes from color RAM and the high nibble from the
  // open bus, so $50 | $0E = $5E.
  EXPECT_EQ(peekMemory(0xD812, true, 0, -1), (kOpenBus & 0xF0) | 0x0E);
  EXPECT_EQ(peekMemory(0xC000, true, 0, -1), static_cast<uint8_t>(0xC000 ^ 0xC0));
  // $33: the character ROM in place of I/O.
  setPort(0x2F, 0x33);
  EXPECT_EQ(peekMemory(0xD456, true, 0, -1), static_cast<uint8_t>(0xC0 ^ (0x456 >> 2)));
  // $34: RAM everywhere.
  setPort(0x2F, 0x34);
  for (uint16_t address : {0xA123, 0xD456, 0xE456}) {
    EXPECT_EQ(peekMemory(address, true, 0, -1), static_cast<uint8_t>(address ^ (address >> 8))) << address;
  }
}

// Type 5 with EXROM 0 and GAME 1 gives 8 KB ROML; the chips are bank 0 filled from seed $10 and
// bank 2 from seed $40, with bank 1 absent.
TEST_F(Inspect, CartridgeRomByCurrentAndForcedBank) {
  // Ocean (type 5): 8 KB ROML banks selected at $DE00; banks 0 and 2 present.
  insert(5, 0, 1, {{0, 0x8000, 0x2000, 0x10}, {2, 0x8000, 0x2000, 0x40}});
  EXPECT_EQ(peekMemory(0x8123, true, 0, -1), chipByte(0x10, 0x123));
  // A forced ROML peek with bank -1 uses the bank selected at the moment.
  EXPECT_EQ(peekMemory(0x8123, false, kPlaRomL, -1), chipByte(0x10, 0x123));  // the current bank
  EXPECT_EQ(peekMemory(0x8123, false, kPlaRomL, 2), chipByte(0x40, 0x123));
  // Bank 1 has no chip, so the peek sees open bus.
  EXPECT_EQ(peekMemory(0x8123, false, kPlaRomL, 1), kOpenBus);  // bank 1 has no ROML data
  EXPECT_TRUE(cartridgeBankHasRoml(2));
  EXPECT_FALSE(cartridgeBankHasRoml(1));
  EXPECT_FALSE(cartridgeBankHasRomh(0));
  // The bank register reads back at $DE00 only; a peek selects nothing.
  uint8_t bank = 2;
  // A real write through the I/O 1 handler selects bank 2; the peeks after it must only observe
  // that choice.
  cartridgeIo1Handler(&gCartridge, 0, 0xDE00, &bank, kOpenBus, 0);
  EXPECT_EQ(peekMemory(0xDE00, true, 0, -1), 2);
  EXPECT_EQ(peekMemory(0xDE01, true, 0, -1), kOpenBus);
  EXPECT_EQ(peekMemory(0x8123, true, 0, -1), chipByte(0x40, 0x123));
  // After peeks at $DE00 and $DE01 the bank is still 2, so peeks did not write to the register.
  EXPECT_EQ(gCartridge.state.bank, 2);
}

TEST_F(Inspect, SixteenKilobyteCartridgeAndIoArea2) {
  // Type 0 with EXROM 0 and GAME 0 is a 16 KB cartridge: one chip covers $8000-$BFFF, so $A201 is
  // chip offset $2201.
  insert(0, 0, 0, {{0, 0x8000, 0x4000, 0x20}});
  EXPECT_EQ(peekMemory(0x8001, true, 0, -1), chipByte(0x20, 0x001));
  EXPECT_EQ(peekMemory(0xA201, true, 0, -1), chipByte(0x20, 0x2201));
  EXPECT_EQ(peekMemory(0xDF00, true, 0, -1), kOpenBus);  // type 0 has nothing in I/O 2
  EXPECT_EQ(memoryRegionType(currentReadBankCode(0xA000), 0xA000, false), kRegionRomH);
  EXPECT_EQ(memoryRegionType(currentReadBankCode(0x8000), 0x8000, false), kRegionRomL);
}

TEST_F(Inspect, PeeksHaveNoSideEffects) {
  // CIA 1 timer A one-shot from 3: its underflow sets the interrupt flag.
  uint8_t v = 3;
  ciaRegisterAccess(&gCia1, 0, 0xDC04, &v);
  v = 0;
  ciaRegisterAccess(&gCia1, 0, 0xDC05, &v);
  v = 0x19;  // start, one-shot, force load
  ciaRegisterAccess(&gCia1, 0, 0xDC0E, &v);
  for (int i = 0; i < 12; ++i) ciaClock(&gCia1, 0);
  ASSERT_EQ(peekMemory(0xDC0D, true, 0, -1) & 0x01, 0x01);
  // A second peek and a forced-I/O peek still see the flag, so peeking does not acknowledge the
  // interrupt.
  EXPECT_EQ(peekMemory(0xDC0D, true, 0, -1) & 0x01, 0x01);
  EXPECT_EQ(peekMemory(0xDC0D, false, kPlaIo, -1) & 0x01, 0x01);
  uint8_t read = 0;
  // A bus read (last argument 1) of the ICR is the access that clears the flag.
  cpuMemoryAccess(0xDC0D, &read, 1);
  EXPECT_EQ(read & 0x01, 0x01);
  EXPECT_EQ(peekMemory(0xDC0D, true, 0, -1) & 0x01, 0x00);  // the real read cleared it

  // Collision registers and the interrupt register are peeked twice; neither the collision-read
  // state nor the register contents may change.
  gVic.regs[0x19] = 0x01;
  gVic.regs[0x1E] = 0x03;
  gVic.regs[0x1F] = 0x0C;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(peekMemory(0xD019, true, 0, -1) & 0x0F, 0x01);
    EXPECT_EQ(peekMemory(0xD01E, true, 0, -1), 0x03);
    EXPECT_EQ(peekMemory(0xD01F, true, 0, -1), 0x0C);
  }
  EXPECT_EQ(gVic.collisionRead, 0);
  EXPECT_EQ(gVic.regs[0x19] & 0x0F, 0x01);
}

// SID 2 at $DE00 takes a 32-byte window: $DE1F is still SID 2 and $DE20 is I/O area 1. SID 3 at
// $D440 takes $D440-$D45F, and $D460 falls back to the first SID.
TEST_F(Inspect, SidWindowsInTheSidPagesAndTheIoAreas) {
  gSid2Enabled = 1;
  gSid2Address = 0xDE00;
  gSid3Enabled = 1;
  gSid3Address = 0xD440;
  const struct {
    uint16_t address;
    uint32_t chip;
    const char* name;
  } cases[] = {
      {0xD000, kRegionVic, "IO [VIC-II]"},    {0xD405, kRegionSid, "IO [SID]"},
      {0xD445, kRegionSid, "IO [SID 3]"},     {0xD460, kRegionSid, "IO [SID]"},
      {0xD800, kRegionColorRam, "IO [color RAM]"}, {0xDC0D, kRegionCia1, "IO [CIA-1]"},
      {0xDD00, kRegionCia2, "IO [CIA-2]"},    {0xDE05, kRegionSid, "IO [SID 2]"},
      {0xDE1F, kRegionSid, "IO [SID 2]"},     {0xDE20, kRegionIo1, "IO [IO area 1]"},
      {0xDF00, kRegionIo2, "IO [IO area 2]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ioChipAt(c.address), c.chip) << std::hex << c.address;
    EXPECT_STREQ(ioAreaName(c.address), c.name) << std::hex << c.address;
    EXPECT_EQ(memoryRegionType(kPlaIo, c.address, false), c.chip) << std::hex << c.address;
  }
  uint8_t v = 0x5A;
  // Last argument 0 makes this a write.
  cpuMemoryAccess(0xDE05, &v, 0);  // SID 2's attack/decay of voice 1
  EXPECT_EQ(peekMemory(0xDE05, true, 0, -1), 0x5A);
  // The write reached only SID 2, not the first SID at the same register offset.
  EXPECT_NE(peekMemory(0xD405, true, 0, -1), 0x5A);
  // Without the second SID the I/O area is the cartridge's (open here).
  gSid2Enabled = 0;
  EXPECT_EQ(ioChipAt(0xDE05), kRegionIo1);
  EXPECT_EQ(peekMemory(0xDE05, true, 0, -1), kOpenBus);
}

TEST_F(Inspect, RegionTypes) {
  const struct {
    uint8_t code;
    uint16_t address;
    bool forceRam;
    uint32_t region;
  } cases[] = {
      {kPlaRam, 0x0000, false, kRegionCpuPort}, {kPlaRam, 0x0001, false, kRegionCpuPort},
      {kPlaRam, 0x0001, true, kRegionRam},      {kPlaRam, 0x0002, false, kRegionRam},
      {kPlaBasic, 0xA000, false, kRegionBasic}, {kPlaKernal, 0xE000, false, kRegionKernal},
      {kPlaCharRom, 0xD000, false, kRegionCharRom}, {kPlaRomL, 0x8000, false, kRegionRomL},
      {kPlaRomH, 0xE000, false, kRegionRomH},   {kPlaIo, 0xD020, false, kRegionVic},
      {kPlaNone, 0x1000, false, kRegionOpenBus},
  };
  // forceRam turns $0000 and $0001 into plain RAM; without it the RAM bank code still reports the
  // CPU port there.
  for (const auto& c : cases) EXPECT_EQ(memoryRegionType(c.code, c.address, c.forceRam), c.region) << std::hex << c.address;
}

// The short form drops the parenthesised detail. Open bus and color RAM text depends on read
// versus write, and withBank appends the bank as two hex digits.
TEST_F(Inspect, AddressLabels) {
  const struct {
    uint32_t region;
    uint16_t address;
    bool read, shortForm, withBank;
    uint8_t bank;
    const char* text;
  } cases[] = {
      {kRegionOpenBus, 0x9000, true, false, false, 0, "[open address (data from PHI1)]"},
      {kRegionOpenBus, 0x9000, false, false, false, 0, "[open address (not connected)]"},
      {kRegionOpenBus, 0x9000, true, true, false, 0, "[open address]"},
      {kRegionVic, 0xD000, true, false, false, 0, "[VIC-II: sprite 0 X coord]"},
      {kRegionVic, 0xD00F, true, false, false, 0, "[VIC-II: sprite 7 Y coord]"},
      {kRegionVic, 0xD011, true, false, false, 0, "[VIC-II: control reg 1 (RST8|ECM|BMM|DEN|RSEL|YSCROLL:3)]"},
      {kRegionVic, 0xD011, true, true, false, 0, "[VIC-II: control reg 1]"},
      {kRegionVic, 0xD012, true, false, false, 0, "[VIC-II: raster counter]"},
      {kRegionVic, 0xD012, false, false, false, 0, "[VIC-II: raster compare]"},
      {kRegionVic, 0xD020, false, false, false, 0, "[VIC-II: border color]"},
      {kRegionVic, 0xD024, true, false, false, 0, "[VIC-II: background color 3]"},
      {kRegionVic, 0xD02E, true, false, false, 0, "[VIC-II: sprite 7 color]"},
      {kRegionVic, 0xD02F, true, false, false, 0, "[VIC-II: unused]"},
      {kRegionVic, 0xD040, true, false, false, 0, "[VIC-II: sprite 0 X coord]"},  // mirrors every 64 bytes
      {kRegionSid, 0xD400, true, false, false, 0, "[SID: OSC1 Freq LO]"},
      {kRegionSid, 0xD403, true, false, false, 0, "[SID: OSC1 PW HI (bits 7..4 are not connected)]"},
      {kRegionSid, 0xD40A, true, false, false, 0, "[SID: OSC2 PW HI (bit 7..4 not connected)]"},
      {kRegionSid, 0xD40A, true, true, false, 0, "[SID: OSC2 PW HI]"},
      {kRegionSid, 0xD412, true, false, false, 0, "[SID: OSC3 Control Reg (NOISE|PUL|SAW|TRI|TEST|RING|SYNC|GATE)]"},
      {kRegionSid, 0xD414, true, true, false, 0, "[SID: OSC3 Sustain/Release]"},
      {kRegionSid, 0xD415, true, false, false, 0, "[SID: FC LO (bits 7..3 are not connected)]"},
      {kRegionSid, 0xD418, true, false, false, 0, "[SID: Mode/Vol (3OFF|HP|BP|LP|VOL:4)]"},
      {kRegionSid, 0xD41C, true, false, false, 0, "[SID: ENV3]"},
      {kRegionSid, 0xD41D, true, false, false, 0, "[SID: unused]"},
      {kRegionSid, 0xDE38, true, false, false, 0, "[SID: Mode/Vol (3OFF|HP|BP|LP|VOL:4)]"},  // SID 2 in I/O 1
      {kRegionColorRam, 0xD800, true, false, false, 0, "[color RAM (high nibble data from PHI1)]"},
      {kRegionColorRam, 0xD800, false, false, false, 0, "[color RAM (high nibble not connected)]"},
      {kRegionColorRam, 0xD800, false, true, false, 0, "[color RAM]"},
      {kRegionCia1, 0xDC0D, true, false, false, 0, "[CIA1: ICR]"},
      {kRegionCia2, 0xDD08, true, false, false, 0, "[CIA2: TOD 10THS]"},
      {kRegionIo1, 0xDE00, true, false, false, 0, "[IO AREA 1]"},
      {kRegionIo2, 0xDF00, true, false, false, 0, "[IO AREA 2]"},
      {kRegionRam, 0x0000, true, false, false, 0, "[RAM (under CPU port DDR)]"},
      {kRegionRam, 0x0001, true, false, false, 0, "[RAM (under CPU port PDR)]"},
      {kRegionRam, 0x00FF, true, false, false, 0, "[RAM (ZP)]"},
      {kRegionRam, 0x01FF, true, false, false, 0, "[RAM (Stack)]"},
      {kRegionRam, 0x0200, true, false, false, 0, "[RAM]"},
      {kRegionRam, 0xA000, true, false, false, 0, "[RAM (under BASIC)]"},
      {kRegionRam, 0xC000, true, false, false, 0, "[RAM]"},
      {kRegionRam, 0xDFFF, true, false, false, 0, "[RAM (under IO-AREA)]"},
      {kRegionRam, 0xFFFB, true, false, false, 0, "[RAM (under KERNAL)]"},
      {kRegionRam, 0xFFFC, true, false, false, 0, "[RAM (reset vector LO)]"},
      {kRegionRam, 0xFFFF, true, false, false, 0, "[RAM (IRQ vector HI)]"},
      {kRegionBasic, 0xA000, true, false, false, 0, "[BASIC ROM]"},
      {kRegionCharRom, 0xD000, true, false, false, 0, "[CHARGEN ROM]"},
      {kRegionKernal, 0xE000, true, false, false, 0, "[KERNAL ROM]"},
      {kRegionKernal, 0xFFFA, true, false, false, 0, "[KERNAL ROM (NMI vector LO)]"},
      {kRegionKernal, 0xFFFD, true, true, false, 0, "[KERNAL ROM (reset vector HI)]"},
      {kRegionRomL, 0x8000, true, false, false, 0, "[cartridge ROM LO]"},
      {kRegionRomL, 0x8000, true, false, true, 0x0A, "[cartridge ROM LO (bank $0a)]"},
      {kRegionRomH, 0xFFFC, true, false, false, 0, "[cartridge ROM HI (reset vector LO)]"},
      {kRegionRomH, 0xFFFC, true, false, true, 0x3F, "[cartridge ROM HI (reset vector LO, bank $3f)]"},
      {kRegionRomL, 0xFFFB, true, false, false, 0, "[cartridge ROM LO (NMI vector HI)]"},
      {kRegionCpuPort, 0x0001, true, false, false, 0,
       "[CPU port PDR (-|-|CASS_MOTOR|CASS_SENSE|CASS_WRT|CHAREN|HIRAM|LORAM)]"},
      {kRegionCpuPort, 0x0000, false, false, false, 0,
       "[CPU port DDR (-|-|CASS_MOTOR|CASS_SENSE|CASS_WRT|CHAREN|HIRAM|LORAM)]"},
      {kRegionCpuPort, 0x0000, true, true, false, 0, "[CPU port DDR]"},
  };
  for (const auto& c : cases) {
    // VIC registers repeat every 64 bytes, and SID registers repeat within a chip's window; $DE38
    // is offset $18 of SID 2 in I/O 1, so it is labelled Mode/Vol.
    EXPECT_EQ(label(c.region, c.address, c.read, c.shortForm, c.withBank, c.bank), c.text)
        << "region " << c.region << " at $" << std::hex << c.address;
  }
}

// Names are padded with dots to nine characters.
TEST(BreakpointKinds, NamesAndSteps) {
  const char* const names[] = {"DISABLED.", "ANY......", "PC_T0....", "READ.....", "WRITE....", "CHANGE...", "CHANGE_TO"};
  for (uint32_t k = 0; k < 7; ++k) EXPECT_STREQ(breakpointKindName(k), names[k]);
  // kind, next (kind, change), previous (kind, change)
  const struct {
    uint32_t kind, next;
    int32_t nextChange;
    uint32_t previous;
    int32_t previousChange;
  } cases[] = {{0, 1, +1, 6, +1}, {1, 2, 0, 0, -1}, {3, 4, 0, 2, 0}, {5, 6, 0, 4, 0}, {6, 0, -1, 5, 0}};
  for (const auto& c : cases) {
    uint32_t k = c.kind;
    EXPECT_EQ(breakpointKindNext(&k), c.nextChange) << c.kind;
    EXPECT_EQ(k, c.next);
    k = c.kind;
    EXPECT_EQ(breakpointKindPrevious(&k), c.previousChange) << c.kind;
    EXPECT_EQ(k, c.previous);
  }
}

// The dump stops at $FFFF: from $FFF0 only 16 bytes remain, plus two load-address bytes, giving
// 18. A length of 0 or less writes only the load address, and -1 without one gives an empty file.
TEST(RamDumps, LengthsAndLoadAddress) {
  TempFolder folder;
  std::vector<uint8_t> memory(65536);
  for (size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<uint8_t>(i * 7);
  const struct {
    uint16_t start;
    int32_t length;
    bool loadAddress;
    long size;
  } cases[] = {{0xFFF0, 256, true, 18},  {0xFFF0, 256, false, 16}, {0x0000, 65536, false, 65536},
               {0x1000, 0, true, 2},     {0x1000, -5, true, 2},    {0x1000, -1, false, 0},
               {0x1000, 3, true, 5}};
  for (const auto& c : cases) {
    const std::string path = folder.file("dump.bin");
    ASSERT_TRUE(saveMemoryRange(path.c_str(), memory.data(), c.start, c.length, c.loadAddress));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::vector<uint8_t> bytes(70000);
    const size_t n = fread(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    EXPECT_EQ(static_cast<long>(n), c.size) << std::hex << c.start << " " << std::dec << c.length;
    size_t at = 0;
    if (c.loadAddress && n >= 2) {
      // The load address is stored low byte first.
      EXPECT_EQ(bytes[0], c.start & 0xFF);
      EXPECT_EQ(bytes[1], c.start >> 8);
      at = 2;
    }
    // Compares against memory at start + offset, wrapped to 16 bits.
    for (size_t i = at; i < n; ++i) ASSERT_EQ(bytes[i], memory[(c.start + i - at) & 0xFFFF]);
  }
  // The folder "missing" is never created, so the file cannot be opened and the save reports
  // failure.
  EXPECT_FALSE(saveMemoryRange(folder.file("missing/dump.bin").c_str(), memory.data(), 0, 16, false));
}

// The program start is read from $2B/$2C and its end from $2D/$2E, low byte first. The file holds
// a two-byte header plus end - start bytes, e.g. $0805 - $0801 = 4 gives 6, and an end at or below
// the start gives only the 2 header bytes.
TEST(RamDumps, BasicProgramFromItsPointers) {
  TempFolder folder;
  std::vector<uint8_t> memory(65536, 0xAA);
  const struct {
    uint16_t start, end;
    long size;
  } cases[] = {{0x0801, 0x0805, 6}, {0x0801, 0x0801, 2}, {0x0900, 0x0801, 2}};
  for (const auto& c : cases) {
    memory[0x2B] = c.start & 0xFF;
    memory[0x2C] = c.start >> 8;
    memory[0x2D] = c.end & 0xFF;
    memory[0x2E] = c.end >> 8;
    const std::string path = folder.file("basic.prg");
    ASSERT_TRUE(saveBasicProgram(path.c_str(), memory.data()));
    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fseek(f, 0, SEEK_END);
    EXPECT_EQ(ftell(f), c.size);
    fclose(f);
  }
}
