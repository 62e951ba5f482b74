// The media dispatch and the disk file selector: the classification, the pending RUN and the selector's
// keys as tables; then requests served on a headless machine with the free ROMs, down to the programs'
// own results through the debug cartridge.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/config/settings.h"
#include "app/recording/screenshot.h"
#include "app/snapshot/gameplay.h"
#include "app/snapshot/state_snapshot.h"
#include "app/window/media_request.h"
#include "foundation/console_lines.h"
#include "foundation/file_buffer.h"
#include "foundation/temp_folder.h"
#include "frontend/frame_loop/frame_loop.h"
#include "frontend/media/media_dispatch.h"
#include "frontend/ui/osd_message.h"
#include "machine/emulation/front_end_flags.h"
#include "machine/input/host_keys.h"
#include "machine/memory/memory_map.h"
#include "media/cartridge/cartridge.h"
#include "media/disk/d64_image.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "media/tape/tape_image.h"
#include "platform/platform_time.h"
#include "testbench/testbench.h"

namespace {

// ---- Classification --------------------------------------------------------------------------------------

struct KindCase {
  const char* path;
  uint32_t kind;
};
// Extensions match case-insensitively: "GAME.PRG", "tape.Tap" and "cart.CRT" all classify. Only
// the suffix after the last dot counts, so "a.b.d64" is a D64 while "game.prg.bak" is not. A
// trailing space or extra letters such as "d64x" defeat the match. Both "jpg" and "JPEG" give
// kMediaJpeg. kMediaDone is the answer for anything that is not a medium.
const KindCase kKindCases[] = {
    {"GAME.PRG", kMediaPrg},
    {"/home/user/games/game.prg", kMediaPrg},
    {"tape.Tap", kMediaTap},
    {"a.b.d64", kMediaD64},
    {"disk.G64", kMediaG64},
    {"tune.sid", kMediaSid},
    {"cart.CRT", kMediaCrt},
    {"x.MorvexState", kMediaState},
    {"run.morvexgameplay", kMediaGameplay},
    {"picture.JPEG", kMediaJpeg},
    {"picture.jpg", kMediaJpeg},
    {"picture.png", kMediaPng},
    {"README", kMediaDone},
    {"x.txt", kMediaDone},
    {"name.", kMediaDone},
    {"", kMediaDone},
    {"/folder.d64/README", kMediaDone},   // the folder's dot is not the file's
    {"game.prg.bak", kMediaDone},
    {"game.prg ", kMediaDone},
    {"x.d64x", kMediaDone},
};

// Each row prints its path in quotes on failure, so empty and space-ended names stay visible. The
// extra checks cover a null path, which yields kMediaDone, and a 4094-character name ending in
// ".d64" that is still classified as a D64.
TEST(MediaKind, ByTheLowerCasedExtensionOfTheFileName) {
  for (const KindCase& c : kKindCases) EXPECT_EQ(mediaKindForPath(c.path), c.kind) << '"' << c.path << '"';
  EXPECT_EQ(mediaKindForPath(nullptr), kMediaDone);
  // 4090 letters plus ".d64" make 4094 characters, so the extension sits at the very end of a long
  // name.
  const std::string longName = std::string(4090, 'a') + ".d64";
  EXPECT_EQ(mediaKindForPath(longName.c_str()), kMediaD64);
}

// ---- Pending RUN -----------------------------------------------------------------------------------------

struct RunCase {
  const char* name;
  // Whether the bus was busy at the previous check; pendingRunStep overwrites it with the current
  // state.
  bool previousActive;
  bool busyMeanwhile;  // a transfer began since the previous check
  bool active;
  // The machine's cycle count at this check, compared against the fresh-start point.
  uint64_t cycles;
  const char* text;
  const char* appended;  // null: nothing handed out
  const char* textAfter;
};
// The RUN text is handed out only when the bus is idle now and was busy since the last check. Busy
// means previousActive or busyMeanwhile. The count must also be at least 2433600: one cycle less,
// 2433599, drops the text, and textAfter becomes empty. While the bus is busy, or idle throughout,
// the text stays pending. Empty text is never handed out, even when every other condition holds.
const RunCase kRunCases[] = {
    {"bus goes idle after the fresh-start cycle", true, false, false, 2433600, "RUN:\n", "RUN:\n", ""},
    {"bus goes idle well after it", true, false, false, 9000000, "RUN:\n", "RUN:\n", ""},
    {"bus goes idle one cycle before: dropped", true, false, false, 2433599, "RUN:\n", nullptr, ""},
    {"a whole load between two checks", false, true, false, 9000000, "RUN:\n", "RUN:\n", ""},
    {"a whole load between two checks, too early", false, true, false, 2433599, "RUN:\n", nullptr, ""},
    {"bus still busy", true, true, true, 9000000, "RUN:\n", nullptr, "RUN:\n"},
    {"bus just got busy", false, true, true, 9000000, "RUN:\n", nullptr, "RUN:\n"},
    {"bus idle throughout", false, false, false, 9000000, "RUN:\n", nullptr, "RUN:\n"},
    {"nothing pending", true, false, false, 9000000, "", nullptr, ""},
};

// Each row starts from a fresh PendingRun, so no case inherits text or bus state from the one
// before. Every row also checks that previousActive takes the current bus state, whatever the
// outcome, so the next call compares against this one.
TEST(PendingRun, TypedOnceTheLoadsBusTrafficEnds) {
  for (const RunCase& c : kRunCases) {
    PendingRun run;
    run.text = c.text;
    run.previousActive = c.previousActive;
    std::string appended;
    // The appended text is compared only when the step reports it handed something out; otherwise
    // its content is not a result.
    const bool handed = pendingRunStep(&run, c.active, c.busyMeanwhile, c.cycles, &appended);
    EXPECT_EQ(handed, c.appended != nullptr) << c.name;
    if (c.appended) {
      EXPECT_EQ(appended, c.appended) << c.name;
    }
    EXPECT_EQ(run.text, c.textAfter) << c.name;
    EXPECT_EQ(run.previousActive, c.active) << c.name;
  }
}

// ---- Selector keys -------------------------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  int32_t index;
  uint32_t entries;
  SelectorKey key;
  // isPrg tells whether the selected entry is a program; only then can RETURN start anything.
  bool isPrg, shift, ctrl;
  int32_t indexAfter;
  SelectorAction action;
};
// Moving clamps at both ends and never wraps. An index at or past the entry count is reset to 0
// even when no key is pressed: 7 with 3 entries gives 0. RETURN acts only on a PRG entry. Plain
// RETURN types the load, CTRL starts directly, and SHIFT injects now. SHIFT wins when both
// modifiers are held. With no entries, RETURN does nothing.
const KeyCase kKeyCases[] = {
    {"DOWN moves down", 0, 3, SelectorKey::kDown, true, false, false, 1, SelectorAction::kNone},
    {"DOWN on the last entry", 2, 3, SelectorKey::kDown, true, false, false, 2, SelectorAction::kNone},
    {"UP moves up", 2, 3, SelectorKey::kUp, true, false, false, 1, SelectorAction::kNone},
    {"UP on the first entry", 0, 3, SelectorKey::kUp, true, false, false, 0, SelectorAction::kNone},
    {"DOWN on a one-entry list", 0, 1, SelectorKey::kDown, true, false, false, 0, SelectorAction::kNone},
    {"index past the list is reset", 7, 3, SelectorKey::kNone, true, false, false, 0, SelectorAction::kNone},
    {"RETURN on a PRG types", 1, 3, SelectorKey::kReturn, true, false, false, 1, SelectorAction::kStartTyped},
    {"CTRL+RETURN starts directly", 1, 3, SelectorKey::kReturn, true, false, true, 1, SelectorAction::kStartDirect},
    {"SHIFT+RETURN injects now", 1, 3, SelectorKey::kReturn, true, true, false, 1, SelectorAction::kInjectNow},
    {"SHIFT wins over CTRL", 1, 3, SelectorKey::kReturn, true, true, true, 1, SelectorAction::kInjectNow},
    {"RETURN on a SEQ entry", 1, 3, SelectorKey::kReturn, false, false, false, 1, SelectorAction::kNone},
    {"SHIFT+RETURN on a SEQ entry", 1, 3, SelectorKey::kReturn, false, true, false, 1, SelectorAction::kNone},
    {"no entries", 0, 0, SelectorKey::kReturn, true, false, false, 0, SelectorAction::kNone},
};

