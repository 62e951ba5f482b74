// A crash check: replays fixed scripts through the drive-bus fuzz target, so the target builds with every
// compiler and scripts that once broke the drive stay fixed. The target traps where the drive stays busy
// after the C64 let go of the bus or touches anything outside its folder, so this test fails on those as on
// a crash and, in the AddressSanitizer and UndefinedBehaviorSanitizer build (label "unit"), on a memory
// fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(DriveBusFuzzerReplay, ScriptsRunWithoutATrap) {
  using namespace std::string_literals;
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {0},
      // Host folder: LOAD"GAME", the listing, SAVE"../X" and SAVE"NEW", the error channel.
      bytes("\000\000\004GAME\001\000\000\001$\001\000\021\004../X\022\003\001\010\000\023\000\021\003NEW\022\003\001\010\077\023\000\361\000"s),
      // A disk: LOAD"*", a command on channel 15, the error channel, lines left low, then released.
      bytes("\001\000\001*\001\000\362\002I0\361\000\004\004\007\007\007\007\005\010"s),
      // ATN held while the drive talks.
      bytes("\000\000\004GAME\001\000\004\003\001\003\005\377"s),
  };
  for (const std::vector<uint8_t>& input : inputs) EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace
