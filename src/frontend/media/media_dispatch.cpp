#include "frontend/media/media_dispatch.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/media/sid_start.h"
#include "app/recording/screenshot.h"
#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_snapshot.h"
#include "app/window/media_request.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/text_utils.h"
#include "frontend/actions/screenshot_actions.h"
#include "frontend/frame_loop/frame_loop.h"
#include "frontend/ui/hotkeys.h"
#include "frontend/ui/osd_message.h"
#include "machine/bus/c64_bus.h"
#include "machine/cpu/cpu6502.h"
#include "machine/emulation/debug_cart.h"
#include "machine/emulation/emulation_thread.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "machine/input/input_events.h"
#include "machine/memory/memory_map.h"
#include "media/autostart/prg_autostart.h"
#include "media/cartridge/cartridge.h"
#include "media/disk/d64_image.h"
#include "media/disk/g64_image.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "media/player/sid_tune.h"
#include "media/tape/tape_image.h"

uint8_t gTypingPending = 0;
std::atomic<uint8_t> gFileSelectorOpen{0};
std::atomic<uint8_t> gMediaRequestPending{0};

namespace {

// The render thread's state across frames.
struct DispatchState {
  int32_t startIndex = -1;         // directory entry of drive 8 to start, -1 none
  bool startDirect = false;        // start it straight into RAM instead of typing LOAD
  bool openSelectorOnMount = true; // a disk mounted into an empty drive opens the selector
  PendingRun run;
  bool typingWaitsForDrive = false;  // the typed LOAD's bus traffic was seen at the last check
  FileSelectorView view;
};
DispatchState gDispatch;

DriveRecord& drive8() { return gDriveRecords[0]; }

// A failure: the on-screen text, and on the console the same text naming the path.
void fail(const char* text, const std::string& path) {
  consoleEcho(&gConsoleLines, "%s: \"%s\"\n", text, path.c_str());
  postOsdMessage(text);
}

void startFailed(uint32_t index) {
  consoleEcho(&gConsoleLines, "Cannot start directory entry %u of drive 8\n", index);
  postOsdMessage("Cannot start the program");
}

void succeed(const char* console, const char* osd) {
  consoleEcho(&gConsoleLines, "%s\n", console);
  postOsdMessage(osd);
}

// The request is done with: the path goes (posters may post again), the kind stays for the screenshot code.
void finishRequest(uint32_t kind) {
  gMediaRequestKind.store(kind, std::memory_order_relaxed);
  gMediaRequestPath.store(nullptr, std::memory_order_release);
}

// Each kind's size limit, from its loader: a larger file is refused before it is read.
template <uint64_t kLargest>
uint64_t fixedLimit(const uint8_t*, size_t) {
  return kLargest;
}
struct MediaLimit {
  uint32_t kind;
  const char* tooLarge;  // the on-screen text of a refusal for the size
  FileSizeCap cap;
};
const MediaLimit kMediaLimits[] = {
    {kMediaPrg, "PRG file too large", {0, fixedLimit<kAutostartLargestPrg>}},
    {kMediaTap, "TAP tape image too large", {0, fixedLimit<kTapLargestFile>}},
    {kMediaD64, "D64 disk image too large", {0, fixedLimit<kD64LargestFile>}},
    {kMediaG64, "G64 disk image too large", {kG64HeaderSize, g64LargestFile}},
    {kMediaSid, "SID tune too large", {kSidTuneHeadBytes, sidTuneLargestFile}},
    {kMediaCrt, "Cartridge image too large", {0, fixedLimit<kCrtLargestFile>}},
    {kMediaState, "State file too large", {0, fixedLimit<kStateLargestFile>}},
    {kMediaGameplay, "Gameplay recording too large", {0, fixedLimit<kGameplayLargestFile>}},
    {kMediaJpeg, "Picture too large", {0, fixedLimit<kPictureLargestFile>}},
    {kMediaPng, "Picture too large", {0, fixedLimit<kPictureLargestFile>}},
};

const MediaLimit* mediaLimit(uint32_t kind) {
  for (const MediaLimit& limit : kMediaLimits) {
    if (limit.kind == kind) return &limit;
  }
  return nullptr;
}

// Reads the file of a request within its kind's limit; *check says whether it was refused for its size.
bool readMedia(FileBuffer* file, const std::string& path, uint32_t kind, FileCapCheck* check) {
  const MediaLimit* limit = mediaLimit(kind);
  return limit && fileBufferLoadCapped(file, path.c_str(), limit->cap, check);
}

// A file refused for its size: shown, and logged with its size and the kind's limit.
void failTooLarge(uint32_t kind, const FileCapCheck& check, const std::string& path) {
  const char* text = mediaLimit(kind)->tooLarge;
  consoleEcho(&gConsoleLines, "%s (%llu bytes, at most %llu): \"%s\"\n", text,
              static_cast<unsigned long long>(check.size), static_cast<unsigned long long>(check.largest), path.c_str());
  postOsdMessage(text);
}

void servePrg(const std::string& path, const FileBuffer& file) {
  mediaCleanRestart();
  setOutputNamePrefix(path);
  DriveRecord& drive = drive8();
  driveInsertBlankD64(&drive, "MORVEX", "00");
  std::string name = gOutputNamePrefix;
  for (char& c : name) {
    if (c == '_') c = ' ';
  }
  if (d64WriteFile(&drive.disk, file.bytes.data(), file.bytes.size(), name.c_str())) {
    succeed("Auto generated D64 disk image mounted.", "Auto generated D64 disk image mounted.");
    gDispatch.startIndex = 0;
    gDispatch.startDirect = true;
    drive.realDrive = 0;
  } else {
    driveEjectDisk(&drive, false);
    fail("Cannot create the disk for the PRG file", path);
  }
  refreshD64Selector();
  emulationClearDebugModes();
}

void serveTap(const std::string& path, const FileBuffer& file) {
  stopGameplayReplay(false);
  if (!mountTapImage(&gTapeImage, file.bytes.data(), file.bytes.size())) {
    fail("Cannot mount TAP tape image", path);
    return;
  }
  cpuRefreshPortPins(&gC64Cpu);
  gFreshStartWanted = 0;
  setOutputNamePrefix(path);
  gMenuOpen = 0;
  gFileSelectorOpen = 0;
  succeed("TAP tape image mounted.", "TAP tape image mounted");
}

void serveDisk(const std::string& path, const FileBuffer& file, bool g64) {
  DriveRecord& drive = drive8();
  stopGameplayReplay(false);
  if (!drive.disk.mounted) gDispatch.openSelectorOnMount = true;
  const bool mounted = g64 ? driveMountG64(&drive, file.bytes.data(), file.bytes.size(), false)
                           : driveMountD64(&drive, file.bytes.data(), file.bytes.size(), false);
  if (!mounted) {
    fail(g64 ? "Cannot mount G64 disk image" : "Cannot mount D64 disk image", path);
    return;
  }
  setOutputNamePrefix(path);
  gMenuOpen = 0;
  const bool wasOpen = gFileSelectorOpen != 0;
  gFileSelectorOpen = 0;
  if (wasOpen || gDispatch.openSelectorOnMount) fileSelectorOpenDrive8();
  else refreshD64Selector();
  gDispatch.openSelectorOnMount = false;
  if (g64) succeed("G64 disk image mounted.", "G64 disk image mounted");
  else succeed("D64 disk image mounted.", "D64 disk image mounted");
  gDispatch.view.index = 0;
  gDispatch.startIndex = -1;
}

// A cartridge: a file that would not insert is refused before the machine is touched, so the cartridge
// and the machine stay as they were.
void serveCrt(const std::string& path, FileBuffer* file) {
  if (!crtHeaderMountable(file->bytes.data(), file->bytes.size())) {
    fail("Cannot mount cartridge", path);
    return;
  }
  stopGameplayReplay(false);
  emulationClearPendingLoad();
  ejectCartridge(&gCartridge);
  loadStateWithRollback(gPowerOnSnapshot, true, false);
  gFreshStartWanted = 1;
  refreshD64Selector();
  emulationClearDebugModes();
  if (loadCrtImage(&gCartridge, std::move(file->bytes), path.c_str())) {
    setOutputNamePrefix(path);
    consoleEcho(&gConsoleLines, "Cartridge mounted.\n");
    postOsdMessage("Cartridge mounted");
    gFreshStartWanted = 0;
  } else {
    fail("Cannot mount cartridge", path);
  }
  cartridgeReset(&gCartridge);
}

// A state file: checked first, so that a refused one leaves the machine, the pause, the menu and the
// last state exactly as they were.
void serveState(const std::string& path, const FileBuffer& file) {
  if (!checkState(file.bytes.data(), file.bytes.size(), false, false, false)) {
    fail("Cannot load state", path);
    return;
  }
  stopGameplayReplay(false);
  emulationClearPendingLoad();
  setOutputNamePrefix(path);
  emulationClearDebugModes();
  const bool loaded = stateLoadUserImage(file.bytes.data(), file.bytes.size());
  refreshD64Selector();
  frontRedoShownFrame();
  if (!loaded) {
    fail("Cannot load state", path);
    return;
  }
  gFreshStartWanted = 0;
  gDispatch.startIndex = -1;
  succeed("State loaded.", "State loaded");
}

// A gameplay file: the recorder takes it only when it is sound (machine untouched otherwise); the replay
// message shows only once the replay runs.
void serveGameplay(const std::string& path, const FileBuffer& file) {
  if (!loadGameplayFile(file.bytes.data(), file.bytes.size())) {
    fail("Cannot load gameplay recording", path);
    return;
  }
  emulationClearPendingLoad();
  emulationClearDebugModes();
  const bool started = startGameplayReplay(false);
  frontRedoShownFrame();
  if (!started) {
    fail("Cannot load gameplay recording", path);
    return;
  }
  gFreshStartWanted = 0;
  gDispatch.startIndex = -1;
  succeed("Gameplay replay started.", "Gameplay replay started");
}

// A JPEG or PNG becomes a screenshot named after it. The screenshot decodes the picture: one that cannot
// be decoded is told there ("Cannot create screenshot.").
void servePicture(const std::string& path, const FileBuffer& file, bool jpeg) {
  stopGameplayReplay(false);
  succeed("Create a screenshot from image...", "Create a screenshot from image...");
  screenshotSetPendingPicture(file.bytes, jpeg, outputBaseName(path));
  if (!screenshotRequest()) {
    std::vector<uint8_t> dropped;
    std::string name;
    screenshotTakePendingPicture(&dropped, &jpeg, &name);
    fail("Cannot save screenshot", path);
  }
}

// A tune: the machine restarts now, the tune starts once the fresh-start point exists (the request stays
// pending as a tune until then). True when the request is finished.
bool serveTune(const std::string& path, bool isNew) {
  const bool finished = sidStartServeRequest(path.c_str(), isNew);
  if (isNew) refreshD64Selector();
  if (finished && !gPsidMode) fail("Cannot load SID tune", path);
  return finished;
}

// The tune of a request that waits for the fresh-start point.
void serveDeferredTune() {
  const char* requested = gMediaRequestPath.load(std::memory_order_acquire);
  if (!requested || gMediaRequestKind.load(std::memory_order_relaxed) != kMediaSid) return;
  const std::string path(requested);
  if (serveTune(path, false)) finishRequest(kMediaSid);
}

// A new request (kind 0): classified and served; every request is finished here.
void serveNewRequest() {
  const char* requested = gMediaRequestPath.load(std::memory_order_acquire);
  if (!requested || gMediaRequestKind.load(std::memory_order_relaxed) != kMediaByExtension) return;
  const std::string path(requested);
  frontHoldMachine();
  const uint32_t kind = mediaKindForPath(path.c_str());
  FileBuffer file;
  FileCapCheck check;
  const bool read = kind != kMediaDone && readMedia(&file, path, kind, &check);
  // The state saved at the last exit is asked for at every start: its absence is no news.
  if (!read && kind == kMediaState && path == lastExitStatePath() && !regularFileInFolder("", path, nullptr)) {
    finishRequest(kind);
    return;
  }
  consoleEcho(&gConsoleLines, "Loading \"%s\"...\n", path.c_str());
  if (gameplayIsRecording()) {
    consoleEcho(&gConsoleLines, "Cannot load file during gameplay recording!\n");
    postOsdMessage("Cannot load file during gameplay recording");
    finishRequest(kMediaDone);
    return;
  }
  if (kind == kMediaDone) {
    fail("Unsupported file type", path);
    finishRequest(kMediaDone);
    return;
  }
  if (!read) {
    if (check.tooLarge) failTooLarge(kind, check, path);
    else fail("Cannot read file", path);
    finishRequest(kind);
    return;
  }
  debugCartClearEvent();
  switch (kind) {
    case kMediaPrg: servePrg(path, file); break;
    case kMediaTap: serveTap(path, file); break;
    case kMediaD64: serveDisk(path, file, false); break;
    case kMediaG64: serveDisk(path, file, true); break;
    case kMediaSid:
      if (!serveTune(path, true)) {
        gMediaRequestKind.store(kMediaSid, std::memory_order_relaxed);  // pending until the fresh start
        return;
      }
      break;
    case kMediaCrt: serveCrt(path, &file); break;
    case kMediaState: serveState(path, file); break;
    case kMediaGameplay: serveGameplay(path, file); break;
    case kMediaJpeg:
    case kMediaPng: servePicture(path, file, kind == kMediaJpeg); break;
    default: break;
  }
  finishRequest(kind);
}

// The program chosen from drive 8, once the machine stands at its fresh-start point.
void serveFileStart() {
  if (gDispatch.startIndex < 0) return;
  frontHoldMachine();
  if (!drive8().disk.mounted || !gFreshStartTaken) return;
  stopGameplayReplay(false);
  iecResetDrives(&gIecBus);
  const uint32_t index = static_cast<uint32_t>(gDispatch.startIndex);
  gDispatch.startIndex = -1;
  if (gDispatch.startDirect) {
    gDispatch.startDirect = false;
    if (!autostartLoadPrg(&drive8().disk, index, gRam, true, drive8().deviceNumber)) {
      startFailed(index);
      return;
    }
    typedTextReplace("RUN:\n");
    return;
  }
  if (!autostartTypeLoadCommand(&drive8().disk, index)) return;
  gDispatch.run.text = "RUN:\n";
  gDispatch.run.previousActive = false;
  gDispatch.run.busyEntriesSeen = iecBusyEntries(&gIecBus);
  gTypingPending = 1;
}

void servePendingRun() {
  if (gDispatch.run.text.empty()) {
    gDispatch.typingWaitsForDrive = false;
    return;
  }
  frontHoldMachine();
  std::string append;
  const bool active = iecAnyDeviceActive(&gIecBus);
  const uint32_t entries = iecBusyEntries(&gIecBus);
  const bool busyMeanwhile = entries != gDispatch.run.busyEntriesSeen;
  gDispatch.run.busyEntriesSeen = entries;
  const bool wasPending = !gDispatch.run.text.empty();
  if (pendingRunStep(&gDispatch.run, active, busyMeanwhile, cpuGetCycleCount(&gC64Cpu), &append)) {
    typedTextAppend(append.c_str());
  }
  if (wasPending && gDispatch.run.text.empty()) gTypingPending = 0;
  gDispatch.typingWaitsForDrive = gTypingPending && active;
}

std::string diskText(const uint8_t* bytes, size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = bytes[i];
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : (c >= 0xC1 && c <= 0xDA) ? static_cast<char>(c - 0x80) : ' ';
  }
  return text;
}