TEST(SelectorKeys, MoveWithinTheListAndStartOnlyPrograms) {
  for (const KeyCase& c : kKeyCases) {
    int32_t index = c.index;
    // The index goes in by pointer because the step both moves it and resets it when it is out of
    // range.
    EXPECT_EQ(selectorKeyStep(&index, c.entries, c.key, c.isPrg, c.shift, c.ctrl), c.action) << c.name;
    EXPECT_EQ(index, c.indexAfter) << c.name;
  }
}

// ---- Requests on a headless machine --------------------------------------------------------------------------

std::string ownProgram(const char* relative) { return std::string(MORVEX_OWN_PROGS) + "/" + relative; }

// Lets a file's bytes be used inline in table initialisers. Callers that depend on the content
// check its size themselves.
std::vector<uint8_t> readBytes(const std::string& path) {
  std::vector<uint8_t> bytes;
  benchReadFile(path, &bytes);
  return bytes;
}

// A hash of the machine as a state image holds it (chunk contents; the container's random seed left out).
uint64_t machineHash() {
  // Hashes the state chunks, not the whole state file, so the container's random seed cannot make
  // two equal machines hash differently.
  StateChunkList chunks;
  buildStateChunks(&chunks, false, true, false, "", "", "");
  // 64-bit FNV-1a offset basis; each byte is XORed in, then multiplied by the FNV prime.
  uint64_t h = 1469598103934665603ull;
  for (const StateChunk& chunk : chunks) {
    for (uint8_t b : chunk.data) h = (h ^ b) * 1099511628211ull;
    // Each chunk's id is folded in after its data, so the same bytes under a different chunk id
    // give a different hash.
    h = (h ^ chunk.id) * 1099511628211ull;
  }
  return h;
}

// A D64 written by the project's own writer: programs and one sequential file.
std::vector<uint8_t> diskWith(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files, bool withSeq) {
  DiskImage disk;
  // The selector later shows this name padded with spaces to 16 characters: "MEDIA TEST      ".
  d64BuildBlank(&disk, "MEDIA TEST", "MT");
  // Files are written in vector order, so directory entry 0 is the first pair and the selector
  // lists them in that order.
  for (const auto& file : files) d64WriteFile(&disk, file.second.data(), file.second.size(), file.first.c_str());
  if (withSeq) {
    // The letters "HI" and a carriage return, 13, as a short text for the sequential file.
    const uint8_t text[] = {'H', 'I', 13};
    d64WriteFile(&disk, text, sizeof(text), "NOTES");
    // The last entry becomes a SEQ file.
    uint8_t* entry = disk.image.data() + disk.directory.back();
    // Byte 2 of a D64 directory entry is its file type; 0x81 marks a closed SEQ file, so the
    // selector treats the entry as not startable.
    entry[2] = 0x81;
  }
  return disk.image;
}

// Each test gets a freshly created headless machine. Tests that run several cases call SetUp again
// per case to get back to that starting point.
struct Dispatch : ::testing::Test {
  // The temp folder is both the base folder for written files and the drive's working directory,
  // so every file a test makes lands in one place.
  TempFolder folder;
  HostKeyState keys;

  // The machine is created first, then settings, flags and the power-on snapshot, which therefore
  // holds this freshly set-up machine. The drive, tape, dispatch and key state come after, so the
  // snapshot is taken before any medium is touched.
  void SetUp() override {
    BenchMachineOptions options;
    options.romDirectory = MORVEX_SHARED_DIR "/roms";
    std::string error;
    ASSERT_TRUE(benchMachineCreate(options, &error)) << error;
    fileSetBaseFolder(folder.path);
    settingsResetToDefaults();
    // OSD messages must be enabled for message() to read what a request posted. The debug
    // cartridge must be enabled for runUntilResult to see a program's result.
    gEnableOsdMessages = 1;
    gDebugCartEnabled = 1;
    gDebugCartDontQuit = 1;
    osdMessageReset();
    gPowerOnSnapshot.clear();
    ASSERT_TRUE(snapshotStateToBuffer(&gPowerOnSnapshot, true, false, true, "", "", ""));
    // The fresh start is wanted and not yet taken, and no fresh-start state is held. Each test,
    // and each re-run of SetUp within one, therefore waits for the fresh-start point anew.
    gFreshStartWanted = 1;
    gFreshStartTaken = 0;
    gFreshStartState.clear();
    gLastStateImage.clear();
    // Drive record 0 is the drive fileSelectorOpenDrive8 shows. It is emptied and then marked
    // present so a disk request can mount into it.
    DriveRecord& drive = gDriveRecords[0];
    driveEjectDisk(&drive, false);
    iecSetWorkingDirectory(&drive, folder.path);
    drive.present = 1;
    ejectTape(&gTapeImage);
    mediaDispatchReset();
    gMenuOpen = 0;
    gPaused = 0;
    // No request is pending, so the first postMediaRequestIfIdle in a test can succeed.
    gMediaRequestPath.store(nullptr);
    keys.keyCallback = nullptr;
    hostKeysClear(&keys);
  }
  // The machine globals outlive the test, so an inserted cartridge or leftover typed text would
  // otherwise reach the next test.
  void TearDown() override {
    ejectCartridge(&gCartridge);
    typedTextReplace("");
  }

  static std::string message() {
    OsdMessageFrame frame;
    // Takes the message frame at the current tick; "" means nothing is on screen.
    osdMessageTakeFrame(platformTickMs(), &frame);
    return frame.visible ? frame.text : "";
  }
  // Posts the path, runs one frame's dispatch and returns the message it posted ("" for none).
  std::string serve(const std::string& path) {
    // Cleared first so a message from an earlier request cannot be taken for this one's.
    osdMessageReset();
    EXPECT_TRUE(postMediaRequestIfIdle(path.c_str()));
    mediaDispatchFrame();
    // One frame's dispatch must consume the request; tunes, which stay pending, are posted
    // directly by their tests instead.
    EXPECT_EQ(gMediaRequestPath.load(), nullptr) << "request left pending: " << path;
    return message();
  }
  std::string write(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = folder.file(name);
    EXPECT_TRUE(writeBufferToFile(path.c_str(), bytes.data(), bytes.size()));
    return path;
  }
  // Runs the machine frame by frame with the dispatch between frames, as the render thread does, until a
  // result reaches the debug cartridge. The result, or -1.
  int32_t runUntilResult(uint32_t maxFrames) {
    for (uint32_t frame = 0; frame < maxFrames; ++frame) {
      mediaDispatchFrame();
      benchRunFrames(1);
      if (benchDebugCartWritten()) return benchDebugCartCode();
    }
    return -1;
  }
  // One complete key pass: the key is held and newly pressed, with optional modifiers, and the
  // selector handles it between the pass's begin and end.
  void pressKey(uint8_t vk, bool shift = false, bool ctrl = false) {
    // Cleared before and after, so no key from a previous press still counts as held or pressed.
    hostKeysClear(&keys);
    if (shift) keys.down[kVkShift].store(1);
    if (ctrl) keys.down[kVkControl].store(1);
    keys.down[vk].store(1);
    keys.pressed[vk].store(1);
    hostKeysBeginPass(&keys);
    fileSelectorHandleKeys(&keys);
    hostKeysEndPass(&keys);
    hostKeysClear(&keys);
  }
};

TEST_F(Dispatch, APrgIsWrittenToANewDiskAndStartsFromTheFreshStartPoint) {
  // A bare PRG is wrapped into a generated D64 and mounted, and the selector stays closed because
  // the program starts on its own.
  EXPECT_EQ(serve(ownProgram("media/exit42.prg")), "Auto generated D64 disk image mounted.");
  const DiskImage& disk = gDriveRecords[0].disk;
  ASSERT_TRUE(disk.mounted);
  ASSERT_EQ(d64CountDirEntries(&disk), 1u);
  // The disk name's first six bytes; the generated disk is named "MORVEX".
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d64GetDiskName(&disk)), 6), "MORVEX");
  // A directory entry's name starts at byte 5, so this reads the first six letters of the single
  // file's name.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(d64GetDirEntry(&disk, 0) + 5), 6), "EXIT42");
  EXPECT_EQ(gFileSelectorOpen.load(), 0);
  // Nothing starts before the fresh-start point; the program reports 42 after it.
  EXPECT_EQ(runUntilResult(400), 42);
  // The result comes only once the machine has passed the fresh-start cycle, showing the start
  // waited for it.
  EXPECT_GE(benchCycles(), kFreshStartCycle);
}

