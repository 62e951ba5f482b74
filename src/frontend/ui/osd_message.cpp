/*
 * Keeps one on-screen message in a single mutex-guarded record that posting threads and the render
 * thread share. postOsdMessage copies the text and restarts the countdown from its default
 * duration. osdMessageTakeFrame, run once per frame, copies the text, kind and fade alpha into the
 * caller's frame, and returns the record to Plain once its time has run out. osdMessageReplaceText
 * and osdMessageRefreshForcedVsync rewrite the text in place without restarting the countdown.
 * Each public function takes the lock before it reads or writes the record.
 */
#include "frontend/ui/osd_message.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "app/config/settings.h"
#include "foundation/text_utils.h"
#include "frontend/ui/text_capture.h"
#include "platform/platform_time.h"

// Written only by osdMessageTakeFrame, under the lock; set to 0 once the message has expired.
float gOsdMessageAlpha = 0.0f;

namespace {

// The message record: text, kind and its countdown (default duration, active duration, start tick).
struct OsdMessageState {
  std::mutex guard;
  char text[kOsdMessageMaxText] = {};
  OsdMessageKind kind = OsdMessageKind::Plain;
  // Starts idle: 3000 ms default, an active duration of 0 and start tick 0. An active duration of
  // 0 is the state osdMessageReplaceText tests for.
  Countdown countdown{kOsdMessageDurationMs, 0, 0};
};
OsdMessageState gOsdMessage;

// Null becomes empty, and the copy always ends in a terminator: a 300-byte text keeps its first
// 255 bytes, and dst[255] = '\0'.
void copyText(char* dst, const char* src) {
  if (!src) src = "";
  const size_t n = std::min(std::strlen(src), static_cast<size_t>(kOsdMessageMaxText - 1));
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

}  // namespace

void postOsdMessage(const char* text, OsdMessageKind kind) {
  if (!gEnableOsdMessages) return;
  const uint32_t now = platformTickMs();
  // The echo runs before the lock, and a null text prints as empty.
  if (textCaptureEchoOn()) {
    std::printf("[OSD] %s\n", text ? text : "");
    std::fflush(stdout);
  }
  std::lock_guard<std::mutex> lock(gOsdMessage.guard);
  gOsdMessage.kind = kind;
  copyText(gOsdMessage.text, text);
  // The full default duration is used even when a message is still showing, so a new post replaces
  // it and starts its time again.
  countdownStartAt(&gOsdMessage.countdown, gOsdMessage.countdown.defaultDuration, now);
}

void osdMessageReplaceText(const char* text) {
  std::lock_guard<std::mutex> lock(gOsdMessage.guard);
  // Returns early when no countdown has started since the record was initialised or reset.
  if (gOsdMessage.countdown.activeDuration == 0) return;
  copyText(gOsdMessage.text, text);
}

void osdMessageTakeFrame(uint32_t nowMs, OsdMessageFrame* out) {
  std::lock_guard<std::mutex> lock(gOsdMessage.guard);
  const uint32_t remaining = countdownRemainingAt(&gOsdMessage.countdown, nowMs);
  // On expiry the kind goes back to Plain, so osdMessageRefreshForcedVsync stops rewriting an old
  // ForcedVsync text. The frame text is emptied, but the record's text is left as it was.
  if (remaining == 0) {
    gOsdMessage.kind = OsdMessageKind::Plain;
    out->visible = false;
    out->kind = OsdMessageKind::Plain;
    out->alpha = 0.0f;
    out->remainingMs = 0;
    out->text[0] = '\0';
    gOsdMessageAlpha = 0.0f;
    return;
  }
  out->visible = true;
  out->kind = gOsdMessage.kind;
  out->remainingMs = remaining;
  // The alpha stays fully opaque until the last second, then fades linearly: 2500 ms left gives
  // 1.0, and 400 ms left gives 0.4.
  out->alpha = std::min(1.0f, static_cast<float>(remaining) * 0.001f);
  std::memcpy(out->text, gOsdMessage.text, kOsdMessageMaxText);
  gOsdMessageAlpha = out->alpha;
}

bool osdMessageRefreshForcedVsync(uint32_t nowMs, double displayRate, bool vsyncEffective, bool blending) {
  std::lock_guard<std::mutex> lock(gOsdMessage.guard);
  // Only a ForcedVsync message is rewritten, and only while VSync is in effect and frame blending
  // is off.
  if (gOsdMessage.kind != OsdMessageKind::ForcedVsync || !vsyncEffective || blending) return false;
  if (!countdownRunningAt(gOsdMessage.countdown, nowMs)) return false;
  // The rate is rounded before the cast, so 59.94 becomes 60 and the text reads "Forced VSync to
  // 60 Hz".
  std::snprintf(gOsdMessage.text, kOsdMessageMaxText, "Forced VSync to %d Hz", static_cast<int>(std::round(displayRate)));
  return true;
}

OsdMessageKind osdMessageCurrentKind(uint32_t nowMs, bool* alive) {
  std::lock_guard<std::mutex> lock(gOsdMessage.guard);
  const bool on = countdownRunningAt(gOsdMessage.countdown, nowMs);
  // alive is optional; a null pointer skips it.
  if (alive) *alive = on;
  return gOsdMessage.kind;
}

void osdMessageReset() {
  std::lock_guard<std::mutex> lock(gOsdMessage.guard);
  gOsdMessage.text[0] = '\0';
  gOsdMessage.kind = OsdMessageKind::Plain;
  countdownInit(&gOsdMessage.countdown);
  // Puts the default back after countdownInit, so the next post runs the full 3000 ms whatever
  // countdownInit leaves in that field.
  gOsdMessage.countdown.defaultDuration = kOsdMessageDurationMs;
}