// SHIFT+RETURN: the program straight into RAM of the running machine (BASIC pointers as they are).
void selectorInjectNow(uint32_t index) {
  if (!autostartLoadPrg(&drive8().disk, index, gRam, false, drive8().deviceNumber)) startFailed(index);
  gFileSelectorOpen = 0;
}

void selectorStart(uint32_t index, bool direct) {
  gDispatch.startDirect = direct;
  gDispatch.startIndex = static_cast<int32_t>(index);
  mediaCleanRestart();
  refreshD64Selector();
  emulationClearDebugModes();
}

}  // namespace

uint32_t mediaKindForPath(const char* path) {
  if (!path) return kMediaDone;
  const char* name = strrchr(path, '/');
  name = name ? name + 1 : path;
  const std::string extension = fileExtension(name, true);
  if (extension.empty()) return kMediaDone;
  struct Row {
    const char* extension;
    uint32_t kind;
  };
  static const Row kRows[] = {
      {"prg", kMediaPrg}, {"tap", kMediaTap}, {"d64", kMediaD64}, {"g64", kMediaG64},
      {"sid", kMediaSid}, {"crt", kMediaCrt}, {"morvexstate", kMediaState}, {"morvexgameplay", kMediaGameplay},
      {"jpeg", kMediaJpeg}, {"jpg", kMediaJpeg}, {"png", kMediaPng},
  };
  for (const Row& row : kRows) {
    if (extension == row.extension) return row.kind;
  }
  return kMediaDone;
}

