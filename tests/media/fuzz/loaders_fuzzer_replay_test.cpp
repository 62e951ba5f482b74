// A crash check: replays fixed inputs through the small loaders' fuzz target (DCA1 sounds, the settings
// file), so the target builds with every compiler and inputs that once broke it stay fixed. The target
// traps where a loader breaks its own rules (a sound larger than its header or data allows, a sound or a
// settings text that does not survive a round trip), so this test fails on those as on a crash and, in the
// AddressSanitizer and UndefinedBehaviorSanitizer build (label "unit"), on a memory fault.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(LoadersFuzzerReplay, SeedsRunWithoutATrap) {
  using namespace std::string_literals;
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {0},
      // DCA1: 15 bytes asking for 4 GiB, 16 bytes asking for 646 MB.
      bytes("\000DCA1\377\377\377\377\104\254\000\000\020\001\377"s),
      bytes("\000DCA1\200\064\206\046\104\254\000\000\040\002\003\200"s),
      // One block of one 16-bit sample; made-up headers over a few blocks.
      bytes("\000DCA1\010\000\000\000\104\254\000\000\020\001\003\000\377\177"s),
      bytes("\001\010\001\000\003\001\000\017\000\200"s),
      bytes("\001\377\003\001\377\377\377\377\377\377"s),
      // Settings: groups, keys, values with '=' and blanks, lines without '=', CR without LF.
      bytes("\002SOUND_BUFFER_COUNT=4\r\n[PLAYLIST]\r\nA=b=c\r\nno equals\r\n\r[X]\rK = v \r\n"s),
      bytes("\002[]\r\n=\r\n[\r\n]\r\n"s),
  };
  for (const std::vector<uint8_t>& input : inputs) EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace
