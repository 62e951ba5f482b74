// Window-system calls that must run on the main thread (the SDL video calls: full screen, clipboard,
// message boxes, showing and raising the window). Other threads post them here; the main thread's
// message loop runs them between its polls.
#pragma once

#include <cstdint>
#include <string>

enum class MainThreadCallKind : uint8_t {
  ToggleFullscreen = 0,  // value: the monitor index (negative: the monitor the window is on)
  SetClipboardText = 1,  // text
  MessageBox = 2,        // text (caption "Morvex")
  ShowWindow = 3,
  RaiseWindow = 4,
  MouseCapture = 5,      // value: 1 = relative mouse mode on (1351 emulation), 0 = off
};

struct MainThreadCall {
  MainThreadCallKind kind = MainThreadCallKind::ShowWindow;
  int32_t value = 0;
  std::string text;
};

constexpr int kMainThreadCallCapacity = 32;

// Queues a call; false when the queue is full (the call is dropped).
bool mainThreadPost(MainThreadCallKind kind, int32_t value = 0, const char* text = nullptr);
// Takes the oldest queued call (main thread); false when none is queued.
bool mainThreadTake(MainThreadCall* call);