void mediaDispatchFrame() {
  serveNewRequest();
  serveDeferredTune();
  serveFileStart();
  servePendingRun();
  const uint8_t pending = gMediaRequestPath.load(std::memory_order_acquire) != nullptr ? 1 : 0;
  gMediaRequestPending.store(pending, std::memory_order_relaxed);
}

bool mediaTypingWaitsForDrive() { return gDispatch.typingWaitsForDrive; }

void mediaDispatchReset() {
  gDispatch.typingWaitsForDrive = false;
  gDispatch.startIndex = -1;
  gDispatch.startDirect = false;
  gDispatch.openSelectorOnMount = true;
  gDispatch.run = PendingRun();
  gDispatch.view.index = 0;
  gFileSelectorOpen = 0;
  gMediaRequestPending = 0;
}

bool pendingRunStep(PendingRun* run, bool busActive, bool busyMeanwhile, uint64_t cycles, std::string* append) {
  bool handed = false;
  if ((run->previousActive || busyMeanwhile) && !busActive && !run->text.empty()) {
    if (cycles >= kFreshStartCycle) {
      *append = run->text;
      handed = true;
    }
    run->text.clear();
  }
  run->previousActive = busActive;
  return handed;
}

SelectorAction selectorKeyStep(int32_t* index, uint32_t entries, SelectorKey key, bool isPrg, bool shift, bool ctrl) {
  if (entries == 0) return SelectorAction::kNone;
  if (*index < 0 || static_cast<uint32_t>(*index) >= entries) *index = 0;
  switch (key) {
    case SelectorKey::kDown:
      if (static_cast<uint32_t>(*index) + 1 < entries) ++*index;
      return SelectorAction::kNone;
    case SelectorKey::kUp:
      if (*index > 0) --*index;
      return SelectorAction::kNone;
    case SelectorKey::kReturn:
      if (!isPrg) return SelectorAction::kNone;
      if (shift) return SelectorAction::kInjectNow;
      return ctrl ? SelectorAction::kStartDirect : SelectorAction::kStartTyped;
    case SelectorKey::kNone: break;
  }
  return SelectorAction::kNone;
}

