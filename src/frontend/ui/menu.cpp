/*
 * Builds the on-screen menu as a tree of numbered items, keeps track of the open level and the
 * highlighted row, and maps item ids to labels and actions. buildMenuTree fills the tree under the
 * static root. The selection functions move gMenuCurrent and gMenuSelectedIndex, and
 * menuEnterSelected stores the chosen id in gMenuActionId, which menuHandleKeys and
 * menuHandleAction act on. menuDescribeItem reads the live settings and machine state on every
 * call, so a row's text, greyed flag and colour class follow changes without a rebuild. An id
 * placed under two parents looks and acts the same in both places.
 */
#include "frontend/ui/menu.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "app/config/settings.h"
#include "app/recording/rendering.h"
#include "app/recording/screenshot.h"
#include "app/recording/video_encoder.h"
#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_snapshot.h"
#include "app/window/media_request.h"
#include "foundation/console_lines.h"
#include "foundation/thread_record.h"
#include "frontend/media/media_dispatch.h"
#include "frontend/ui/debugger.h"
#include "frontend/actions/recording_actions.h"
#include "frontend/ui/hotkeys.h"
#include "frontend/ui/osd_message.h"
#include "frontend/ui/prompts.h"
#include "machine/bus/c64_bus.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"
#include "machine/memory/memory_map.h"
#include "machine/vic/vic_ii.h"
#include "media/cartridge/cartridge.h"
#include "media/disk/d64_image.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "media/tape/tape_image.h"
#include "sid/sid_chip.h"
#include "app/media/music_player.h"
#include "media/player/sid_tune.h"

// The root has no parent and id 1, which is the id menuLevelTitle maps to "MAIN MENU". Because its
// parent is null, menuGoUp returns 0 at this level, and that is the signal menuHandleKeys uses to
// close the menu.
MenuNode gMenuRoot{nullptr, 1, {}};
// The level whose children are listed now, and the index of the highlighted child within it. Both
// are reset by buildMenuTree and changed only by the selection functions below.
MenuNode* gMenuCurrent = &gMenuRoot;
uint64_t gMenuSelectedIndex = 0;

namespace {
// Whatever tree is still built when the program ends is freed with the root's own lifetime.
struct MenuTreeOwner {
  // Runs during static destruction. freeMenuTree deletes only the children, never the node it is
  // given, so the statically allocated root itself is never deleted.
  ~MenuTreeOwner() { freeMenuTree(&gMenuRoot); }
} gMenuTreeOwner;
}  // namespace

// These are defined elsewhere. Items 57 and 59 compare the smoothed frame rate with the nominal
// one to decide which speed item reads "(Active)".
double nominalFrameRate();
extern double gFramesPerSecondSmoothed;

// The parent takes ownership of the new node. That node is later deleted only by freeMenuTree, run
// on one of its ancestors.
MenuNode* menuNodeAddChild(MenuNode* parent, uint32_t id) {
  MenuNode* node = new MenuNode{parent, id, {}};
  parent->children.push_back(node);
  return node;
}

// Works depth first: it frees each child's subtree before deleting the child, then empties the
// list. The given node stays valid and can be filled again, which is what buildMenuTree relies on.
void freeMenuTree(MenuNode* node) {
  for (MenuNode* child : node->children) {
    freeMenuTree(child);
    delete child;
  }
  node->children.clear();
}

namespace {

// Adds one child for each id from first to last, both ends included. If first is greater than
// last, nothing is added.
void addRange(MenuNode* level, uint32_t first, uint32_t last) {
  for (uint32_t id = first; id <= last; ++id) menuNodeAddChild(level, id);
}

// Every submenu gets item 2 as its first child. Item 2 is the BACK row, so entering a level (which
// resets the index to 0) highlights BACK first.
MenuNode* addLevel(MenuNode* parent, uint32_t id) {
  MenuNode* level = menuNodeAddChild(parent, id);
  menuNodeAddChild(level, 2);
  return level;
}

}  // namespace

void buildMenuTree() {
  // Frees any earlier tree first, so calling this again rebuilds the menu instead of adding a
  // second copy under the root.
  freeMenuTree(&gMenuRoot);
  MenuNode* root = &gMenuRoot;
  // At the root, item 2 reads "RESUME" rather than "BACK", because menuDescribeItem is told when
  // it is at the root.
  menuNodeAddChild(root, 2);
  MenuNode* file = addLevel(root, 3);
  addRange(file, 4, 11);
  MenuNode* psid = addLevel(root, 12);
  addRange(psid, 13, 16);
  MenuNode* recording = addLevel(root, 17);
  addRange(recording, 18, 23);
  MenuNode* recordSettings = addLevel(recording, 24);
  addRange(recordSettings, 25, 28);
  MenuNode* preferences = addLevel(root, 29);
  MenuNode* video = addLevel(preferences, 30);
  addRange(video, 31, 40);
  MenuNode* audio = addLevel(preferences, 41);
  addRange(audio, 42, 47);
  MenuNode* visualizers = addLevel(audio, 48);
  addRange(visualizers, 49, 51);
  MenuNode* general = addLevel(preferences, 52);
  menuNodeAddChild(general, 53);
  // Id 56 (pause/continue) also appears in the speed menu. Both rows share one label and one
  // action because both are keyed by the id alone.
  menuNodeAddChild(general, 56);
  MenuNode* emulation = addLevel(root, 54);
  MenuNode* speed = addLevel(emulation, 55);
  addRange(speed, 56, 61);
  MenuNode* vic = addLevel(emulation, 62);
  addRange(vic, 63, 70);
  MenuNode* sid = addLevel(emulation, 71);
  // Id 42 (SID model) is already in the audio menu and is repeated here ahead of the filter items
  // 72 and 73.
  menuNodeAddChild(sid, 42);
  addRange(sid, 72, 73);
  MenuNode* channels = addLevel(sid, 74);
  addRange(channels, 75, 83);
  MenuNode* multi = addLevel(sid, 84);
  addRange(multi, 85, 90);
  MenuNode* input = addLevel(emulation, 91);
  addRange(input, 92, 96);
  // Items 97 to 99 come after the four emulation submenus, directly in the emulation level.
  addRange(emulation, 97, 99);
  menuNodeAddChild(root, 100);
  MenuNode* exit = addLevel(root, 101);
  menuNodeAddChild(exit, 102);
  // A rebuild always starts at the top of the main menu, whatever level was open before.
  gMenuCurrent = root;
  gMenuSelectedIndex = 0;
}

