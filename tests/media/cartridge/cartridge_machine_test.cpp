// Own cartridges on the running machine (the free ROMs): the EasyFlash cartridge programs and erases its
// flash, and what it leaves in the file bytes survives a fresh mount and the saved-state body.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/cartridge/cartridge.h"
#include "testbench/testbench.h"

namespace {

const std::string kCarts = MORVEX_OWN_PROGS_DIR "/cart/";

uint8_t peekRoml(CartridgeRecord* c, uint16_t address) {
  uint8_t data = 0;
  EXPECT_TRUE(cartridgeRomlAccess(c, 1, address, &data, 0x5A, 0, 1));
  return data;
}

uint8_t peekRomh(CartridgeRecord* c, uint16_t address) {
  uint8_t data = 0;
  EXPECT_TRUE(cartridgeRomhAccess(c, 1, address, &data, 0, 1));
  return data;
}

void selectBank(CartridgeRecord* c, uint8_t bank) {
  cartridgeIo1Handler(c, 0, 0xDE00, &bank, 0x5A, 0);
}

// Reads of ROML, ROMH, I/O1 and I/O2 at a few places of the banks the EasyFlash run touched.
std::vector<uint8_t> answers(CartridgeRecord* c) {
  std::vector<uint8_t> seen;
  for (uint8_t bank : {0, 7, 8, 15, 16, 20, 63}) {
    selectBank(c, bank);
    for (uint16_t offset : {0x0000, 0x0123, 0x1000, 0x1FFF}) {
      seen.push_back(peekRoml(c, uint16_t(0x8000 + offset)));
      seen.push_back(peekRomh(c, uint16_t(0xE000 + offset)));
    }
    uint8_t data = 0;
    cartridgeIo1Handler(c, 1, 0xDE00, &data, 0x5A, 1);
    seen.push_back(data);
    cartridgeIo2Handler(c, 1, 0xDF42, &data, 0x5A, 1);
    seen.push_back(data);
  }
  return seen;
}

TEST(CartridgeOnMachine, EasyFlashRunLeavesItsFlashInTheFileBytes) {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  std::string error;
  ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
  const std::string path = kCarts + "easyflash.crt";
  std::vector<uint8_t> original;
  ASSERT_TRUE(benchReadFile(path, &original)) << path;
  ASSERT_TRUE(benchCartridgeAttach(path, &error)) << error;
  EmulationRunLimits limits;
  limits.cycles = 3000000;
  ASSERT_EQ(benchRun(limits), kEmulationStopDebugCart);
  ASSERT_EQ(benchDebugCartCode(), 0);

  // One packet appended for chip 1's bank 20; the CRT file on disk is untouched.
  ASSERT_EQ(gCartridge.fileBytes.size(), original.size() + 8208);
  std::vector<uint8_t> onDisk;
  ASSERT_TRUE(benchReadFile(path, &onDisk));
  EXPECT_EQ(onDisk, original);

  // The file bytes mounted afresh read what the run programmed and erased.
  CartridgeRecord fresh;
  fresh.fileBytes = gCartridge.fileBytes;
  ASSERT_TRUE(mountCrtImage(&fresh));
  EXPECT_EQ(peekRoml(&fresh, 0x9000), 0x00);  // $0F programmed over $F0
  EXPECT_EQ(peekRoml(&fresh, 0x9001), 0xA0);
  for (uint8_t bank = 8; bank < 16; ++bank) {
    selectBank(&fresh, bank);
    EXPECT_EQ(peekRoml(&fresh, 0x8000), 0xFF) << int(bank);
    EXPECT_EQ(peekRoml(&fresh, 0x9FFF), 0xFF) << int(bank);
  }
  selectBank(&fresh, 7);
  EXPECT_EQ(peekRoml(&fresh, 0x9FFF), 0xA7);
  selectBank(&fresh, 20);
  EXPECT_EQ(peekRomh(&fresh, 0xE123), 0x42);
  EXPECT_EQ(peekRomh(&fresh, 0xE124), 0xFF);

  // The saved-state body out, the cartridge ejected, the body into a fresh record: the same body and the
  // same answers on every port.
  std::vector<uint8_t> body;
  cartridgeStateWrite(&gCartridge, &body);
  ASSERT_FALSE(body.empty());
  CartridgeRecord copy;
  copy.fileBytes = gCartridge.fileBytes;
  ASSERT_TRUE(mountCrtImage(&copy));
  copy.state = gCartridge.state;
  cartridgeSelectBank(&copy, gCartridge.state.bank, true);
  const std::vector<uint8_t> before = answers(&copy);
  ejectCartridge(&gCartridge);
  CartridgeRecord restored;
  ASSERT_TRUE(cartridgeStateApply(&restored, body.data(), body.size(), false));
  std::vector<uint8_t> again;
  cartridgeStateWrite(&restored, &again);
  EXPECT_EQ(again, body);
  EXPECT_EQ(answers(&restored), before);
  benchMachineDestroy();
}

}  // namespace