TEST_F(Dispatch, AProgramChosenInTheSelectorIsLoadedByTypedCommandsThenRun) {
  struct Case {
    const char* name;
    bool ctrl;
    // How many times DOWN is pressed before RETURN; FIRST exits with 41 and SECOND with 42.
    int downs;
    int32_t result;
  };
  const Case cases[] = {{"RETURN on the first", false, 0, 41}, {"DOWN, RETURN", false, 1, 42},
                        {"DOWN, CTRL+RETURN", true, 1, 42}};
  // The directory holds FIRST, SECOND and the SEQ file NOTES, so DOWN once selects SECOND.
  const std::string disk = write("two.d64", diskWith({{"FIRST", readBytes(ownProgram("media/exit41.prg"))},
                                                       {"SECOND", readBytes(ownProgram("media/exit42.prg"))}},
                                                      true));
  for (const Case& c : cases) {
    // Re-running SetUp gives every case a new machine with an empty drive, so each mount opens the
    // selector again.
    SetUp();
    EXPECT_EQ(serve(disk), "D64 disk image mounted") << c.name;
    ASSERT_EQ(gFileSelectorOpen.load(), 1) << c.name;
    ASSERT_TRUE(fileSelectorShown()) << c.name;
    EXPECT_EQ(std::string(fileSelectorView().diskName), "MEDIA TEST      ") << c.name;
    for (int i = 0; i < c.downs; ++i) pressKey(kVkDown);
    pressKey(kVkReturn, false, c.ctrl);
    EXPECT_EQ(gFileSelectorOpen.load(), 0) << c.name;
    // 1500 frames leave room for the typed LOAD, the disk transfer and the RUN that follows the
    // bus going idle.
    EXPECT_EQ(runUntilResult(1500), c.result) << c.name;
    EXPECT_GE(benchCycles(), kFreshStartCycle) << c.name;
  }
}

TEST_F(Dispatch, ShiftReturnPutsTheProgramIntoRamAtOnce) {
  const std::vector<uint8_t> program = readBytes(ownProgram("media/exit42.prg"));
  // More than four bytes: a two-byte load address plus at least a few bytes of program.
  ASSERT_GT(program.size(), 4u);
  const std::string disk = write("one.d64", diskWith({{"ONLY", program}}, true));
  EXPECT_EQ(serve(disk), "D64 disk image mounted");
  // The destination is zeroed first, so a match afterwards proves the inject wrote it. The file's
  // first two bytes are its load address and are not stored, so the comparison skips them.
  memset(gRam + 0x0801, 0, program.size());
  const uint64_t cycles = benchCycles();
  pressKey(kVkReturn, true, false);
  EXPECT_EQ(benchCycles(), cycles);  // no restart
  EXPECT_EQ(gFileSelectorOpen.load(), 0);
  EXPECT_EQ(memcmp(gRam + 0x0801, program.data() + 2, program.size() - 2), 0);
}

TEST_F(Dispatch, ReturnOnASequentialFileAndKeysAtTheEndsDoNothing) {
  // The directory is ONLY, a program, then NOTES, the SEQ file.
  const std::string disk = write("seq.d64", diskWith({{"ONLY", readBytes(ownProgram("media/exit42.prg"))}}, true));
  EXPECT_EQ(serve(disk), "D64 disk image mounted");
  // UP on the first entry stays at 0, and the second DOWN stops at the last entry, 1, instead of
  // wrapping.
  pressKey(kVkUp);
  EXPECT_EQ(fileSelectorView().index, 0);
  pressKey(kVkDown);
  pressKey(kVkDown);
  EXPECT_EQ(fileSelectorView().index, 1);  // the SEQ entry, the last
  // Taken just before RETURN, so any change the key made to the machine would show.
  const uint64_t hash = machineHash();
  pressKey(kVkReturn);
  EXPECT_EQ(gFileSelectorOpen.load(), 1);
  EXPECT_EQ(machineHash(), hash);
  // Twenty frames without a debug-cartridge result show that nothing was started either.
  EXPECT_EQ(runUntilResult(20), -1);
}

TEST_F(Dispatch, TheSelectorOpensOnlyForADiskWithEntriesMountedIntoAnEmptyDrive) {
  const std::string empty = write("empty.d64", diskWith({}, false));
  // The one-file D64 is built twice, once for its bytes and once for its size; both builds are
  // identical. The file's bytes 1, 8 are the load address $0801, followed by one zero byte.
  const std::string full = write("full.g64", convertD64ToG64(diskWith({{"A", {1, 8, 0}}}, false).data(),
                                                             diskWith({{"A", {1, 8, 0}}}, false).size()));
  EXPECT_EQ(serve(empty), "D64 disk image mounted");
  EXPECT_EQ(gFileSelectorOpen.load(), 0);
  // An empty directory leaves nothing to list, so opening on request fails too.
  EXPECT_FALSE(fileSelectorOpenDrive8());  // SHIFT+ESC, the menu item: nothing to show
  EXPECT_EQ(gFileSelectorOpen.load(), 0);
  // The flag was used by the first mount: the next disk into the full drive keeps the selector closed.
  EXPECT_EQ(serve(full), "G64 disk image mounted");
  EXPECT_EQ(gFileSelectorOpen.load(), 0);
  // The disk has an entry, so an explicit open succeeds, and the next mount finds it already open.
  EXPECT_TRUE(fileSelectorOpenDrive8());
  // Open already: a new disk keeps it open.
  EXPECT_EQ(serve(full), "G64 disk image mounted");
  EXPECT_EQ(gFileSelectorOpen.load(), 1);
}