namespace {

// Pulls an out-of-range index back to the last child. This keeps the index usable after a level
// has shrunk, and the clamp is stored, not just applied to this read. An empty level returns id 0.
uint32_t highlightedId() {
  const std::vector<MenuNode*>& children = gMenuCurrent->children;
  if (children.empty()) return 0;
  if (gMenuSelectedIndex >= children.size()) gMenuSelectedIndex = children.size() - 1;
  return children[gMenuSelectedIndex]->id;
}

}  // namespace

uint32_t menuSelectNext() {
  const size_t n = gMenuCurrent->children.size();
  if (n == 0) return 0;
  // Wraps around: with 8 children, index 7 goes to 0.
  gMenuSelectedIndex = gMenuSelectedIndex + 1 >= n ? 0 : gMenuSelectedIndex + 1;
  return highlightedId();
}

uint32_t menuSelectPrevious() {
  const size_t n = gMenuCurrent->children.size();
  if (n == 0) return 0;
  // Wraps the other way. Index 0, or any index past the end, moves to the last child: with 8
  // children, 0 goes to 7.
  gMenuSelectedIndex = gMenuSelectedIndex == 0 || gMenuSelectedIndex >= n ? n - 1 : gMenuSelectedIndex - 1;
  return highlightedId();
}

// On an empty level this sets index 0, and highlightedId then returns 0.
uint32_t menuSelectFirst() {
  gMenuSelectedIndex = 0;
  return highlightedId();
}

uint32_t menuSelectLast() {
  const size_t n = gMenuCurrent->children.size();
  gMenuSelectedIndex = n == 0 ? 0 : n - 1;
  return highlightedId();
}

// Returns 0 only when already at the root, because every other level has a parent with a nonzero
// id. The caller reads 0 as "close the menu".
uint32_t menuGoUp() {
  MenuNode* left = gMenuCurrent;
  if (!left->parent) {
    gMenuSelectedIndex = 0;
    return 0;
  }
  gMenuCurrent = left->parent;
  gMenuSelectedIndex = 0;
  const std::vector<MenuNode*>& children = gMenuCurrent->children;
  // Highlights the submenu entry that was just left, found by its id, so going back lands on that
  // row. If no child matches, the index stays at 0.
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i]->id == left->id) {
      gMenuSelectedIndex = i;
      break;
    }
  }
  return gMenuCurrent->id;
}

// Selecting a row with children opens that level. A leaf row leaves the level as it is. In both
// cases the id is stored in gMenuActionId and returned, so a caller can act on it in the same
// pass.
uint32_t menuEnterSelected() {
  const std::vector<MenuNode*>& children = gMenuCurrent->children;
  if (children.empty()) return 0;
  if (gMenuSelectedIndex >= children.size()) gMenuSelectedIndex = children.size() - 1;
  MenuNode* chosen = children[gMenuSelectedIndex];
  if (!chosen->children.empty()) {
    gMenuCurrent = chosen;
    gMenuSelectedIndex = 0;
  }
  gMenuActionId = chosen->id;
  return chosen->id;
}

// Only level ids have titles. Any other id gives an empty string.
const char* menuLevelTitle(uint32_t id) {
  switch (id) {
    case 1: return "MAIN MENU";
    case 3: return "FILE MENU";
    case 12: return "PSID MENU";
    case 17: return "RECORDING MENU";
    case 24: return "RECORDING SETTINGS";
    case 29: return "PREFERENCES";
    case 30: return "VIDEO SETTINGS";
    case 41: return "AUDIO SETTINGS";
    case 48: return "VISUALIZER SETTINGS";
    case 52: return "GENERAL SETTINGS";
    case 54: return "EMULATION MENU";
    case 55: return "SPEED MENU";
    case 62: return "VIC-II MENU";
    case 71: return "SID MENU";
    case 74: return "TOGGLE CHANNELS";
    case 84: return "MULTI-SID SETTINGS";
    case 91: return "INPUT MENU";
    case 101: return "EXIT TO HOST OS";
    default: return "";
  }
}

