// A crash check: replays fixed inputs through the music player's fuzz target (tune files with the driver
// and the injection, the song-length and STIL texts), so the target builds with every compiler and inputs
// that once broke it stay fixed; in the AddressSanitizer build (label "unit") a read outside a file fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/player/psid_fixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<uint8_t> bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> tuneInput(uint8_t song, const std::vector<uint8_t>& file) {
  std::vector<uint8_t> input = {0, song};
  input.insert(input.end(), file.begin(), file.end());
  return input;
}

TEST(TuneFuzzerReplay, SeedsRunWithoutATrap) {
  using namespace std::string_literals;
  PsidFields top;
  top.load = 0xFFF0;
  PsidFields load0;
  load0.load = 0;
  PsidFields low;
  low.load = 0x0400;
  low.init = 0x0400;
  PsidFields rsid = low;
  rsid.magic = "RSID";
  const std::vector<std::vector<uint8_t>> inputs = {
      {},
      {0},
      {0, 1, 'P', 'S', 'I', 'D'},
      tuneInput(1, psidFile(PsidFields(), std::vector<uint8_t>(16, 0x60))),
      tuneInput(200, psidFile(top, std::vector<uint8_t>(0x100, 0xEA))),   // data past $FFFF
      tuneInput(1, psidFile(load0, {0x00})),                               // load address 0, one byte
      tuneInput(1, psidFile(low, std::vector<uint8_t>(0xFC00, 0xEA))),     // no room for the driver
      tuneInput(1, psidFile(rsid, std::vector<uint8_t>(0xFC00, 0xEA))),
      bytes("\001[Database]\n; /A.sid\naaa=0:10 1:30.500 x 9: :\n; /B\n\n;\nbbb=\n"s),
      bytes("\001!a +b  c\n[Database]\n; /A.sid\naaa=0:10\n"s),
      bytes("\001[Database]\r\n; /\0\r\nk\0=0:01\r"s),
      // Lengths beyond any integer second count: their sum's text once converted out of range.
      bytes("\001[Database]\n; /A.sid\naaa=" + std::string(45, '9') + ":00\n; /B.sid\nbbb=" + std::string(45, '9') + ":00\n"),
      bytes("\002/A\r\nline\r\n\r\n/B\nx\n/C\n"s),
      bytes("\002\n\n/\n"s),
  };
  for (const std::vector<uint8_t>& input : inputs) EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

}  // namespace