TEST_F(Dispatch, FailuresAreShownAndNamedAndChangeNothing) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;  // empty: no file at all
    const char* message;
  };
  // The pattern i × 7 + 3 is no valid image. At 200000 bytes it is also over the PRG limit of
  // 168656, which is why "huge.prg" is refused for size.
  std::vector<uint8_t> noise(200000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7 + 3);
  // One hundred bytes, far too short for a D64.
  const std::vector<uint8_t> small(100, 0x55);
  const Case cases[] = {
      {"missing.d64", {}, "Cannot read file"},
      {"short.d64", small, "Cannot mount D64 disk image"},
      {"noise.g64", noise, "Cannot mount G64 disk image"},
      {"noise.tap", noise, "Cannot mount TAP tape image"},
      {"huge.prg", noise, "PRG file too large"},
      {"noise.crt", noise, "Cannot mount cartridge"},
      {"x.txt", small, "Unsupported file type"},
      {"README", small, "Unsupported file type"},
      {"noise.MorvexState", noise, "Cannot load state"},
      {"noise.MorvexGameplay", noise, "Cannot load gameplay recording"},
  };
  for (const Case& c : cases) {
    // An empty byte list means only the path is made, so the file does not exist.
    const std::string path = c.bytes.empty() ? folder.file(c.name) : write(c.name, c.bytes);
    EXPECT_EQ(serve(path), c.message) << c.name;
    EXPECT_FALSE(gDriveRecords[0].disk.mounted) << c.name;
    EXPECT_FALSE(gCartridge.inserted) << c.name;
  }
  // An empty file and a folder are not media.
  EXPECT_EQ(serve(write("empty.prg", {})), "Cannot read file");
  mkdir(folder.file("folder.d64").c_str(), 0700);
  EXPECT_EQ(serve(folder.file("folder.d64")), "Cannot read file");
}

TEST_F(Dispatch, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
  // Opening a named pipe for reading blocks until a writer appears, so the request is served on
  // another thread that the test can time out.
  const std::string fifo = folder.file("x.d64");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto served = std::async(std::launch::async, [&] { return serve(fifo); });
  if (served.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    // Without this the future's destructor would wait forever on the blocked thread before the
    // failure could be reported.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // lets the blocked reader go
    served.wait();
    if (writer >= 0) close(writer);
    FAIL() << "the dispatch waited on the named pipe";
  }
  EXPECT_EQ(served.get(), "Cannot read file");
}

