// The emulation thread posts messages while the render thread draws them: every frame must see one
// whole posted text, never a torn or freed one (run under ThreadSanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/platform_time.h"
#include "frontend/ui/osd_message.h"

namespace {

const char* const kTexts[] = {
    "D64 disk image mounted",
    "x",
    "Framerate interpolation on VSync is enabled and this text is longer than the others by far, "
    "long enough that a torn copy of it would mix with the short ones",
    "VIC-II sprite-graphics collision detection disabled",
};

TEST(OsdMessageThreads, PostsFromAnotherThreadArriveWhole) {
  osdMessageReset();
  std::atomic<bool> stop{false};
  std::atomic<int> posts{0};
  std::thread poster([&] {
    for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
      postOsdMessage(kTexts[i % 4], (i & 1) ? OsdMessageKind::Plain : OsdMessageKind::Screenshot);
      posts.fetch_add(1, std::memory_order_release);
    }
  });
  // Read frames while the other thread keeps posting (bounded in time on a loaded machine).
  int seen = 0;
  const uint32_t start = platformTickMs();
  for (int frame = 0; (frame < 20000 || posts.load(std::memory_order_acquire) < 20000 || seen < 100) &&
                      platformTickMs() - start < 10000;
       ++frame) {
    OsdMessageFrame f;
    osdMessageTakeFrame(platformTickMs(), &f);
    if (!f.visible) continue;
    ++seen;
    bool known = false;
    for (const char* t : kTexts) known = known || std::strcmp(f.text, t) == 0;
    ASSERT_TRUE(known) << "torn text: " << f.text;
  }
  stop.store(true, std::memory_order_release);
  poster.join();
  EXPECT_GT(seen, 0);
  osdMessageReset();
}

}  // namespace
