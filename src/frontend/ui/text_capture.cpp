/*
 * Captures on-screen texts for tests. When the environment names a file, SIGUSR1 only sets an
 * atomic flag. The frame loop then consumes that flag at the start of the next frame, records
 * every drawn text with its colour while armed, and at the frame's end writes the collected lines
 * to the file and disarms. The call order is begin, record, end, once per frame.
 */
#include "frontend/ui/text_capture.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "foundation/file_buffer.h"

namespace {
std::string gCapturePath;
std::atomic<int> gCaptureRequested{0};
bool gCaptureArmed = false;
std::string gCaptureText;

// The handler only stores to an atomic flag; all other work is left to the frame loop.
void onCaptureSignal(int) { gCaptureRequested.store(1, std::memory_order_relaxed); }
}  // namespace

void textCaptureInit() {
  const char* path = getenv("MORVEX_TEXT_CAPTURE");
  if (!path || !*path) return;
  gCapturePath = path;
  struct sigaction action = {};
  action.sa_handler = onCaptureSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
}

// Echo is on even when the variable is set but empty, though an empty value never arms a capture.
bool textCaptureEchoOn() { return !gCapturePath.empty() || getenv("MORVEX_TEXT_CAPTURE") != nullptr; }

bool textCaptureBeginFrame() {
  if (gCapturePath.empty() || !gCaptureRequested.exchange(0, std::memory_order_relaxed)) return false;
  gCaptureArmed = true;
  gCaptureText.clear();
  return true;
}

bool textCaptureArmed() { return gCaptureArmed; }

void textCaptureRecord(const char* text, const float* color) {
  if (!gCaptureArmed || !text) return;
  char prefix[64];
  // A text drawn without a colour is recorded as opaque white, 1.000 for each channel.
  snprintf(prefix, sizeof(prefix), "%.3f %.3f %.3f %.3f\t", color ? color[0] : 1.0f, color ? color[1] : 1.0f,
           color ? color[2] : 1.0f, color ? color[3] : 1.0f);
  gCaptureText += prefix;
  gCaptureText += text;
  gCaptureText += '\n';
}

std::string textCaptureEndFrame() {
  if (!gCaptureArmed) return "";
  gCaptureArmed = false;
  writeFileReplacing(gCapturePath.c_str(), reinterpret_cast<const uint8_t*>(gCaptureText.data()), gCaptureText.size());
  // The window capture beside the text file uses the same path with .png appended.
  return gCapturePath + ".png";
}