TEST_F(Dispatch, ARefusedStateFileLeavesMachinePauseMenuAndLastStateAsTheyWere) {
  // Running 30 frames first makes the saved state differ from the power-on machine.
  benchRunFrames(30);
  std::vector<uint8_t> good;
  ASSERT_TRUE(saveState(&good, false, true, false, "", "", ""));
  const std::string goodPath = write("good.MorvexState", good);
  // Only the first half of a valid state, so the load must be refused after the file was read.
  const std::string badPath = write("bad.MorvexState", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
  benchRunFrames(30);  // the machine moves on from the saved state
  // A sentinel last state, open menu, pause and fresh-start wish, so the test can show the refused
  // load touched none of them.
  gLastStateImage = {1, 2, 3};
  gMenuOpen = 1;
  gPaused = 1;
  gFreshStartWanted = 1;
  const uint64_t hash = machineHash();
  EXPECT_EQ(serve(badPath), "Cannot load state");
  EXPECT_EQ(machineHash(), hash);
  EXPECT_EQ(gLastStateImage, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(gMenuOpen.load(), 1);
  EXPECT_EQ(gPaused.load(), 1);
  EXPECT_EQ(gFreshStartWanted, 1);
  // The good one loads, becomes the last state and closes the menu.
  EXPECT_EQ(serve(goodPath), "State loaded");
  EXPECT_EQ(gLastStateImage, good);
  EXPECT_EQ(gMenuOpen.load(), 0);
  // A loaded state replaces the fresh start, so the wish is cleared.
  EXPECT_EQ(gFreshStartWanted, 0);
  // The load took the machine back 30 frames, so its hash differs from the one taken before.
  EXPECT_NE(machineHash(), hash);
}

TEST_F(Dispatch, TheMissingLastExitStateIsQuietAndRequestsDuringARecordingAreRefused) {
  // When the state saved at the last exit is missing, no message is shown; any other missing state
  // file is reported.
  EXPECT_EQ(serve(lastExitStatePath()), "");
  EXPECT_EQ(serve(folder.file("other.MorvexState")), "Cannot read file");
  // A running recording makes the dispatch refuse every request, and nothing is mounted.
  ASSERT_TRUE(startGameplayRecording(false));
  EXPECT_EQ(serve(ownProgram("media/exit42.prg")), "Cannot load file during gameplay recording");
  EXPECT_FALSE(gDriveRecords[0].disk.mounted);
  stopGameplayRecording();
  // Resetting the recorder keeps the stopped recording from reaching later tests.
  gGameplayRecorder = GameplayRecorder();
}

TEST_F(Dispatch, ATuneWaitsAsARequestForTheFreshStartPointThenPlays) {
  const std::string tune = MORVEX_SHARED_DIR "/media/psid/C64Music/TESTS/Synthetic/psid-v2-3songs-raster.sid";
  osdMessageReset();
  ASSERT_TRUE(postMediaRequestIfIdle(tune.c_str()));
  // One frame's dispatch does not consume a tune: its path, kind and pending flag stay set until
  // the fresh-start point.
  mediaDispatchFrame();
  EXPECT_NE(gMediaRequestPath.load(), nullptr);  // pending as a tune
  EXPECT_EQ(gMediaRequestKind.load(), static_cast<uint32_t>(kMediaSid));
  EXPECT_EQ(gMediaRequestPending.load(), 1);
  // A second request is refused while the tune waits, since posting only succeeds when no request
  // is pending.
  EXPECT_FALSE(postMediaRequestIfIdle(ownProgram("media/exit42.prg").c_str()));
  // The start song (the second) reports its index, 1.
  EXPECT_EQ(runUntilResult(400), 1);
  EXPECT_EQ(gMediaRequestPath.load(), nullptr);
  // A tune that plays posts no message.
  EXPECT_EQ(message(), "");
  // A file that is no tune is refused once the machine stands at the fresh-start point.
  SetUp();
  // Three hundred 'A' bytes carry no PSID header, so the player refuses them once it gets to parse
  // them.
  const std::string noise = write("noise.sid", std::vector<uint8_t>(300, 0x41));
  ASSERT_TRUE(postMediaRequestIfIdle(noise.c_str()));
  // Up to 400 frames, stopping as soon as the dispatch has consumed the waiting request.
  for (int frame = 0; frame < 400 && gMediaRequestPath.load() != nullptr; ++frame) {
    mediaDispatchFrame();
    benchRunFrames(1);
  }
  EXPECT_EQ(gMediaRequestPath.load(), nullptr);
  EXPECT_EQ(message(), "Cannot load SID tune");
}

// ---- Size limits ---------------------------------------------------------------------------------------------

std::string consoleText() {
  std::string all;
  // Lines are joined with "|" so one substring search covers the whole log.
  for (int i = 0; i < logBufferCountLines(&gConsoleLines); i++) all += logBufferGetLine(&gConsoleLines, i) + "|";
  return all;
}

std::vector<uint8_t> tapHeader() {
  // A TAP header is 20 bytes: the 12-byte signature followed by version 0 and a zero data length.
  std::vector<uint8_t> tap(20, 0);
  memcpy(tap.data(), "C64-TAPE-RAW", 12);
  return tap;
}

// A version-2 PSID header with its data at $7C and load address 0 (taken from the data's first two bytes).
std::vector<uint8_t> psidHeader() {
  // PSID fields are big-endian words. Version 2 sits at offset 4, the data offset $7C at 6, the
  // song count at 14 and the start song at 16. The load address at 8 stays zero.
  std::vector<uint8_t> sid(0x7C, 0);
  memcpy(sid.data(), "PSID", 4);
  sid[5] = 2;
  sid[7] = 0x7C;
  sid[15] = 1;  // one song
  sid[17] = 1;
  return sid;
}

// Every kind's file at its size limit (its start, then zeros up to the limit: a sparse file) is read and
// served; one byte more is refused before it is read, shown, logged with its size, and changes nothing.
TEST_F(Dispatch, FilesOverTheirFormatsSizeLimitAreRefusedBeforeTheyAreRead) {
  // A real state and a real gameplay recording are made first, so their files' starts are valid at
  // the size limit.
  benchRunFrames(5);
  std::vector<uint8_t> state;
  ASSERT_TRUE(saveState(&state, false, true, false, "", "", ""));
  ASSERT_TRUE(startGameplayRecording(false));
  benchRunFrames(2);
  stopGameplayRecording();
  const std::vector<uint8_t> gameplay = buildGameplayFile();
  gGameplayRecorder = GameplayRecorder();
  const std::vector<uint8_t> d64 = diskWith({{"A", {1, 8, 0}}}, false);
  struct Case {
    const char* name;
    std::vector<uint8_t> start;
    uint64_t limit;
    const char* atLimit;   // the message of the file at its limit
    const char* overLimit;
  };
  // The TAP limit is the 20-byte header plus 16 MiB: 20 + 16777216 = 16777236. The picture limit
  // is 64 << 20 = 67108864 bytes. A PNG at that limit is read but holds only its signature and
  // zeros, so the screenshot fails instead.
  const Case cases[] = {
      {"at.prg", {}, 168656, "Auto generated D64 disk image mounted.", "PRG file too large"},  // 664 x 254
      {"at.tap", tapHeader(), 16777236, "TAP tape image mounted", "TAP tape image too large"},
      {"at.d64", {}, 206114, "D64 disk image mounted", "D64 disk image too large"},  // 802 x 257
      {"at.g64", convertD64ToG64(d64.data(), d64.size()), 6882048, "G64 disk image mounted",
       "G64 disk image too large"},  // 84 half-tracks
      {"at.crt", readBytes(ownProgram("cart/ultimax_exit42.crt")), 8396864, "Cartridge mounted",
       "Cartridge image too large"},  // 64 + 512 x 16400
      {"at.MorvexState", state, kStateLargestFile, "State loaded", "State file too large"},
      {"at.MorvexGameplay", gameplay, kGameplayLargestFile, "Gameplay replay started",
       "Gameplay recording too large"},
      {"at.png", {0x89, 'P', 'N', 'G'}, 64u << 20, "Cannot create screenshot.", "Picture too large"},
  };
  for (const Case& c : cases) {
    SetUp();
    // Guards the table: a case needs a start or a limit, or its file would be empty and refused
    // for that reason instead.
    ASSERT_FALSE(c.start.empty() && c.limit == 0);
    const std::string path = folder.file(c.name);
    // Over the limit first, on an untouched machine.
    ASSERT_TRUE(writeBufferToFile(path.c_str(), c.start.data(), c.start.size())) << c.name;
    // Extends the file with zeros to one byte over the limit, so large limits cost no disk space.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.limit + 1)), 0) << c.name;
    // Two frames make the hash reflect a running machine, not the instant after SetUp.
    benchRunFrames(2);
    const uint64_t hash = machineHash();
    // Cleared so the log check below finds this refusal's line.
    consoleClear(&gConsoleLines);
    EXPECT_EQ(serve(path), c.overLimit) << c.name;
    // For the PRG this reads "(168657 bytes, at most 168656)".
    const std::string sizes = "(" + std::to_string(c.limit + 1) + " bytes, at most " + std::to_string(c.limit) + ")";
    EXPECT_NE(consoleText().find(std::string(c.overLimit) + " " + sizes), std::string::npos) << consoleText();
    EXPECT_EQ(machineHash(), hash) << c.name;
    EXPECT_FALSE(gDriveRecords[0].disk.mounted) << c.name;
    EXPECT_TRUE(gTapeImage.data.empty()) << c.name;
    EXPECT_FALSE(gCartridge.inserted) << c.name;
    EXPECT_FALSE(gameplayIsReplaying()) << c.name;
    // At the limit the file is read and served.
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.limit)), 0) << c.name;
    EXPECT_EQ(serve(path), c.atLimit) << c.name;
    // Ends the replay the gameplay case starts, so it does not run into the next case.
    stopGameplayReplay(false);
  }
  unlink(folder.file("at.MorvexGameplay").c_str());
}

