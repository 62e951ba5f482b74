/*
 * Checks the on-screen message that postOsdMessage stores with its kind and a 3000 ms countdown,
 * and that osdMessageTakeFrame reports for a given time: whether it shows, its text, kind, alpha
 * and remaining time. The message is global state, so the fixture switches messages on and resets
 * before and after each test. Times are passed in as offsets from platformTickMs, so the fade and
 * timeout are checked without sleeping. The alpha stays 1 until 2000 ms and then falls linearly to
 * 0 at 3000 ms.
 */
#include "frontend/ui/osd_message.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform_time.h"

#include "app/config/settings.h"

namespace {

class OsdMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    gEnableOsdMessages = 1;
    osdMessageReset();
  }
  void TearDown() override {
    gEnableOsdMessages = 1;
    osdMessageReset();
  }
};

TEST_F(OsdMessage, ShownOpaqueThenFadesDuringTheThirdSecond) {
  postOsdMessage("State loaded");
  const uint32_t t0 = platformTickMs();
  OsdMessageFrame f;
  osdMessageTakeFrame(t0, &f);
  ASSERT_TRUE(f.visible);
  EXPECT_STREQ(f.text, "State loaded");
  EXPECT_FLOAT_EQ(f.alpha, 1.0f);
  osdMessageTakeFrame(t0 + 1900, &f);
  EXPECT_FLOAT_EQ(f.alpha, 1.0f);
  // Worked example: the fade runs from 2000 to 3000 ms, so 2500 ms gives (3000 - 2500) / 1000 =
  // 0.5.
  osdMessageTakeFrame(t0 + 2500, &f);  // posted 2500 ms ago: alpha 0.5 (its shadow 0.25)
  EXPECT_NEAR(f.alpha, 0.5f, 0.01f);
  EXPECT_NEAR(gOsdMessageAlpha, 0.5f, 0.01f);
  osdMessageTakeFrame(t0 + 3100, &f);
  EXPECT_FALSE(f.visible);
  // Once idle it stays idle.
  osdMessageTakeFrame(t0 + 100, &f);
  // An earlier time passed after the message has ended does not bring it back.
  EXPECT_FALSE(f.visible);
}

// While messages are disabled a post is dropped and the earlier message stays.
TEST_F(OsdMessage, DisabledPostChangesNothing) {
  postOsdMessage("VSync disabled");
  gEnableOsdMessages = 0;
  postOsdMessage("CRT emulation enabled");
  OsdMessageFrame f;
  osdMessageTakeFrame(platformTickMs(), &f);
  EXPECT_STREQ(f.text, "VSync disabled");
  osdMessageReset();
  gEnableOsdMessages = 1;  // switching it back on shows nothing until the next post
  osdMessageTakeFrame(platformTickMs(), &f);
  EXPECT_FALSE(f.visible);
}

TEST_F(OsdMessage, LaterPostWinsWithFullTime) {
  postOsdMessage("first");
  postOsdMessage("second", OsdMessageKind::ForcedVsync);
  const uint32_t t0 = platformTickMs();
  OsdMessageFrame f;
  osdMessageTakeFrame(t0, &f);
  EXPECT_STREQ(f.text, "second");
  EXPECT_EQ(f.kind, OsdMessageKind::ForcedVsync);
  // A later post replaces text and kind and restarts the full 3000 ms; the 10 ms slack covers
  // ticks passing between the post and t0.
  EXPECT_GE(f.remainingMs, 2990u);
  // The rate refresh rewrites the text without restarting the time.
  osdMessageReplaceText("Forced VSync to 60 Hz");
  osdMessageTakeFrame(t0 + 1000, &f);
  EXPECT_STREQ(f.text, "Forced VSync to 60 Hz");
  EXPECT_LE(f.remainingMs, 2000u);
}

// The refresh returns whether it rewrote the text: 59.94 Hz is written as "60 Hz".
TEST_F(OsdMessage, ForcedVsyncShowsTheMeasuredRateUntilBlendingStarts) {
  postOsdMessage("Forced VSync", OsdMessageKind::ForcedVsync);
  const uint32_t t0 = platformTickMs();
  OsdMessageFrame f;
  EXPECT_TRUE(osdMessageRefreshForcedVsync(t0 + 100, 59.94, true, false));
  osdMessageTakeFrame(t0 + 100, &f);
  EXPECT_STREQ(f.text, "Forced VSync to 60 Hz");
  // Frame blending switched on: the refresh stops and the text keeps the rate last written.
  EXPECT_FALSE(osdMessageRefreshForcedVsync(t0 + 200, 75.0, true, true));
  EXPECT_FALSE(osdMessageRefreshForcedVsync(t0 + 200, 75.0, false, false));
  osdMessageTakeFrame(t0 + 200, &f);
  EXPECT_STREQ(f.text, "Forced VSync to 60 Hz");
  // The countdown was never restarted: the message ends 3000 ms after the post.
  EXPECT_FALSE(osdMessageRefreshForcedVsync(t0 + 3100, 60.0, true, false));
  osdMessageTakeFrame(t0 + 3100, &f);
  EXPECT_FALSE(f.visible);
  // A plain message is never rewritten.
  postOsdMessage("VSync disabled");
  EXPECT_FALSE(osdMessageRefreshForcedVsync(platformTickMs(), 60.0, true, false));
}

// After the timeout the kind reads back as Plain and alive is cleared, so a stale Screenshot kind
// does not outlive its message.
TEST_F(OsdMessage, ScreenshotKindFallsBackToPlainOnTimeout) {
  postOsdMessage("Screenshot saved", OsdMessageKind::Screenshot);
  const uint32_t t0 = platformTickMs();
  OsdMessageFrame f;
  osdMessageTakeFrame(t0 + 3500, &f);
  EXPECT_FALSE(f.visible);
  bool alive = true;
  EXPECT_EQ(osdMessageCurrentKind(t0 + 3500, &alive), OsdMessageKind::Plain);
  EXPECT_FALSE(alive);
  postOsdMessage("Tape stopped");
  osdMessageTakeFrame(platformTickMs(), &f);
  EXPECT_EQ(f.kind, OsdMessageKind::Plain);
}

// A long text is cut to kOsdMessageMaxText - 1 characters, leaving room for the terminator; a null
// post gives an empty text.
TEST_F(OsdMessage, LongTextIsCutNotOverrun) {
  const std::string longText(1000, 'x');
  postOsdMessage(longText.c_str());
  OsdMessageFrame f;
  osdMessageTakeFrame(platformTickMs(), &f);
  EXPECT_EQ(std::string(f.text).size(), kOsdMessageMaxText - 1);
  postOsdMessage(nullptr);
  osdMessageTakeFrame(platformTickMs(), &f);
  EXPECT_STREQ(f.text, "");
}

}  // namespace
