// libFuzzer target for drive 8 on the serial bus: a script of what a C64 does on the bus (OPEN with a name,
// TALK and read, LISTEN and send, CLOSE, the lines driven by hand, time passing) against the DOS-level
// device serving a host folder or a D64. Byte 0: bit 0 mounts a disk (a blank D64 with one file), else the
// host folder (a file "GAME" in a folder of its own inside the fuzzer's temporary folder). Then steps of
// {op, length, bytes...}.
//
// The target traps where the drive breaks its own rules: it is still busy long after the C64 let go of the
// bus, or something appeared or changed outside its folder.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/file_buffer.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "media/iec_test_bus.h"

namespace {

// The fuzzer's folder: "inside/" is the drive's, "outside" a file next to it that must never change.
const std::string& baseFolder() {
  static const std::string base = [] {
    char pattern[] = "/tmp/morvex-drive-fuzz-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) abort();
    const std::string folder = std::string(made) + "/";
    mkdir((folder + "inside").c_str(), 0755);
    writeBufferToFile((folder + "outside").c_str(), "keep", 4);
    static std::string removeAtExit = folder;
    atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    return folder;
  }();
  return base;
}

size_t entriesOf(const std::string& folder) {
  size_t n = 0;
  if (DIR* dir = opendir(folder.c_str())) {
    while (readdir(dir)) ++n;
    closedir(dir);
  }
  return n;
}

// The drive's folder back to one file: GAME.
void resetInside(const std::string& inside) {
  if (DIR* dir = opendir(inside.c_str())) {
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) {
      if (unlink((inside + name).c_str()) != 0) rmdir((inside + name).c_str());
    }
  }
  static const uint8_t kGame[] = {0x01, 0x08, 0x0B, 0x08, 0x0A, 0x00, 0x9E, 0x32, 0x30, 0x36, 0x31, 0, 0, 0};
  writeBufferToFile((inside + "GAME").c_str(), kGame, sizeof kGame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& base = baseFolder();
  const std::string inside = base + "inside/";
  resetInside(inside);
  iecResetDrives(&gIecBus);
  DriveRecord* drive = &gDriveRecords[0];
  driveEjectDisk(drive, false);
  iecSetWorkingDirectory(drive, inside);
  if (data[0] & 1) {
    driveInsertBlankD64(drive, "FUZZ", "FZ");
    static const uint8_t kFile[300] = {0x01, 0x08, 0x42};
    d64WriteFile(&drive->disk, kFile, sizeof kFile, "FILE");
  }
  drive->present = 1;

  IecTestBus bus(drive);
  size_t at = 1;
  for (int steps = 0; at + 2 <= size && steps < 64; ++steps) {
    const uint8_t op = data[at] % 6, secondary = data[at] >> 4;
    const size_t length = data[at + 1] < size - at - 2 ? data[at + 1] : size - at - 2;
    const std::vector<uint8_t> bytes(data + at + 2, data + at + 2 + length);
    at += 2 + length;
    bool timedOut = false;
    switch (op) {
      case 0:  // OPEN with a name
        bus.listenAndSend(8, uint8_t(0xF0 | secondary), bytes);
        break;
      case 1:  // TALK: read what the channel gives (LOAD, the listing, the error channel)
        bus.talkAndReceive(8, uint8_t(0x60 | secondary), &timedOut, 70000);
        bus.untalk();
        break;
      case 2:  // LISTEN and send (SAVE data, a command)
        bus.listenAndSend(8, uint8_t(0x60 | secondary), bytes, !bytes.empty() && (bytes[0] & 1));
        break;
      case 3:  // CLOSE
        bus.sendCommand(0x28);
        bus.sendCommand(uint8_t(0xE0 | secondary));
        bus.unlisten();
        break;
      case 4:  // the lines by hand, then time
        for (uint8_t b : bytes) {
          bus.setAtn(b & 1);
          bus.pullClk(b & 2);
          bus.pullData(b & 4);
          bus.tick(1 + (b >> 3) * 8);
        }
        break;
      case 5:
        bus.tick(1 + (length << 6));
        break;
    }
  }
  // The C64 lets go of every line: the drive ends its work and lets go of them too.
  bus.setAtn(false);
  bus.pullClk(false);
  bus.pullData(false);
  bus.tick(400000);
  if (iecAnyDeviceActive(&gIecBus)) __builtin_trap();
  if (entriesOf(base) != 4) __builtin_trap();  // ".", "..", "inside", "outside"
  FileBuffer outside;
  if (!fileBufferLoad(&outside, (base + "outside").c_str()) || outside.bytes.size() != 4) __builtin_trap();
  drive->present = 0;
  driveEjectDisk(drive, false);
  return 0;
}
