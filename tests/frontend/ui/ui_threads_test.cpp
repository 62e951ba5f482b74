// Under ThreadSanitizer: menu and hotkey actions fired while the emulation thread runs frames change the
// machine only while it is parked; a window thread types into the prompt while the render side copies it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "app/config/settings.h"
#include "app/window/text_input.h"
#include "app/window/window_input.h"
#include "frontend/ui/hotkeys.h"
#include "frontend/ui/menu.h"
#include "frontend/ui/osd_message.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "machine/memory/memory_map.h"
#include "platform/platform_time.h"
#include "sid/sid_chip.h"
#include "testbench/testbench.h"

namespace {

struct Action {
  uint8_t ctrl;
  int key;    // with left ALT (F11 alone)
  uint32_t item;  // or a menu item
};

// The actions that change the machine or what its loop reads.
const Action kActions[] = {
    {0, kVkF1 + 10, 0},       // soft reset
    {0, 0, 99},               // hard reset
    {0, '1', 0},              // voice switch
    {0, 'F', 0},              // filter switch
    {0, 'E', 0},              // external input
    {0, 'M', 0},              // SID model
    {0, 'T', 0},              // 6581 filter path
    {0, kVkNumpad0 + 7, 0},   // distortion (read by the filter)
    {0, kVkUp, 0},            // filter tuning
    {1, kVkNumpad0 + 8, 0},   // resonance maximum
    {1, 'V', 0},              // VIC-II model
    {0, kVkAdd, 0},           // idle byte
    {0, kVkF1 + 5, 0},        // border
    {0, 'L', 0},              // sprite collisions
    {0, 'J', 0},              // joystick ports
    {0, 'W', 0},              // warp
    {0, 'C', 0},              // CRT emulation (frame conversion)
    {0, 0, 85},               // SID 2 present
    {0, 0, 86},               // SID 2 page
    {0, 0, 87},               // SID 2 offset
    {0, 0, 44},               // SID biases
    {0, 0, 69},               // border rendering mode
    {0, 0, 46},               // video leak
    {0, 0, 56},               // pause
    {0, 0, 56},               // and continue
};

TEST(UiThreads, ActionsWaitForTheParkedEmulationThread) {
  BenchMachineOptions options;
  options.romDirectory = MORVEX_SHARED_DIR "/roms";
  std::string error;
  ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
  benchMachineDestroy();
  settingsResetToDefaults();
  gEnableOsdMessages = 1;
  gWarpMode = 1;
  restartEmulationThread();
  buildMenuTree();
  static HostKeyState keys;
  keys.keyCallback = nullptr;
  hostKeysClear(&keys);
  for (int round = 0; round < 3; ++round) {
    for (const Action& a : kActions) {
      // The render thread's side: the next frame is requested before the pass.
      waitEmulationParked();
      emulationRequestFrame();
      hostKeysClear(&keys);
      if (a.key) {
        if (a.key != kVkF1 + 10) {
          keys.down[kVkMenu].store(1);
          keys.down[kVkLMenu].store(1);
        }
        if (a.ctrl) keys.down[kVkControl].store(1);
        keys.down[static_cast<uint8_t>(a.key)].store(1);
        keys.pressed[static_cast<uint8_t>(a.key)].store(1);
      }
      gMenuActionId = a.item;
      hotkeysRunPass(&keys, HotkeyFrame());
    }
  }
  waitEmulationParked();
  stopEmulationThread();
  gPaused = 0;
  gWarpMode = 0;
  gSid2Enabled = 0;
  gSid2Address = 0xD420;
  settingsResetToDefaults();
}

TEST(UiThreads, WindowTypesWhileTheRenderSideCopies) {
  static TextInputField field;
  textInputAttach(&field, "", 256, kPromptTargetKeywords, nullptr, 0);
  std::atomic<bool> stop{false};
  std::atomic<int> typed{0};
  std::thread window([&] {
    const char* text = "keywords typed by the window thread ";
    for (int i = 0; !stop.load(std::memory_order_acquire); ++i) {
      textInputHandleMessage(&field, kWmChar, static_cast<uint8_t>(text[i % 36]));
      if (i % 7 == 6) textInputHandleMessage(&field, kWmKeyDown, kVkBack);
      if (i % 300 == 299) textInputHandleMessage(&field, kWmKeyDown, kVkHome);
      if (i % 301 == 300) textInputHandleMessage(&field, kWmKeyDown, kVkEnd);
      typed.fetch_add(1, std::memory_order_release);
    }
  });
  static TextInputView view;
  size_t longest = 0;
  int seen = 0;  // copies that held typed text
  // Copies while the other thread keeps typing (bounded in time on a loaded machine).
  const uint32_t start = platformTickMs();
  for (int frame = 0; (frame < 20000 || typed.load(std::memory_order_acquire) < 5000 || seen < 1000) &&
                      platformTickMs() - start < 10000;
       ++frame) {
    textInputView(&field, &view);
    const size_t length = std::strlen(view.text);
    ASSERT_LE(length, 256u);
    ASSERT_LE(view.cursor, length);
    longest = std::max(longest, length);
    if (length > 0) ++seen;
  }
  stop.store(true, std::memory_order_release);
  window.join();
  EXPECT_GT(longest, 0u);
  EXPECT_GE(seen, 1000);
  textInputAttach(&field, nullptr, 0, kPromptTargetNone, nullptr, 0);
}

}  // namespace