// Bright colour for a row's colour class: 0 is yellow, 1 yellow-green, 2 orange. Classes outside
// 0..2 are clamped, so -1 uses class 0 and 5 uses class 2.
void menuClassColour(int colourClass, float rgb[3]) {
  static const float kColours[3][3] = {{1.0f, 1.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {1.0f, 0.5f, 0.0f}};
  const float* c = kColours[std::clamp(colourClass, 0, 2)];
  rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
}

// The darker counterpart of each class, clamped the same way. Each channel is a fixed value, not a
// single scale factor applied to the bright colour.
void menuClassDimColour(int colourClass, float rgb[3]) {
  static const float kColours[3][3] = {{0.375f, 0.25f, 0.0f}, {0.1875f, 0.25f, 0.0f}, {0.375f, 0.125f, 0.0f}};
  const float* c = kColours[std::clamp(colourClass, 0, 2)];
  rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
}

namespace {

// A recording (or a loaded gameplay file) is held that a replay can start from.
bool frontGameplayHeld() { return !gGameplayRecorder.startSnapshot.empty() && !gGameplayRecorder.events.empty(); }

// The result is limited to 159 characters, and anything longer is cut off. The pattern has to
// consume exactly one string argument.
std::string format(const char* pattern, const char* value) {
  char text[160];
  snprintf(text, sizeof(text), pattern, value);
  return text;
}

const char* enabled(bool on) { return on ? "Enabled" : "Disabled"; }
const char* yesNo(bool on) { return on ? "Yes" : "No"; }
const char* visible(bool on) { return on ? "Visible" : "Hidden"; }
// Maps "normal" to class 1 and anything else to class 2. Callers negate the flag wherever the
// enabled state is the unusual one.
int classBy(bool normal) { return normal ? 1 : 2; }

bool recordingOrReplaying() { return gameplayIsRecording() || gameplayIsReplaying(); }

// State 2 reads "Force stop", 1 reads "Stop", and any other value reads "Start".
const char* recordingWord(uint8_t state) { return state == 2 ? "Force stop" : state == 1 ? "Stop" : "Start"; }

// SID 2 (chip 1) or SID 3 (chip 2): presence, address and its conflict with the others.
uint16_t extraSidAddress(int chip) { return chip == 1 ? gSid2Address : gSid3Address; }
// Chip 1 is SID 2 and chip 2 is SID 3, which matches sidChip indexing where chip 0 is the first
// SID.
bool extraSidPresent(int chip) { return (chip == 1 ? gSid2Enabled : gSid3Enabled) != 0; }
// Counts as a conflict if the address is $D400, or equals the other extra SID's address. The other
// SID's enabled state is not checked. For example, SID 2 and SID 3 both at $D420 makes both offset
// rows show the warning.
bool extraSidConflict(int chip) {
  const uint16_t address = extraSidAddress(chip);
  return address == 0xD400 || address == extraSidAddress(chip == 1 ? 2 : 1);
}

// Field 0 is the presence row, 1 the page (high byte) and 2 the offset (low byte). Address $DE40
// shows "page: $DE.." and "offset: $..40".
void describeExtraSid(int chip, int field, MenuLine* line) {
  char text[96];
  const uint16_t address = extraSidAddress(chip);
  switch (field) {
    case 0:
      snprintf(text, sizeof(text), "SID %d: %s (Address: $%04X)", chip + 1, enabled(extraSidPresent(chip)), address);
      // An enabled extra SID is drawn in class 2, a disabled one in class 1.
      line->colourClass = classBy(!extraSidPresent(chip));
      break;
    case 1:
      snprintf(text, sizeof(text), "SID %d page: $%02X..", chip + 1, address >> 8);
      break;
    default:
      snprintf(text, sizeof(text), "SID %d offset: $..%02X", chip + 1, address & 0xFF);
      if (extraSidConflict(chip)) line->suffix = " ADDRESS CONFLICT!";
      break;
  }
  line->label = text;
}

// Names indexed by the stored setting value. named() shows "<n/a>" for any value outside the
// table.
const char* const kVisualizerModeNames[6] = {"Off", "Output only", "Oscillators", "Output and oscillators",
                                             "Input and detailed output", "Oscillator frequencies"};
const char* const kScreenshotFormats[3] = {"BMP", "PNG", "JPEG"};
const char* const kScreenshotQualities[5] = {"Plain", "CRT Low (2X)", "CRT Normal (4X)", "CRT High (8X)",
                                             "CRT Ultra (16X)"};
const char* const kRenderingFormats[4] = {"BMP + WAV", "PNG + WAV", "JPEG + WAV", "AVI"};

// The array size N is deduced from the table, so a negative index or one at N or above never reads
// past it.
template <size_t N>
const char* named(const char* const (&names)[N], int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < N ? names[index] : "<n/a>";
}

}  // namespace

// Builds a fresh MenuLine for the id on every call, from the current globals. Unknown ids get the
// label "<n/a>".
MenuLine menuDescribeItem(uint32_t id, bool atRoot) {
  MenuLine line;
  switch (id) {
    // Level items, the back/resume row, the acknowledgments row and the exit level have asWritten
    // set.
    case 2: case 3: case 12: case 17: case 24: case 29: case 30: case 41: case 48: case 52: case 54: case 55:
    case 62: case 71: case 74: case 84: case 91: case 100: case 101:
      line.asWritten = true;
      break;
    default:
      break;
  }
  // Computed once before the switch. Only case 73 uses it, to pick the colour class.
  const bool sid1Is6581 = (sidChip(0).config.bytes[0] & 7) < 4;
  switch (id) {
    case 2:
      line.label = format("c %s", atRoot ? "RESUME" : "BACK");
      line.suffix = " (BACKSPACE)";
      break;
    case 3: line.label = "FILE MENU d"; break;
    case 4:
      line.label = "D64 file selector";
      line.suffix = " (SHIFT+ESC)";
      line.greyed = !frontDiskInDrive8();
      break;
    case 5: {
      line.label = "Eject disk";
      line.greyed = !frontDiskInDrive8();
      // The name is only fetched while a disk is in drive 8. Otherwise the pointer is null and no
      // suffix is added.
      if (const uint8_t* name = frontDiskInDrive8() ? d64GetDiskName(&gDriveRecords[0].disk) : nullptr) {
        // Copies exactly 16 bytes, then cuts at the first 0xA0 byte. If no 0xA0 byte is present,
        // find returns npos and all 16 bytes are kept.
        std::string text(reinterpret_cast<const char*>(name), 16);
        text = text.substr(0, text.find('\xA0'));
        line.suffix = " " + text;
      }
      break;
    }
    case 6:
      line.label = format("%s tape", gTapeImage.playFlag ? "Stop" : "Play");
      line.suffix = " (ALT+CTRL+P)";
      line.greyed = !frontTapeMounted();
      break;
    case 7: {
      line.label = "Rewind tape";
      line.greyed = !frontTapeMounted();
      if (frontTapeMounted()) {
        char text[48];
        // The counter is the tape's cycle count divided by a fixed constant, printed with one
        // decimal in a field at least three characters wide.
        snprintf(text, sizeof(text), " Counter: %03.1f", gTapeImage.cycleCount / 1280822.375);
        line.suffix = text;
      }
      break;
    }
    case 8:
      line.label = "Eject tape";
      line.greyed = !frontTapeMounted();
      break;
    case 9: {
      line.label = "Detach cartridge";
      line.greyed = !gCartridge.inserted;
      char name[64] = {};
      cartridgeDisplayNameCopy(name, sizeof(name));
      // The suffix needs both an inserted cartridge and a non-empty name. The buffer is zeroed
      // first, so a copy that writes nothing leaves name[0] at zero.
      if (gCartridge.inserted && name[0]) line.suffix = std::string(" ") + name;
      break;
    }
    case 10:
      line.label = "Save emulation state";
      line.suffix = " (ALT+CTRL+S)";
      line.greyed = recordingOrReplaying();
      break;
    case 11:
      line.label = "Load last emulation state";
      line.suffix = " (ALT+CTRL+L)";
      line.greyed = gLastStateImage.empty() || recordingOrReplaying();
      break;
    case 12: line.label = "PSID MENU d"; break;
    case 13: line.label = format("Auto play next tune: %s", yesNo(gPsidPlayerAutoPlayNext)); break;
    case 14: line.label = "Enter keywords for filtering PSID paths"; break;
    case 15:
    case 16:
      line.label = id == 15 ? "Play the filtered playlist" : "Play the filtered playlist shuffled";
      // Both playlist rows are greyed while no records are loaded. The action repeats the same
      // check and shows a hint message instead.
      line.greyed = hvscRecordCount() == 0;
      break;
    case 17: line.label = "RECORDING MENU d"; break;
    case 18: {
      // Relaxed atomic read of the saving flag. While it is set, the row shows "Saving..." and is
      // greyed.
      const bool saving = gScreenshotSaving.load(std::memory_order_relaxed) != 0;
      line.label = "Take a screenshot";
      line.suffix = saving ? " (ALT+S) Saving..." : " (ALT+S)";
      line.greyed = saving;
      break;
    }
    case 19:
      line.label = gameplayIsRecording() ? "Stop gameplay recording" : "Record gameplay";
      line.suffix = " (ALT+R)";
      line.greyed = gameplayIsReplaying() || gPsidMode;
      break;
    case 20:
      line.label = gameplayIsReplaying() ? "Stop gameplay replaying" : "Replay last gameplay recording";
      line.suffix = " (ALT+CTRL+R)";
      line.greyed = !frontGameplayHeld() || gameplayIsRecording();
      break;
    case 21: {
      const bool rendering = gameplayIsReplaying() && gGameplayRenderActive;
      line.label = rendering ? "Stop gameplay rendering" : "Render last gameplay recording";
      // Greyed when there is nothing to replay, while recording, or while a replay or sound
      // recording is running that this render did not start. An active render stays selectable so
      // it can be stopped.
      line.greyed = !frontGameplayHeld() || gameplayIsRecording() ||
                    ((gameplayIsReplaying() || soundRecordingState() != 0) && !gGameplayRenderActive);
      break;
    }
    case 22:
      line.label = format(gPsidMode ? "%s SID sound recording" : "%s sound recording",
                          recordingWord(soundRecordingState()));
      line.suffix = " (ALT+CTRL+SHIFT+S)";
      line.greyed = gGameplayRenderActive || gSidVideoActive;
      break;
    case 23:
      line.label = format("%s recording SID video", recordingWord(sidVideoRecordingState()));
      // SID video can only start in PSID mode, with no gameplay recording, replay or render
      // running, and no sound recording of its own kind already going.
      line.greyed = !gPsidMode || recordingOrReplaying() || gGameplayRenderActive ||
                    (soundRecordingState() != 0 && !gSidVideoActive);
      break;
    case 24: line.label = "RECORD SETTINGS d"; break;
    case 25: line.label = format("Screenshot file format: %s", named(kScreenshotFormats, gScreenshotFileFormat)); break;
    case 26: line.label = format("Screenshot quality: %s", named(kScreenshotQualities, gScreenshotQuality)); break;
    case 27:
      line.label = format("Video rendering file format: %s", named(kRenderingFormats, gVideoRenderingFileFormat));
      break;
    case 28:
      line.label = format("Video rendering quality: %s", gVideoRenderingFullFeatured ? "Full featured" : "Plain");
      break;
    case 29: line.label = "PREFERENCES d"; break;
    case 30: line.label = "VIDEO SETTINGS d"; break;
    case 31:
      // The model is clamped to 0..2 before indexing, so an out-of-range setting shows the nearest
      // model's name.
      line.label = format("VIC-II model: %s", kVideoStandardTiming[std::clamp<int32_t>(gVicIiModel, 0, 2)].name);
      line.suffix = " (ALT+CTRL+V)";
      line.greyed = recordingOrReplaying();
      break;
    case 32:
      line.label = format("Fullscreen: %s", enabled(gFullscreenActive));
      line.suffix = " (F9)";
      break;
    case 33:
      line.label = format("VSync: %s", enabled(gVsync));
      line.suffix = " (ALT+F5)";
      break;
    case 34:
      line.label = format("Framerate Interpolation: %s", enabled(gFramerateInterpolation));
      line.suffix = " (ALT+CTRL+F5)";
      break;
    case 35:
      line.label = format("CRT Emulation: %s", enabled(gEnableCrtEmulation));
      line.suffix = " (ALT+C)";
      break;
    case 36:
      line.label = format("CRT Type: %s", gMonochromeCrt ? "Monochrome" : "Color");
      line.suffix = " (ALT+CTRL+C)";
      break;
    case 37:
      line.label = format("Show CRT monitor: %s", yesNo(gShowCrtMonitor));
      line.suffix = " (F10, ALT+PGUP/PGDN to Zoom)";
      break;
    case 38:
      line.label = format("Video Size: %s", gFullVideoSize ? "Full PAL Resolution" : "Normal");
      line.suffix = " (ALT+F8)";
      break;
    case 39: line.label = format("Sprite tracking (Action camera): %s", enabled(gSpriteTracking)); break;
    case 40: line.label = format("OSD messages: %s", enabled(gEnableOsdMessages)); break;
    case 41: line.label = "AUDIO SETTINGS d"; break;
    case 42:
      // Indexes the names with the low three bits of the first SID's config byte 0. This is the
      // same field that sid1Is6581 compares with 4.
      line.label = format("SID Model: %s", kSidModelNames[sidChip(0).config.bytes[0] & 7]);
      line.suffix = " (ALT+M)";
      break;
    case 43:
      line.label = format("Surround audio: %s", enabled(gEnableSurroundAudio));
      line.suffix = " (ALT+K)";
      break;
    case 44:
      line.label = format("Disable SID biases: %s", yesNo(gDisableSidBiases));
      line.colourClass = classBy(!gDisableSidBiases);
      break;
    case 45:
      line.label = format("Isolate SID master volume digi: %s", yesNo(gIsolateSidMasterVolumeDigi));
      line.colourClass = classBy(!gIsolateSidMasterVolumeDigi);
      break;
    case 46: line.label = format("Video leak: %s", enabled(gEnableVideoLeak)); break;
    case 47: line.label = format("Tape sounds: %s", enabled(gEnableTapeSounds)); break;
    case 48: line.label = "VISUALIZER SETTINGS d"; break;
    case 49:
      line.label = format("Visualizer: %s", named(kVisualizerModeNames, gVisualizerMode));
      line.suffix = " (ALT+Z)";
      break;
    case 50:
      line.label = format("Visualizer type: %s", gShowSpectrumAnalyzers ? "Scope + Spectrum analyzer" : "Scope only");
      line.suffix = " (ALT+A)";
      break;
    case 51:
      line.label = format("Spectrum analyzers: %s", gLogarithmicSpectrumAnalyzers ? "Logarithmic" : "Linear");
      line.suffix = " (ALT+CTRL+A)";
      break;
    case 52: line.label = "GENERAL SETTINGS d"; break;
    case 53: line.label = format("Auto pause on menu: %s", enabled(gAutoPauseOnMenu)); break;
    case 54: line.label = "EMULATION MENU d"; break;
    case 55: line.label = "SPEED MENU d"; break;
    case 56:
      line.label = gPaused ? "Continue emulation" : "Pause emulation";
      line.suffix = " (ALT+P)";
      break;
    case 57:
      // Shown as active only while a speed override is set and the smoothed rate is below nominal.
      // Item 59 uses the same test with the comparison reversed.
      line.label = format("Slow motion%s", gSpeedOverride && gFramesPerSecondSmoothed < nominalFrameRate() ? " (Active)" : "");
      line.suffix = " (ALT+F1)";
      break;
    case 58:
      line.label = format("Normal speed%s", gSpeedOverride ? "" : " (Active)");
      line.suffix = " (ALT+F2)";
      break;
    case 59:
      line.label = format("Fast forward%s", gSpeedOverride && gFramesPerSecondSmoothed > nominalFrameRate() ? " (Active)" : "");
      line.suffix = " (ALT+F3)";
      break;
    case 60:
      line.label = format("Warp mode: %s", enabled(gWarpMode));
      line.suffix = " (ALT+W)";
      break;
    case 61:
      line.label = format("Always show FPS: %s", yesNo(gAlwaysShowFps));
      line.suffix = " (ALT+CTRL+F)";
      break;
    case 62: line.label = "VIC-II MENU d"; break;
    case 63:
      line.label = format("Border: %s", visible(gShowBorder));
      line.suffix = " (ALT+F6)";
      line.colourClass = classBy(gShowBorder);
      break;
    case 64:
      line.label = format("Sprites: %s", visible(gShowSprites));
      line.suffix = " (ALT+F7)";
      line.colourClass = classBy(gShowSprites);
      break;
    case 65:
      line.label = format("Sprites indices: %s", visible(gShowSpriteIndices));
      line.suffix = " (ALT+I)";
      // Here the negated flag is passed, so hidden indices are class 1 and visible ones class 2.
      // Border and sprites (63, 64) are the other way round.
      line.colourClass = classBy(!gShowSpriteIndices);
      break;
    case 66:
      line.label = format("Sprite bounding boxes: %s", visible(gShowSpriteBoxes));
      line.suffix = " (ALT+B)";
      line.colourClass = classBy(!gShowSpriteBoxes);
      break;
    case 67:
      line.label = format("Sprite-sprite collision: %s", enabled(gSpriteSpriteCollisions));
      line.suffix = " (ALT+L)";
      line.colourClass = classBy(gSpriteSpriteCollisions);
      break;
    case 68:
      line.label = format("Sprite-graphics collision: %s", enabled(gSpriteBackgroundCollisions));
      line.suffix = " (ALT+G)";
      line.colourClass = classBy(gSpriteBackgroundCollisions);
      break;
    case 69:
      line.label = format("Border rendering mode: %s", gBorderTransparent ? "Transparent" : "Normal");
      line.colourClass = classBy(!gBorderTransparent);
      break;
    case 70:
      line.label = format("Sprite rendering mode: %s", gSpritesTransparent ? "Transparent" : "Normal");
      line.colourClass = classBy(!gSpritesTransparent);
      break;
    case 71: line.label = "SID MENU d"; break;
    case 72: {
      // The label's "% s" (a space flag on a text) prints as "%s".
      const bool on = (sidChip(0).config.bytes[0] & 0x80) != 0;
      line.label = format("Filter: %s", enabled(on));
      line.suffix = " (ALT+F)";
      line.colourClass = classBy(on);
      break;
    }
    case 73: {
      const bool on = (sidChip(0).modelFlags & kSidFlagDistortion) != 0;
      line.label = format("6581 filter distortion: %s", enabled(on));
      line.suffix = " (ALT + T)";
      // Class 1 when distortion matches the chip: on for a model below 4, off otherwise. Any
      // mismatch gives class 2.
      line.colourClass = classBy(on == sid1Is6581);
      break;
    }
    case 74: line.label = "TOGGLE CHANNELS d"; break;
    case 75: case 76: case 77: case 78: case 79: case 80: case 81: case 82: case 83: {
      // Splits the id into chip and voice. Id 80 gives n 5, chip 1, voice 2: bit 0x20 of SID 2's
      // config byte 0, labelled "SID 2 oscillator 3" with suffix " (ALT+6)".
      const uint32_t n = id - 75, chip = n / 3, voice = n % 3;
      const bool on = (sidChip(chip).config.bytes[0] & (0x08 << voice)) != 0;
      char text[64];
      snprintf(text, sizeof(text), "SID %u oscillator %u: %s", chip + 1, voice + 1, enabled(on));
      line.label = text;
      snprintf(text, sizeof(text), " (ALT+%u)", n + 1);
      line.suffix = text;
      line.colourClass = classBy(on);
      // SID 1's oscillators are never greyed. SID 2's and SID 3's are greyed while that chip is
      // disabled.
      line.greyed = (chip == 1 && !gSid2Enabled) || (chip == 2 && !gSid3Enabled);
      break;
    }
    case 84: line.label = "MULTI-SID SETTINGS d"; break;
    case 85: case 86: case 87: describeExtraSid(1, static_cast<int>(id - 85), &line); break;
    case 88: case 89: case 90: describeExtraSid(2, static_cast<int>(id - 88), &line); break;
    case 91: line.label = "INPUT MENU d"; break;
    case 92:
      line.label = format("Joystick port 2 keys (CRSR): %s", enabled(gJoystickKeysCursor));
      line.colourClass = classBy(!gJoystickKeysCursor);
      break;
    case 93:
      line.label = format("Joystick port 1 keys (WAS(X)D/TAB): %s", enabled(gJoystickKeysWasd));
      line.colourClass = classBy(!gJoystickKeysWasd);
      break;
    case 94:
      line.label = format("Swap joystick ports: %s", enabled(gJoystickSwap));
      line.suffix = " (ALT+J)";
      line.colourClass = classBy(!gJoystickSwap);
      break;
    case 95:
      line.label = format("Virtual keyboard: %s", enabled(gVirtualKeyboardVisible));
      line.suffix = " (ALT+V)";
      break;
    case 96:
      line.label = format("Mouse emulation (1351): %s", enabled(gMouseEmulation));
      line.suffix = " (CTRL+ALT+M)";
      break;
    case 97:
      line.label = "SINGLE CYCLE DEBUG MODE";
      line.suffix = " (ALT+END)";
      break;
    case 98:
      line.label = "SOFT RESET";
      line.suffix = " (F11)";
      break;
    case 99:
      line.label = "HARD RESET";
      line.suffix = " (ALT+F11)";
      break;
    case 100: line.label = "ACKNOWLEDGMENTS"; break;
    case 101: line.label = "EXIT TO HOST OS a"; break;
    case 102:
      line.label = "Exit";
      line.suffix = " (ALT+F4)";
      break;
    default:
      line.label = "<n/a>";
      break;
  }
  return line;
}

namespace {

// Cycles the high byte through $D4, $D5, $D6, $D7, $DE and $DF and back to $D4, keeping the low
// byte. $D720 becomes $DE20. A page outside the list becomes $D4.
void stepExtraSidPage(uint16_t* address) {
  static const uint8_t kPages[6] = {0xD4, 0xD5, 0xD6, 0xD7, 0xDE, 0xDF};
  const uint8_t page = static_cast<uint8_t>(*address >> 8);
  uint8_t next = 0xD4;
  for (int i = 0; i < 6; ++i) {
    if (kPages[i] == page) next = kPages[(i + 1) % 6];
  }
  *address = static_cast<uint16_t>(next << 8 | (*address & 0xFF));
}

// Adds $20 to the low byte only, wrapping inside the byte, so the page never changes. $D4E0
// becomes $D400, which extraSidConflict then flags.
void stepExtraSidOffset(uint16_t* address) {
  *address = static_cast<uint16_t>((*address & 0xFF00) | ((*address + 0x20) & 0xFF));
}

void playFilteredPlaylist(bool shuffled) {
  // Does nothing while a media request is still pending, so a second request is not queued over
  // it.
  if (gMediaRequestPath.load(std::memory_order_acquire)) return;
  if (hvscRecordCount() == 0) {
    postOsdMessage("Check 'HVSC_C64MUSIC_PATH' in the config file...");
    return;
  }
  if (shuffled) {
    shufflePlaylist();
  } else {
    playlistBuild();
  }
  // The menu closes and the message is posted only after the current playlist entry has been
  // handed over. If that fails, the menu stays open without a message.
  if (!playlistPostCurrent()) return;
  postOsdMessage(shuffled ? "Starting random PSID playback..." : "Starting PSID playback...");
  gMenuOpen = 0;
}

// Refused during a plain replay, while SID video is recording, or with no gameplay held. Calling
// it while a render is already replaying falls through to queue item 20, which stops that replay.
void renderGameplay() {
  const bool replaying = gameplayIsReplaying();
  if ((replaying && !gGameplayRenderActive) || gSidVideoActive || !frontGameplayHeld()) return;
  if (!replaying) {
    // A new render first holds the machine and marks rendering active. The replay started through
    // item 20 then runs as a render.
    frontHoldMachine();
    gGameplayRenderActive = 1;
  }
  // The replay item starts (or stops) the replay in this frame's hotkey pass.
  gMenuActionId = 20;
}

}  // namespace

// Only ids whose effect lives in this file are handled here. Any other id does nothing in this
// function, and menuEnterSelected has already left it in gMenuActionId.
void menuHandleAction(uint32_t id) {
  switch (id) {
    case 4:
      // The menu closes only when a disk is present and the selector actually opened.
      if (frontDiskInDrive8() && fileSelectorOpenDrive8()) gMenuOpen = 0;
      break;
    case 5:
      if (!frontDiskInDrive8()) break;
      // Disk, tape and cartridge changes first hold the machine and end any gameplay replay, so a
      // replay never runs against different media.
      frontHoldMachine();
      stopGameplayReplay(false);
      driveEjectDisk(&gDriveRecords[0], false);
      refreshD64Selector();
      break;
    case 7:
    case 8:
      if (!frontTapeMounted()) break;
      frontHoldMachine();
      stopGameplayReplay(false);
      if (id == 7) {
        rewindTape(&gTapeImage);
      } else {
        ejectTape(&gTapeImage);
      }
      // Runs after rewinding or ejecting, so the CPU's port pins pick up the tape's new state.
      cpuRefreshPortPins(&gC64Cpu);
      break;
    case 9:
      if (!gCartridge.inserted) break;
      frontHoldMachine();
      stopGameplayReplay(false);
      // The power-on machine without its cartridge: the cartridge is not kept.
      loadStateWithRollback(gPowerOnSnapshot.data(), gPowerOnSnapshot.size(), true, false);
      gFreshStartWanted = 1;
      gMenuOpen = 0;
      break;
    case 13: gPsidPlayerAutoPlayNext ^= 1; break;
    case 14: promptOpenKeywords(); break;
    case 15: playFilteredPlaylist(false); break;
    case 16: playFilteredPlaylist(true); break;
    case 21: renderGameplay(); break;
    case 23: sidVideoRecordingToggle(); break;
    // Steps through the three formats and returns to 0 after 2. Item 26 does the same over five
    // qualities.
    case 25: gScreenshotFileFormat = gScreenshotFileFormat >= 2 ? 0 : gScreenshotFileFormat + 1; break;
    case 26: gScreenshotQuality = gScreenshotQuality >= 4 ? 0 : gScreenshotQuality + 1; break;
    case 27: {
      // AVI (3) only while the video encoder is available (never in the program).
      const bool aviAvailable = gVideoEncoderAvailable;
      int32_t next = gVideoRenderingFileFormat + 1;
      // Example: format 2 with no encoder gives next 3, which becomes 0. With the encoder, 3 is
      // kept and the following step wraps to 0.
      if (next > 3 || (next == 3 && !aviAvailable)) next = 0;
      gVideoRenderingFileFormat = next;
      break;
    }
    case 28: gVideoRenderingFullFeatured ^= 1; break;
    case 39:
      frontHoldMachine();
      gSpriteTracking ^= 1;
      break;
    case 40:
      // The emulation thread posts messages too: switched while it is parked.
      frontHoldMachine();
      gEnableOsdMessages ^= 1;
      break;
    case 44:
      frontHoldMachine();
      gDisableSidBiases ^= 1;
      // Turning biases off applies the override. Turning them back on reapplies each of the three
      // chips' models. In both cases the overrides are applied again last.
      if (gDisableSidBiases) {
        sidApplyBiasOverride();
      } else {
        for (uint32_t chip = 0; chip < 3; ++chip) sidApplyModel(sidChip(chip));
      }
      sidApplyOverrides();
      break;
    case 45:
      frontHoldMachine();
      gIsolateSidMasterVolumeDigi ^= 1;
      sidApplyOverrides();
      break;
    case 46:
      frontHoldMachine();
      gEnableVideoLeak ^= 1;
      break;
    case 47: frontToggleAudioSetting(&gEnableTapeSounds); break;
    case 53:
      gAutoPauseOnMenu ^= 1;
      // When auto-pause is switched on while the pause state disagrees with whether the menu is
      // open, item 56 is queued to toggle pause so the two match.
      if (gAutoPauseOnMenu && (gPaused != 0) != (gMenuOpen != 0)) gMenuActionId = 56;
      break;
    case 69:
      frontHoldMachine();
      gBorderTransparent ^= 1;
      break;
    case 70:
      frontHoldMachine();
      gSpritesTransparent ^= 1;
      break;
    case 85:
    case 88:
      frontHoldMachine();
      // Catches the SID emulation up before an extra chip is added or removed, with the machine
      // held.
      sidCatchUp();
      if (id == 85) {
        gSid2Enabled ^= 1;
      } else {
        gSid3Enabled ^= 1;
      }
      break;
    case 86:
      frontHoldMachine();
      stepExtraSidPage(&gSid2Address);
      break;
    case 89:
      frontHoldMachine();
      stepExtraSidPage(&gSid3Address);
      break;
    case 87:
      frontHoldMachine();
      stepExtraSidOffset(&gSid2Address);
      break;
    case 90:
      frontHoldMachine();
      stepExtraSidOffset(&gSid3Address);
      break;
    case 92:
      // Stored through std::atomic_ref with relaxed order, rather than toggled with ^= like the
      // other flags, so this write is an atomic store.
      std::atomic_ref<uint8_t>(gJoystickKeysCursor).store(gJoystickKeysCursor ? 0 : 1, std::memory_order_relaxed);
      break;
    case 93:
      std::atomic_ref<uint8_t>(gJoystickKeysWasd).store(gJoystickKeysWasd ? 0 : 1, std::memory_order_relaxed);
      break;
    case 97:
      debuggerEnter();
      break;
    case 100:
      frontHoldMachine();
      // Before the full-page about text opens, the machine is held and the debug modes are
      // cleared.
      emulationClearDebugModes();
      gShowAboutText = 1;
      gTextScreenOpen = 1;
      gAboutText.fullPage = 1;
      break;
    // Release store of zero, which ends the application's run flag.
    case 102: gAppRunning.store(0, std::memory_order_release); break;
    default: break;
  }
}

// Navigation keys are handled first, then Return, then Back. That order lets Return on a BACK or
// RESUME row (id 2) be followed in the same pass by the go-up step.
void menuHandleKeys(HostKeyState* keys) {
  if (takeKeyPress(keys, kVkDown)) menuSelectNext();
  if (takeKeyPress(keys, kVkUp)) menuSelectPrevious();
  if (takeKeyPress(keys, kVkHome)) menuSelectFirst();
  if (takeKeyPress(keys, kVkEnd)) menuSelectLast();
  if (takeKeyPress(keys, kVkReturn)) menuHandleAction(menuEnterSelected());
  // Also taken when item 2 was just chosen with Return. Going up at the root closes the menu, and
  // the pending action id is cleared either way.
  if (takeKeyPress(keys, kVkBack) || gMenuActionId == 2) {
    if (menuGoUp() == 0) gMenuOpen = 0;
    gMenuActionId = 0;
  }
}

// Stores the keywords, applies them as the HVSC filter and rebuilds the playlist from the filtered
// records before stepping it back once.
void menuApplyKeywords(const char* keywords) {
  gPsidFilterKeywords = keywords;
  hvscSetFilterKeywords(keywords);
  playlistBuild();
  playlistStepPrev();
}

// Centres the rows vertically, one row pitch being 5% of the height. For height 1000 and 9 lines:
// pitch 50, first row at 300, title and background top at 250, background height 500, build line
// at 762.5.
MenuPanelLayout menuPanelLayout(float height, size_t lines) {
  MenuPanelLayout l;
  const float r = 0.05f * height, n = static_cast<float>(lines);
  l.rowPitch = r;
  l.firstRowY = 0.5f * height - (n - 1.0f) * 0.5f * r;
  l.titleY = l.firstRowY - r;
  l.backgroundTop = l.firstRowY - r;
  l.backgroundHeight = (n + 1.0f) * r;
  // A quarter row below the background's lower edge, clear of it.
  l.buildY = l.backgroundTop + l.backgroundHeight + 0.25f * r;
  return l;
}
