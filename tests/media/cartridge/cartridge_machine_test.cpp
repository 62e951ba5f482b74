// Own cartridges on the running machine (the free ROMs): the EasyFlash cartridge programs and erases its
// flash, and what it leaves in the file bytes survives a fresh mount and the saved-state body.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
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

// The public EasyAPI check (test-eapi.crt) calls every EAPI function of its ROMH bank 0 on both flash chips
// and compares the screen of registers, flags and bank bytes ($1FF0 of ROML and ROMH, one marker byte per
// bank: $20 + bank number) with the screen a real Am29F040 cartridge gave, which it carries. Its screen was
// taken on fresh flash, while the image holds the flash as a run leaves it: ROML bank 8 already holds the
// $18 the run programs there (fresh: $28) and ROMH banks 24-31, which the run erases, are missing (fresh:
// bank 24 holds $38). The screen shows both bytes before the run erases them. With those two bytes put
// back as the fresh image had them the check passes; the image as it stands fails on them alone.
const std::string kEapiImage = MORVEX_SHARED_DIR "/testprogs/C64/carts/ef-eapi/test-eapi.crt";

uint32_t readBe32(const std::vector<uint8_t>& v, size_t at) {
  return uint32_t(v[at]) << 24 | uint32_t(v[at + 1]) << 16 | uint32_t(v[at + 2]) << 8 | v[at + 3];
}

// The check's image with ROML bank 8 and ROMH bank 24 as fresh flash holds them.
bool freshEapiImage(std::vector<uint8_t> bytes, std::vector<uint8_t>* fresh) {
  size_t at = readBe32(bytes, 16);
  bool patched = false;
  while (at + 16 <= bytes.size()) {
    const uint32_t length = readBe32(bytes, at + 4);
    const unsigned bank = bytes[at + 10] << 8 | bytes[at + 11];
    const unsigned load = bytes[at + 12] << 8 | bytes[at + 13];
    if (length < 16 || at + length > bytes.size()) return false;
    if (bank == 8 && load == 0x8000 && length == 16 + 0x2000) {
      if (bytes[at + 16 + 0x1FF0] != 0x18) return false;  // not the image described above
      bytes[at + 16 + 0x1FF0] = 0x28;
      patched = true;
    }
    if (bank == 24 && load == 0xA000) return false;
    at += length;
  }
  if (!patched) return false;
  const uint8_t header[16] = {'C', 'H', 'I', 'P', 0, 0, 0x20, 0x10, 0, 2, 0, 24, 0xA0, 0, 0x20, 0};
  bytes.insert(bytes.end(), header, header + 16);
  const size_t data = bytes.size();
  bytes.resize(data + 0x2000, 0xFF);
  bytes[data + 0x1FF0] = 0x38;
  *fresh = std::move(bytes);
  return true;
}

TEST(CartridgeOnMachine, EasyApiCheckPassesOnTheFlashItsScreenWasTakenFrom) {
  std::vector<uint8_t> image;
  if (!benchReadFile(kEapiImage, &image)) GTEST_SKIP() << "SKIPPED: " << kEapiImage << " missing";
  std::vector<uint8_t> fresh;
  ASSERT_TRUE(freshEapiImage(image, &fresh)) << "the image is not the one this test knows";
  const std::string freshPath =
      (std::string(P_tmpdir) + "/morvex_eapi_fresh_" + std::to_string(getpid()) + ".crt");
  FILE* out = fopen(freshPath.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  ASSERT_EQ(fwrite(fresh.data(), 1, fresh.size(), out), fresh.size());
  fclose(out);
  const struct {
    const std::string path;
    int32_t code;  // 0 pass, 255 a line of the screen differs
  } cases[] = {{freshPath, 0}, {kEapiImage, 255}};
  for (const auto& run : cases) {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    ASSERT_TRUE(benchCartridgeAttach(run.path, &error)) << error;
    EmulationRunLimits limits;
    limits.cycles = 4000000;
    EXPECT_EQ(benchRun(limits), kEmulationStopDebugCart) << run.path;
    EXPECT_EQ(benchDebugCartCode(), run.code) << run.path;
    benchMachineDestroy();
  }
  remove(freshPath.c_str());
}

}  // namespace