void refreshD64Selector() {
  FileSelectorView& view = gDispatch.view;
  const DiskImage& disk = drive8().disk;
  view.pixels = d64RenderListingBitmap(&disk, gCharRom, &view.width, &view.height, 1, 0);
  if (view.pixels.empty()) view.width = view.height = 0;
  view.entries = disk.mounted ? d64CountDirEntries(&disk) : 0;
  ++view.generation;
  const uint8_t* name = d64GetDiskName(&disk);
  const uint8_t* id = d64GetDiskId(&disk);
  snprintf(view.diskName, sizeof(view.diskName), "%s", name ? diskText(name, 16).c_str() : "");
  snprintf(view.diskId, sizeof(view.diskId), "%s", id ? diskText(id, 5).c_str() : "");
}

bool fileSelectorOpenDrive8() {
  refreshD64Selector();
  gDispatch.view.index = 0;
  const bool open = drive8().disk.mounted && gDispatch.view.entries > 0;
  gFileSelectorOpen = open ? 1 : 0;
  return open;
}

bool fileSelectorShown() {
  return gFileSelectorOpen && drive8().disk.mounted && gTraceMode == kTraceOff && gDispatch.view.entries > 0;
}

void fileSelectorHandleKeys(HostKeyState* keys) {
  if (!fileSelectorShown()) return;
  SelectorKey key = SelectorKey::kNone;
  if (takeKeyPress(keys, kVkDown)) key = SelectorKey::kDown;
  else if (takeKeyPress(keys, kVkUp)) key = SelectorKey::kUp;
  else if (takeKeyPress(keys, kVkReturn)) key = SelectorKey::kReturn;
  if (key == SelectorKey::kNone) return;
  // The entry's type is read from the disk, which a SAVE on the running machine may be writing.
  frontHoldMachine();
  FileSelectorView& view = gDispatch.view;
  if (view.index < 0 || static_cast<uint32_t>(view.index) >= view.entries) view.index = 0;
  const bool isPrg = stringTrim(d64FormatEntryType(&drive8().disk, static_cast<uint32_t>(view.index)), kStringBlankSet) == "PRG";
  const bool shift = keys->down[kVkShift].load(std::memory_order_relaxed) != 0;
  const bool ctrl = keys->down[kVkControl].load(std::memory_order_relaxed) != 0;
  const uint32_t index = static_cast<uint32_t>(view.index);
  switch (selectorKeyStep(&view.index, view.entries, key, isPrg, shift, ctrl)) {
    case SelectorAction::kInjectNow: selectorInjectNow(index); break;
    case SelectorAction::kStartTyped: selectorStart(index, false); break;
    case SelectorAction::kStartDirect: selectorStart(index, true); break;
    case SelectorAction::kNone: break;
  }
}

const FileSelectorView& fileSelectorView() { return gDispatch.view; }