TEST_F(Dispatch, APictureEndsAReplayAndIsMadeIntoAScreenshotNamedAfterIt) {
  // Pictures from the project's own writers: a 4 x 3 RGBA picture as PNG and as JPEG; their signatures
  // alone cannot be decoded.
  std::vector<uint8_t> rgba(4 * 3 * 4, 0x80);
  // Both pictures are 4 × 3 pixels of gray at 0x80 in every channel, alpha included.
  const std::string pngPath = folder.file("made.png");
  ASSERT_TRUE(savePngFile(pngPath.c_str(), rgba.data(), 4, 3));
  std::vector<uint8_t> jpeg;
  ASSERT_TRUE(encodeJpeg(&jpeg, rgba.data(), 4, 3, 90));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;  // on screen once the frame's dispatch is done
    const char* shot;     // the start of the screenshot's name (null: none is written)
  };
  const Case cases[] = {
      {"holiday photo.png", readBytes(pngPath), "Create a screenshot from image...", "holiday_photo_Plain."},
      {"beach.jpg", jpeg, "Create a screenshot from image...", "beach_Plain."},
      {"broken.png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, "Cannot create screenshot.", nullptr},
      {"broken.jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, "Cannot create screenshot.", nullptr},
  };
  for (const Case& c : cases) {
    // A replay runs when the picture comes.
    ASSERT_TRUE(startGameplayRecording(false)) << c.name;
    benchRunFrames(2);
    stopGameplayRecording();
    ASSERT_TRUE(startGameplayReplay(false)) << c.name;
    ASSERT_TRUE(gameplayIsReplaying()) << c.name;
    consoleClear(&gConsoleLines);
    EXPECT_EQ(serve(write(c.name, c.bytes)), c.message) << c.name;
    // The replay ends even when the picture cannot be decoded.
    EXPECT_FALSE(gameplayIsReplaying()) << c.name;
    // The screenshot is written asynchronously, so the test waits for the writer before taking its
    // result.
    screenshotWaitIdle();
    std::string saved;
    bool written = false;
    EXPECT_EQ(screenshotTakeResult(&saved, &written), c.shot != nullptr) << c.name;
    if (c.shot) {
      EXPECT_TRUE(written) << c.name;
      EXPECT_NE(saved.find(std::string("/Screenshots/") + c.shot), std::string::npos) << saved;
    }
    const std::string console = consoleText();
    EXPECT_NE(console.find("Create a screenshot from image..."), std::string::npos) << c.name << ": " << console;
    // The failure line is logged exactly when no screenshot was written, and a save error never
    // occurs.
    EXPECT_EQ(console.find("Cannot create screenshot.") != std::string::npos, c.shot == nullptr) << c.name << ": " << console;
    EXPECT_EQ(console.find("Cannot save screenshot"), std::string::npos) << c.name << ": " << console;
    gGameplayRecorder = GameplayRecorder();
  }
}

TEST_F(Dispatch, ATuneOverItsSizeLimitIsRefusedAtOnce) {
  // Header $7C bytes, two load-address bytes and 64 KB of data: 65,662 bytes.
  const std::string path = folder.file("big.sid");
  const std::vector<uint8_t> header = psidHeader();
  ASSERT_TRUE(writeBufferToFile(path.c_str(), header.data(), header.size()));
  // One byte over 65662 is refused at once, without waiting for the fresh-start point.
  ASSERT_EQ(truncate(path.c_str(), 65662 + 1), 0);
  const uint64_t hash = machineHash();
  EXPECT_EQ(serve(path), "SID tune too large");
  EXPECT_EQ(machineHash(), hash);
  // At the limit it is read as a tune: pending until the fresh-start point, then parsed with 64 KB of data
  // (which leaves the driver no room: that refusal is the player's, not the size's).
  ASSERT_EQ(truncate(path.c_str(), 65662), 0);
  osdMessageReset();
  consoleClear(&gConsoleLines);
  ASSERT_TRUE(postMediaRequestIfIdle(path.c_str()));
  mediaDispatchFrame();
  // At the limit the request stays pending as a tune, with no message yet.
  EXPECT_NE(gMediaRequestPath.load(), nullptr);
  EXPECT_EQ(gMediaRequestKind.load(), static_cast<uint32_t>(kMediaSid));
  EXPECT_EQ(message(), "");
  for (int frame = 0; frame < 400 && gMediaRequestPath.load() != nullptr; ++frame) {
    mediaDispatchFrame();
    benchRunFrames(1);
  }
  EXPECT_EQ(gMediaRequestPath.load(), nullptr);
  // The player parsed the full 64 KB of data, so the file got past the size check.
  EXPECT_NE(consoleText().find("[PSID] Data size: $10000 (65536 = 64.0 KB)"), std::string::npos) << consoleText();
  // No size refusal is logged; the player's own refusal is the only one.
  EXPECT_EQ(consoleText().find("too large"), std::string::npos) << consoleText();
}

// A file that is refused leaves the medium mounted before it, and the machine, as they were.
TEST_F(Dispatch, ARefusedMediumLeavesThePreviousOneMounted) {
  // Three hundred 'A' bytes match none of the formats, whatever the extension.
  const std::vector<uint8_t> noise(300, 0x41);
  const std::string tape = MORVEX_SHARED_DIR "/media/open-roms/testtape-c64-pal-normal.tap";
  const std::string disk = write("good.d64", diskWith({{"A", {1, 8, 0}}}, false));
  const std::vector<uint8_t> d64 = diskWith({{"B", {1, 8, 0}}}, false);
  const std::string g64 = write("good.g64", convertD64ToG64(d64.data(), d64.size()));
  const std::string crt = ownProgram("cart/ultimax_exit42.crt");
  std::vector<uint8_t> badCrt = readBytes(crt);
  badCrt[23] = 99;  // an unsupported hardware type
  struct Case {
    const char* name;
    std::string good;
    const char* mounted;
    std::string bad;
    const char* refused;
  };
  const Case cases[] = {
      {"tape", tape, "TAP tape image mounted", write("bad.tap", noise), "Cannot mount TAP tape image"},
      {"tape, version 2", tape, "TAP tape image mounted", write("v2.tap", {'C', '6', '4', '-', 'T', 'A', 'P', 'E', '-', 'R', 'A', 'W', 2, 0, 0, 0, 0, 0, 0, 0}),
       "Cannot mount TAP tape image"},
      {"disk", disk, "D64 disk image mounted", write("bad.d64", noise), "Cannot mount D64 disk image"},
      {"G64 disk", g64, "G64 disk image mounted", write("bad.g64", noise), "Cannot mount G64 disk image"},
      {"disk, then a bad G64", disk, "D64 disk image mounted", write("bad2.g64", noise), "Cannot mount G64 disk image"},
      {"cartridge", crt, "Cartridge mounted", write("bad.crt", noise), "Cannot mount cartridge"},
      {"cartridge, unsupported type", crt, "Cartridge mounted", write("type99.crt", badCrt), "Cannot mount cartridge"},
  };
  for (const Case& c : cases) {
    SetUp();
    EXPECT_EQ(serve(c.good), c.mounted) << c.name;
    benchRunFrames(3);
    // Copies of every medium's bytes, so the comparisons after the refusal catch any change,
    // whichever kind the case mounted.
    const std::vector<uint8_t> tapeBefore = gTapeImage.data;
    const std::vector<uint8_t> diskBefore = gDriveRecords[0].disk.image;
    const std::vector<uint8_t> g64Before = gDriveRecords[0].g64.bytes;
    const std::vector<uint8_t> cartridgeBefore = gCartridge.fileBytes;
    const uint64_t hash = machineHash();
    EXPECT_EQ(serve(c.bad), c.refused) << c.name;
    EXPECT_EQ(gTapeImage.data, tapeBefore) << c.name;
    EXPECT_EQ(gDriveRecords[0].disk.image, diskBefore) << c.name;
    EXPECT_EQ(gDriveRecords[0].g64.bytes, g64Before) << c.name;
    EXPECT_EQ(gCartridge.fileBytes, cartridgeBefore) << c.name;
    // A cartridge stays inserted exactly when the good file was a cartridge.
    EXPECT_EQ(gCartridge.inserted, !cartridgeBefore.empty()) << c.name;
    EXPECT_EQ(machineHash(), hash) << c.name;
  }
}

TEST_F(Dispatch, TapesAndCartridgesMount) {
  EXPECT_EQ(serve(MORVEX_SHARED_DIR "/media/open-roms/testtape-c64-pal-normal.tap"), "TAP tape image mounted");
  EXPECT_FALSE(gTapeImage.data.empty());
  EXPECT_EQ(serve(ownProgram("cart/ultimax_exit42.crt")), "Cartridge mounted");
  EXPECT_TRUE(gCartridge.inserted);
  // The cartridge replaces the running program, and its code reports 42 within 50 frames.
  EXPECT_EQ(runUntilResult(50), 42);
}

}  // namespace
