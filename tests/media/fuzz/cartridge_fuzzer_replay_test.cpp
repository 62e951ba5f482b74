// A crash check: replays fixed inputs through the CRT cartridge fuzz target, so the target builds with
// every compiler and inputs that once stopped it stay fixed. The target traps where the cartridge breaks its
// own rules (a programmed byte that reads back wrong, a packet past the file bytes, a saved-state body that
// does not read back, a refused body that changed the record), so this test fails on those as on a crash
// and, in the AddressSanitizer and UndefinedBehaviorSanitizer build (label "unit"), on a memory fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(CartridgeFuzzerReplay, SeedsRunWithoutATrap) {
  using namespace std::string_literals;
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {0, 0, 0},
      // EasyFlash behind a made-up header: program, sector erase, time passing, state body out and in, a
      // hostile body; one 8 KB ROML packet.
      bytes("\077\006\000\011\000\000\252\011\001\000\240\012\042\000\017\011\000\000\200\011\000\000\060\013\377\377"
            "\000\016\000\000\000\017\020\000\006CHIP\000\000\040\020\000\000\000\000\200\000\040\000"s),
      // Ocean behind a made-up header, a bank switch to a bank the image lacks.
      bytes("\013\003\000\005\000\000\001\000\000\000\000\016\000\000\000CHIP\000\000\020\020\000\000\000\001\200\000"
            "\020\000"s),
      // A header length far past the end of the image (the chain ends there, with no packet).
      bytes("\000\001\000\077\000\000\000C64 CARTRIDGE   \013\013\013\013\013\000\000\000\100\001\000\000\000\000\001"s +
            std::string(48, '\0') + "IP\000\000\000\000"s),
      // A packet length of 0 and one below 16.
      bytes("\000\000\000C64 CARTRIDGE   \000\000\000\100\001\000\000\040"s + std::string(40, '\0') +
            "CHIP\000\000\000\000CHIP\000\000\000\010"s),
  };
  for (const std::vector<uint8_t>& input : inputs) EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace
