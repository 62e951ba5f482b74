// Replays fixed requests through the single-instance socket's fuzz target (a real server thread, a
// stand-in taker), so the target builds with every compiler and inputs that once broke it stay fixed.
// The target traps where a request is posted other than exactly as sent, or answered wrongly.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/window/media_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

TEST(PipeRequestFuzzerReplay, SeedsRunWithoutATrap) {
  using namespace std::string_literals;
  const std::vector<std::string> inputs = {
      "",
      "/games/disk one.d64",
      "x.prg\0.d64"s,
      "\0"s,
      std::string(kMediaRequestTextSize - 1, 'a'),
      std::string(kMediaRequestTextSize, 'b'),
      std::string(20000, 'c'),
      "\xff\xfe\n\r\t.sid",
      "relative/../path.tap",
  };
  for (const std::string& input : inputs) {
    EXPECT_EQ(LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size()), 0);
  }
}

}  // namespace
