// The menu tree, its navigation, the item lines and the handler's cycles.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "app/config/settings.h"
#include "app/snapshot/gameplay.h"
#include "machine/emulation/emulation_thread.h"
#include "frontend/ui/hotkeys.h"
#include "frontend/ui/menu.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "machine/memory/memory_map.h"
#include "sid/sid_chip.h"

namespace {

// The menu state lives in globals shared by every test, so each test starts from defaults, a
// rebuilt tree and an open, unpaused menu with no recording; without this, one test's leftovers
// would change another's results.
struct Menu : ::testing::Test {
  void SetUp() override {
    settingsResetToDefaults();
    buildMenuTree();
    gMenuActionId = 0;
    gMenuOpen = 1;
    gSpeedOverride = 0;
    gPaused = 0;
    gGameplayRecording = 0;
    gGameplayRecorder.preReplaySnapshot.clear();
  }
  // Closes the menu so that tests run afterwards do not start with it open.
  void TearDown() override { gMenuOpen = 0; }
};

// Walks the tree depth first, counting every occurrence of each child id (the root itself is not
// counted) and checking that each child links back to the node that holds it.
void collect(const MenuNode* node, std::map<uint32_t, int>* seen) {
  for (const MenuNode* child : node->children) {
    ++(*seen)[child->id];
    EXPECT_EQ(child->parent, node);
    collect(child, seen);
  }
}

TEST(MenuPanel, RowsBackgroundAndBuildLineOfALevel) {
  // r = 0.05 H; the first line at H / 2 - (n - 1) r / 2; the background from the title row (one row above
  // the first line) down by n + 1 rows; the build line (r / 3 high) wholly below the background.
  struct Case {
    float height;
    size_t lines;
    float firstRow, title, top, bottom;
  };
  const Case cases[] = {
      {600.0f, 5, 240.0f, 210.0f, 210.0f, 390.0f},
      {600.0f, 1, 300.0f, 270.0f, 270.0f, 330.0f},
      {1080.0f, 12, 243.0f, 189.0f, 189.0f, 891.0f},
  };
  for (const Case& c : cases) {
    const MenuPanelLayout l = menuPanelLayout(c.height, c.lines);
    EXPECT_FLOAT_EQ(l.rowPitch, 0.05f * c.height);
    EXPECT_FLOAT_EQ(l.firstRowY, c.firstRow) << c.lines;
    EXPECT_FLOAT_EQ(l.titleY, c.title) << c.lines;
    EXPECT_FLOAT_EQ(l.backgroundTop, c.top) << c.lines;
    EXPECT_FLOAT_EQ(l.backgroundTop + l.backgroundHeight, c.bottom) << c.lines;
    // buildY is taken as the centre of a line r / 3 high, so its top edge is buildY - r / 6.
    EXPECT_GE(l.buildY - l.rowPitch / 6.0f, c.bottom) << c.lines << ": the build line reaches into the panel";
    EXPECT_LT(l.buildY, c.bottom + l.rowPitch) << c.lines << ": the build line is far from the panel";
  }
}

TEST_F(Menu, TreeInvariants) {
  std::map<uint32_t, int> seen;
  collect(&gMenuRoot, &seen);
  for (uint32_t id = 2; id <= 102; ++id) {
    SCOPED_TRACE(id);
    // Item 2 heads every level, so 18 is the number of non-empty levels, root included; 42 and 56
    // are each placed in two levels.
    const int expected = id == 2 ? 18 : (id == 42 || id == 56) ? 2 : 1;
    EXPECT_EQ(seen[id], expected);
  }
  // Every level starts with item 2, and has a title.
  std::function<void(const MenuNode*)> levels = [&](const MenuNode* node) {
    if (node->children.empty()) return;
    EXPECT_EQ(node->children[0]->id, 2u) << node->id;
    EXPECT_STRNE(menuLevelTitle(node->id), "") << node->id;
    for (const MenuNode* child : node->children) levels(child);
  };
  levels(&gMenuRoot);
  // A leaf such as 100 has no title.
  EXPECT_STREQ(menuLevelTitle(100), "");
}

TEST_F(Menu, NavigationWrapsAndBackspaceRestoresTheHighlight) {
  EXPECT_EQ(menuSelectPrevious(), 101u);  // from the first to the last
  EXPECT_EQ(menuSelectNext(), 2u);        // and around again
  EXPECT_EQ(menuSelectLast(), 101u);
  EXPECT_EQ(menuSelectFirst(), 2u);
  // Down to EMULATION MENU (the sixth entry) and in.
  for (int i = 0; i < 5; ++i) menuSelectNext();
  EXPECT_EQ(menuEnterSelected(), 54u);
  EXPECT_EQ(gMenuCurrent->id, 54u);
  // Entering a level puts the highlight on its first item.
  EXPECT_EQ(gMenuSelectedIndex, 0u);
  // The key state is cleared first, then a single pressed flag is set before each call to
  // menuHandleKeys.
  HostKeyState keys;
  keys.keyCallback = nullptr;
  hostKeysClear(&keys);
  keys.pressed[kVkBack].store(1);
  menuHandleKeys(&keys);
  EXPECT_EQ(gMenuCurrent, &gMenuRoot);
  // Going back highlights the entry of the level just left, not the parent's first item.
  EXPECT_EQ(gMenuCurrent->children[gMenuSelectedIndex]->id, 54u);
  EXPECT_EQ(gMenuOpen, 1);
  // BACKSPACE at the root closes the menu.
  keys.pressed[kVkBack].store(1);
  menuHandleKeys(&keys);
  EXPECT_EQ(gMenuOpen, 0);
  // RESUME (item 2) at the root also closes it; a leaf publishes its id without entering.
  gMenuOpen = 1;
  menuSelectFirst();
  keys.pressed[kVkReturn].store(1);
  menuHandleKeys(&keys);
  EXPECT_EQ(gMenuOpen, 0);
  menuSelectLast();
  // Last is 101, so one step back reaches 100, a leaf: its id is returned and the current level
  // stays the root.
  menuSelectPrevious();
  EXPECT_EQ(menuEnterSelected(), 100u);
  EXPECT_EQ(gMenuCurrent, &gMenuRoot);
}

TEST_F(Menu, ItemLines) {
  gSid2Address = 0xD420;
  gSid3Address = 0xD440;
  gSid2Enabled = 0;
  gSid3Enabled = 0;
  // Each line resets defaults, runs its optional before hook to set the state under test, then
  // compares label, suffix, colour class and greyed flag.
  struct Line {
    uint32_t id;
    std::function<void()> before;
    const char* label;
    const char* suffix;
    int colourClass;
    bool greyed;
  } lines[] = {
      {2, nullptr, "c BACK", " (BACKSPACE)", 0, false},
      {4, nullptr, "D64 file selector", " (SHIFT+ESC)", 0, true},
      {6, nullptr, "Play tape", " (ALT+CTRL+P)", 0, true},
      {11, nullptr, "Load last emulation state", " (ALT+CTRL+L)", 0, true},
      {15, nullptr, "Play the filtered playlist", "", 0, true},
      {26, [] { gScreenshotQuality = 2; }, "Screenshot quality: CRT Normal (4X)", "", 0, false},
      {31, nullptr, "VIC-II model: 6569R3 (PAL)", " (ALT+CTRL+V)", 0, false},
      {44, [] { gDisableSidBiases = 1; }, "Disable SID biases: Yes", "", 2, false},
      {56, [] { gPaused = 1; }, "Continue emulation", " (ALT+P)", 0, false},
      {58, nullptr, "Normal speed (Active)", " (ALT+F2)", 0, false},
      {65, nullptr, "Sprites indices: Hidden", " (ALT+I)", 1, false},
      {72, [] { sidChip(0).config.bytes[0] = 0x80 | 4; }, "Filter: Enabled", " (ALT+F)", 1, false},
      {73, [] { sidChip(0).config.bytes[0] = 4; sidChip(0).modelFlags = 0; }, "6581 filter distortion: Disabled",
       " (ALT + T)", 1, false},
      {78, [] { sidChip(1).config.bytes[0] = 0x08; }, "SID 2 oscillator 1: Enabled", " (ALT+4)", 1, true},
      {85, nullptr, "SID 2: Disabled (Address: $D420)", "", 1, false},
      {87, [] { gSid2Address = 0xD400; }, "SID 2 offset: $..00", " ADDRESS CONFLICT!", 0, false},
      {90, [] { gSid3Address = 0xD420; }, "SID 3 offset: $..20", " ADDRESS CONFLICT!", 0, false},
      {89, nullptr, "SID 3 page: $D4..", "", 0, false},
      {102, nullptr, "Exit", " (ALT+F4)", 0, false},
      {103, nullptr, "<n/a>", "", 0, false},
  };
  for (const Line& l : lines) {
    SCOPED_TRACE(l.id);
    settingsResetToDefaults();
    gPaused = 0;
    if (l.before) l.before();
    const MenuLine line = menuDescribeItem(l.id, false);
    EXPECT_EQ(line.label, l.label);
    EXPECT_EQ(line.suffix, l.suffix);
    EXPECT_EQ(line.colourClass, l.colourClass);
    EXPECT_EQ(line.greyed, l.greyed);
    // The SID addresses are restored after every line so that the moves made for 87 and 90 do not
    // reach the next line.
    gSid2Address = 0xD420;
    gSid3Address = 0xD440;
  }
  // With the second argument true, item 2 reads RESUME instead of BACK.
  EXPECT_EQ(menuDescribeItem(2, true).label, "c RESUME");
  EXPECT_TRUE(menuDescribeItem(3, false).asWritten);
  EXPECT_FALSE(menuDescribeItem(5, false).asWritten);
  gPaused = 0;
}

TEST_F(Menu, HandlerCycles) {
  struct Cycle {
    uint32_t id;
    std::function<int32_t()> read;
    // Worked example for 87: the offset steps by $20 within page $D4, so $D4E0 wraps to $D400; for
    // 86 the page steps and the $20 offset stays, skipping from $D7 to $DE.
    std::vector<int32_t> values;  // after each press, from the default
  } cycles[] = {
      {25, [] { return gScreenshotFileFormat; }, {2, 0, 1}},
      {26, [] { return gScreenshotQuality; }, {1, 2, 3, 4, 0}},
      // No AVI writer: 2 steps to 0.
      {27, [] { return gVideoRenderingFileFormat; }, {0, 1, 2, 0}},
      {86, [] { return static_cast<int32_t>(gSid2Address); }, {0xD520, 0xD620, 0xD720, 0xDE20, 0xDF20, 0xD420}},
      {87, [] { return static_cast<int32_t>(gSid2Address); }, {0xD440, 0xD460, 0xD480, 0xD4A0, 0xD4C0, 0xD4E0, 0xD400}},
  };
  for (const Cycle& c : cycles) {
    SCOPED_TRACE(c.id);
    settingsResetToDefaults();
    // Both SID 2 cycles start from $D420 whatever the previous cycle left.
    gSid2Address = 0xD420;
    for (int32_t expected : c.values) {
      menuHandleAction(c.id);
      EXPECT_EQ(c.read(), expected);
    }
  }
  // Id 89 steps SID 3's page; $C000 is outside the cycle, so it goes to $D4 and keeps its low byte
  // $00.
  gSid3Address = 0xC000;  // any other page steps to $D4
  menuHandleAction(89);
  EXPECT_EQ(gSid3Address, 0xD400);
  // The addresses go back to the values the other tests expect.
  gSid2Address = 0xD420;
  gSid3Address = 0xD440;
}

// ACKNOWLEDGMENTS opens the about page; ESC then brings the menu back.
TEST_F(Menu, AcknowledgmentsAndBack) {
  // Action 100 replaces the menu with the about text screen.
  menuHandleAction(100);
  EXPECT_EQ(gTextScreenOpen, 1);
  EXPECT_EQ(gShowAboutText, 1);
  EXPECT_EQ(gMenuOpen, 0);
  HostKeyState keys;
  keys.keyCallback = nullptr;
  hostKeysClear(&keys);
  keys.pressed[kVkEscape].store(1);
  // ESC is handled by the hotkey pass, which closes the text screen and reopens the menu.
  hotkeysRunPass(&keys, HotkeyFrame());
  EXPECT_EQ(gTextScreenOpen, 0);
  EXPECT_EQ(gMenuOpen, 1);
}

// Choosing "Pause emulation" in either of its two places does the same thing.
TEST_F(Menu, PauseFromBothPlaces) {
  for (uint32_t level : {52u, 55u}) {
    gPaused = 0;
    HostKeyState keys;
    keys.keyCallback = nullptr;
    hostKeysClear(&keys);
    // Finds the level with the given id by a depth-first search of the tree.
    std::function<MenuNode*(MenuNode*)> find = [&](MenuNode* node) -> MenuNode* {
      if (node->id == level) return node;
      for (MenuNode* child : node->children)
        if (MenuNode* found = find(child)) return found;
      return nullptr;
    };
    gMenuCurrent = find(&gMenuRoot);
    ASSERT_NE(gMenuCurrent, nullptr);
    // Moves the highlight to item 56 inside that level, so RETURN picks the same item from either
    // place.
    for (gMenuSelectedIndex = 0; gMenuCurrent->children[gMenuSelectedIndex]->id != 56; ++gMenuSelectedIndex) {
    }
    keys.pressed[kVkReturn].store(1);
    hotkeysRunPass(&keys, HotkeyFrame());
    EXPECT_EQ(gPaused, 1) << level;
  }
  // Leaves the emulation unpaused for later tests.
  gPaused = 0;
}

}  // namespace
