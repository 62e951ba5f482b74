// Window-system calls that must run on the main thread (the SDL video calls: full screen, clipboard,
// message boxes, showing and raising the window). Other threads post them here; the main thread's
// message loop runs them between its polls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

enum class MainThreadCallKind : uint8_t {
  ToggleFullscreen = 0,  // value: the monitor index (negative: the monitor the window is on)
  SetClipboardText = 1,  // text
  MessageBox = 2,        // text (caption "Morvex")
  ShowWindow = 3,
  RaiseWindow = 4,
  MouseCapture = 5,      // value: 1 = relative mouse mode on (1351 emulation), 0 = off
  GetClipboardText = 6,  // answered with the clipboard's text
  KeepDisplayAwake = 7,  // value: 1 = the screen saver stays off (running), 0 = it may start (paused)
};

// Where the answer of a call goes whose poster waits for it (shared, so that a poster that gave up leaves
// the main thread nothing dangling to write to).
struct MainThreadReply;

struct MainThreadCall {
  MainThreadCallKind kind = MainThreadCallKind::ShowWindow;
  int32_t value = 0;
  std::string text;
  std::shared_ptr<MainThreadReply> reply;  // null: nobody waits
};

constexpr int kMainThreadCallCapacity = 32;

// Queues a call; false when the queue is full (the call is dropped).
bool mainThreadPost(MainThreadCallKind kind, int32_t value = 0, const char* text = nullptr);
// Takes the oldest queued call (main thread); false when none is queued.
bool mainThreadTake(MainThreadCall* call);

// Answers a taken call whose poster waits (main thread); nothing happens for a call without a waiter.
void mainThreadAnswer(const MainThreadCall& call, const std::string& result);
// Posts a call and waits until the main thread has answered it. Gives up with false (result empty) when
// the queue is full or when the program stops first (gAppRunning cleared: the message loop is ending and
// will answer nothing more), so the caller can never hang. Not for the main thread itself.
bool mainThreadCallAndWait(MainThreadCallKind kind, int32_t value, const char* text, std::string* result);
// The clipboard's text for the render/UI thread, read on the main thread; empty when the clipboard holds
// no text or the program stops meanwhile.
std::string clipboardRequestText();
