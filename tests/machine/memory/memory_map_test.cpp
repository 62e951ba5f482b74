// The PLA map, the processor port and the odd corners of the C64 memory map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "platform/platform_time.h"
#include "machine/cpu/cpu6502.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "sid/sid_chip.h"

namespace {

// Reads per configuration (EXROM GAME CHAREN HIRAM LORAM), one letter per 4 KiB page:
// R RAM, B BASIC, K KERNAL, C CHARGEN, I I/O, L ROML, H ROMH, - nothing.
const char* const kExpectedReads[32] = {
    "RRRRRRRRRRRRRRRR", "RRRRRRRRRRRRRRRR", "RRRRRRRRRRHHRCKK", "RRRRRRRRLLHHRCKK",  // 16K, CHAREN 0
    "RRRRRRRRRRRRRRRR", "RRRRRRRRRRRRRIRR", "RRRRRRRRRRHHRIKK", "RRRRRRRRLLHHRIKK",  // 16K, CHAREN 1
    "RRRRRRRRRRRRRRRR", "RRRRRRRRRRRRRCRR", "RRRRRRRRRRRRRCKK", "RRRRRRRRLLBBRCKK",  // 8K
    "RRRRRRRRRRRRRRRR", "RRRRRRRRRRRRRIRR", "RRRRRRRRRRRRRIKK", "RRRRRRRRLLBBRIKK",
    "R-------LL---IHH", "R-------LL---IHH", "R-------LL---IHH", "R-------LL---IHH",  // Ultimax
    "R-------LL---IHH", "R-------LL---IHH", "R-------LL---IHH", "R-------LL---IHH",
    "RRRRRRRRRRRRRRRR", "RRRRRRRRRRRRRCRR", "RRRRRRRRRRRRRCKK", "RRRRRRRRRRBBRCKK",  // no cartridge
    "RRRRRRRRRRRRRRRR", "RRRRRRRRRRRRRIRR", "RRRRRRRRRRRRRIKK", "RRRRRRRRRRBBRIKK",
};

uint8_t selectOf(char letter) {
  switch (letter) {
    case 'R': return kPlaRam;
    case 'B': return kPlaBasic;
    case 'K': return kPlaKernal;
    case 'C': return kPlaCharRom;
    case 'I': return kPlaIo;
    case 'L': return kPlaRomL;
    case 'H': return kPlaRomH;
    default: return kPlaNone;
  }
}

TEST(PlaTable, AllConfigurationsPagesAndDirections) {
  plaBuildTable();
  for (int config = 0; config < 32; config++) {
    const bool ultimax = (config & 0x18) == 0x10;
    for (int page = 0; page < 16; page++) {
      const char read = kExpectedReads[config][page];
      // Writes reach RAM under every ROM; in Ultimax the cartridge sees its windows' writes.
      const char write = (ultimax || read == 'I' || read == '-') ? read : 'R';
      EXPECT_EQ(gPlaTable[(1 << 9) | (page << 5) | config], selectOf(read))
          << "config " << config << " page " << page << " read";
      EXPECT_EQ(gPlaTable[(page << 5) | config], selectOf(write))
          << "config " << config << " page " << page << " write";
    }
  }
}

struct MemoryFixture : ::testing::Test {
  void SetUp() override {
    gDisableRamInitRandomErrors = 1;
    gGameLine = gExromLine = 1;
    plaBuildTable();
    vicReset(&gVic);
    for (int i = 0; i < 8192; i++) {
      gBasicRom[i] = static_cast<uint8_t>(0xB0 + (i & 7));
      gKernalRom[i] = static_cast<uint8_t>(0xE0 + (i & 7));
    }
    for (int i = 0; i < 4096; i++) gCharRom[i] = static_cast<uint8_t>(0xC0 + (i & 7));
    std::memset(gRam, 0x11, sizeof(gRam));
  }
  void setPort(uint8_t direction, uint8_t data) { c64PortUpdate(direction, data); }
  uint8_t read(uint16_t address, uint8_t* region = nullptr) {
    uint8_t data = 0x5A;
    const uint8_t r = cpuMemoryAccess(address, &data, 1);
    if (region) *region = r;
    return data;
  }
};

TEST_F(MemoryFixture, DefaultMapAndBankingThroughThePort) {
  setPort(0x2F, 0x37);
  EXPECT_EQ(gMemoryConfig, 31);
  uint8_t region = 0;
  EXPECT_EQ(read(0xA001, &region), 0xB1);
  EXPECT_EQ(region, kRegionBasic);
  EXPECT_EQ(read(0xE002, &region), 0xE2);
  EXPECT_EQ(region, kRegionKernal);
  EXPECT_EQ(read(0x1234, &region), 0x11);
  EXPECT_EQ(region, kRegionRam);
  // A write under the KERNAL lands in RAM; reading it back needs HIRAM off.
  uint8_t value = 0x99;
  EXPECT_EQ(cpuMemoryAccess(0xE002, &value, 0), kRegionRam);
  EXPECT_EQ(gRam[0xE002], 0x99);
  setPort(0x2F, 0x35);
  EXPECT_EQ(read(0xE002), 0x99);
  EXPECT_EQ(read(0xA001), 0x11);
  // CHAREN 0: the character ROM at $D000; LORAM = HIRAM = 0 with CHAREN 0: RAM.
  setPort(0x2F, 0x33);
  EXPECT_EQ(read(0xD003, &region), 0xC3);
  EXPECT_EQ(region, kRegionCharRom);
  setPort(0x2F, 0x30);
  EXPECT_EQ(read(0xD003, &region), 0x11);
  EXPECT_EQ(region, kRegionRam);
}

TEST_F(MemoryFixture, PortWriteAlsoStoresTheVicBusByteInRam) {
  // Through the core: STA $01 must change the port and put the VIC-II's last bus byte into RAM $0001.
  Cpu6502 cpu{};
  cpuInit(&cpu, [](Cpu6502* c) {
    cpuMemoryAccess(static_cast<uint16_t>((c->addressHigh << 8) | c->addressLow), &c->dataLatch, c->readWrite);
  }, c64PortUpdate, nullptr);
  while (cpu.cycleState != 0) cpuStepCycle(&cpu);
  gRam[0x0400] = 0xA9;  // LDA #$35
  gRam[0x0401] = 0x35;
  gRam[0x0402] = 0x85;  // STA $01
  gRam[0x0403] = 0x01;
  gRam[0x0404] = 0xA5;  // LDA $01
  gRam[0x0405] = 0x01;
  cpu.pc = 0x0400;
  cpu.portDirection = 0x2F;
  gVic.lastBusValue = 0x6C;
  for (int i = 0; i < 8; i++) cpuStepCycle(&cpu);
  EXPECT_EQ(cpu.portData, 0x35);
  EXPECT_EQ(gRam[0x0001], 0x6C);
  EXPECT_EQ(gMemoryConfig, 29);
  EXPECT_EQ(cpu.a, 0x35 | 0x10);  // the port's pins: bit 4 (cassette sense) is an input and reads 1
}

TEST_F(MemoryFixture, DirectMapAgreesWithTheFullDecodingInEveryConfiguration) {
  // Every configuration: a chunk is mapped exactly when the PLA gives RAM or ROM, and then the map's byte
  // is what cpuMemoryAccess reads and its write lands where cpuMemoryAccess writes. I/O chunks are flagged.
  for (unsigned config = 0; config < 32; config++) {
    gExromLine = (config >> 4) & 1;
    gGameLine = (config >> 3) & 1;
    setPort(0x07, static_cast<uint8_t>(config & 7));
    ASSERT_EQ(gMemoryConfig, config);
    const CpuChunkMap* map = gCpuChunkMap;
    for (unsigned chunk = 0; chunk < 16; chunk++) {
      const uint16_t base = static_cast<uint16_t>(chunk << 12);
      const uint8_t readSelect = plaBankCode(static_cast<uint8_t>(base >> 8), 1);
      const uint8_t writeSelect = plaBankCode(static_cast<uint8_t>(base >> 8), 0);
      const bool readMapped = readSelect == kPlaRam || readSelect == kPlaBasic || readSelect == kPlaKernal ||
                              readSelect == kPlaCharRom;
      EXPECT_EQ(map->read[chunk] != nullptr, readMapped) << "config " << config << " chunk " << chunk;
      EXPECT_EQ(map->write[chunk] != nullptr, writeSelect == kPlaRam) << "config " << config << " chunk " << chunk;
      EXPECT_EQ((map->ioChunks >> chunk) & 1, readSelect == kPlaIo ? 1 : 0) << "config " << config;
      for (unsigned offset = 2; offset < 0x1000; offset += 61) {
        const uint16_t address = static_cast<uint16_t>(base | offset);
        gRam[address] = static_cast<uint8_t>(address * 13 + 5);
        if (map->read[chunk]) {
          ASSERT_EQ(map->read[chunk][offset], read(address)) << std::hex << address;
        }
        if (map->write[chunk]) {
          uint8_t value = 0x5C;
          cpuMemoryAccess(address, &value, 0);
          map->write[chunk][offset] = 0xC5;
          ASSERT_EQ(gRam[address], 0xC5) << std::hex << address;
        }
      }
    }
  }
  // Watched chunks (the debugger's breakpoints) take the full decoding in every configuration.
  memoryMapSetWatchedChunks(1u << 0xE | 1u << 0x2);
  for (unsigned config = 0; config < 32; config++) {
    gExromLine = (config >> 4) & 1;
    gGameLine = (config >> 3) & 1;
    setPort(0x07, static_cast<uint8_t>(config & 7));
    for (unsigned chunk : {0x2u, 0xEu}) {
      EXPECT_EQ(gCpuChunkMap->read[chunk], nullptr);
      EXPECT_EQ(gCpuChunkMap->write[chunk], nullptr);
    }
  }
  memoryMapSetWatchedChunks(0);
  gGameLine = gExromLine = 1;
  setPort(0x2F, 0x37);
  EXPECT_EQ(gCpuChunkMap->read[0xE][0x123], gKernalRom[0x1123]);
}

TEST_F(MemoryFixture, PortPinLevels) {
  // Inputs: bits 0-2 pulled up, bit 4 cassette sense, bit 5 reads 0, bits 6 and 7 keep the level driven last.
  EXPECT_EQ(c64PortUpdate(0x00, 0x00), 0x17);
  EXPECT_EQ(c64PortUpdate(0xFF, 0xC0), 0xC0);
  EXPECT_EQ(c64PortUpdate(0x00, 0x00), 0xD7);
  EXPECT_EQ(c64PortUpdate(0xC0, 0x00), 0x17);
  EXPECT_EQ(c64PortUpdate(0x00, 0xFF), 0x17);
  EXPECT_EQ(c64PortUpdate(0x2F, 0x37), 0x37);
}

TEST_F(MemoryFixture, ColourRamUpperNibbleComesFromTheBus) {
  setPort(0x2F, 0x37);
  uint8_t value = 0xA7;
  EXPECT_EQ(cpuMemoryAccess(0xD805, &value, 0), kRegionColorRam);
  EXPECT_EQ(gColorRam[5], 0xA7);
  gVic.lastBusValue = 0x3C;
  EXPECT_EQ(read(0xD805), 0x37);
  gVic.lastBusValue = 0xF0;
  EXPECT_EQ(read(0xDBFF), 0xFF);  // after reset colour RAM holds 15
}

TEST_F(MemoryFixture, UltimaxAndUnmappedReadsGiveTheBusByte) {
  gGameLine = 0;
  gExromLine = 1;
  setPort(0x2F, 0x37);
  EXPECT_EQ(gUltimaxMode, 1);
  EXPECT_EQ(gMemoryConfig, 16 | 7);
  gVic.lastBusValue = 0x42;
  uint8_t region = 99;
  EXPECT_EQ(read(0x1000, &region), 0x42);
  EXPECT_EQ(region, kRegionOpenBus);
  EXPECT_EQ(read(0x7FFF), 0x42);
  EXPECT_EQ(read(0xC000), 0x42);
  EXPECT_EQ(read(0xE000, &region), 0x42);  // no cartridge ROMH
  EXPECT_EQ(region, kRegionOpenBus);
  EXPECT_EQ(read(0x0FFF), 0x11);
}

TEST_F(MemoryFixture, PowerUpPatternAndRandomErrors) {
  platformForceRandSeed(true, 1234);
  gDisableRamInitRandomErrors = 1;
  ramFillPowerUpPattern();
  const uint8_t group[8] = {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  for (uint32_t a = 0; a < 65536; a++) {
    const bool inverted = (a & 0x4000) != 0;
    ASSERT_EQ(gRam[a], static_cast<uint8_t>(group[a & 7] ^ (inverted ? 0xFF : 0x00))) << a;
  }
  std::vector<uint8_t> first(gRam, gRam + 65536);
  ramFillPowerUpPattern();
  EXPECT_EQ(0, std::memcmp(first.data(), gRam, 65536));
  // With the errors on, about 1 byte in 128 has a low nibble flipped.
  gDisableRamInitRandomErrors = 0;
  ramFillPowerUpPattern();
  int changed = 0;
  for (uint32_t a = 0; a < 65536; a++) {
    const uint8_t diff = gRam[a] ^ first[a];
    EXPECT_EQ(diff & 0xF0, 0);
    changed += diff != 0;
  }
  EXPECT_GT(changed, 300);
  EXPECT_LT(changed, 700);
  platformForceRandSeed(false, 0);
  gDisableRamInitRandomErrors = 0;
}

TEST_F(MemoryFixture, SidWindowsSecondChipWinsAndTheExpansionPages) {
  setPort(0x2F, 0x37);
  sidColdReset();
  const uint8_t sid2 = gSid2Enabled, sid3 = gSid3Enabled;
  const uint16_t sid2At = gSid2Address, sid3At = gSid3Address;
  gSid2Enabled = gSid3Enabled = 1;
  gSid2Address = gSid3Address = 0xD420;  // both on one window: SID #2 answers
  uint8_t value = 0x5A;
  EXPECT_EQ(cpuMemoryAccess(0xD421, &value, 0), kRegionSid);
  EXPECT_EQ(sidReadRegister(sidChip(1), 1, true), 0x5A);
  EXPECT_NE(sidReadRegister(sidChip(2), 1, true), 0x5A);
  EXPECT_NE(sidReadRegister(sidChip(0), 1, true), 0x5A);
  // Outside the window the first chip answers (its registers repeat every 32 bytes).
  value = 0x33;
  cpuMemoryAccess(0xD441, &value, 0);
  EXPECT_EQ(sidReadRegister(sidChip(0), 1, true), 0x33);
  // A third chip in the I/O1 page wins over the cartridge port.
  gSid3Address = 0xDE00;
  value = 0x77;
  EXPECT_EQ(cpuMemoryAccess(0xDE01, &value, 0), kRegionSid);
  EXPECT_EQ(sidReadRegister(sidChip(2), 1, true), 0x77);
  // Without it, I/O1 reads the open bus (no cartridge).
  gSid3Enabled = 0;
  gVic.lastBusValue = 0x9D;
  uint8_t region = 0;
  EXPECT_EQ(read(0xDE01, &region), 0x9D);
  EXPECT_EQ(region, kRegionIo1);
  gSid2Enabled = sid2;
  gSid3Enabled = sid3;
  gSid2Address = sid2At;
  gSid3Address = sid3At;
  sidColdReset();
}

}  // namespace
