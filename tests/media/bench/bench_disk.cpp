/*
 * Puts drive 8 on the bus with a mounted D64 or G64 image or with only a host folder, and starts a
 * program from it by typing LOAD and RUN. Attaching resets the IEC drives and ejects the old disk
 * first, then clears the IEC console log, so the later "File not found" check sees only lines from
 * this session. Both load paths wait in waitForTheLoad for drive 8 to turn busy and then stay
 * idle, and only then type RUN.
 */
#include "media/bench/bench_disk.h"

#include <cctype>

#include "foundation/console_lines.h"
#include "media/autostart/prg_autostart.h"
#include "media/drive/drive_media.h"
#include "media/iec/iec_bus.h"
#include "testbench/testbench.h"

namespace {

// Drive 8 is the first drive record.
DriveRecord* drive8() { return &gDriveRecords[0]; }

bool iecLogContains(const std::string& text) {
  for (int i = 0; i < logBufferCountLines(&gIecConsoleLines); i++) {
    if (logBufferGetLine(&gIecConsoleLines, i).find(text) != std::string::npos) return true;
  }
  return false;
}

// Runs until drive 8 has been busy and then idle for half a second (the LOAD typed before is over).
bool waitForTheLoad(const std::string& name, uint64_t deadline, std::string* error) {
  DriveRecord* drive = drive8();
  bool seenActive = false;
  int idleFrames = 0;
  while (benchCycles() < deadline) {
    benchRunFrames(1);
    // Any non-zero drive state counts as busy and resets the idle count, so only 25 idle frames in
    // a row after some activity end the wait.
    if (drive->state != 0) {
      seenActive = true;
      idleFrames = 0;
    } else if (seenActive && ++idleFrames >= 25) {
      break;
    }
  }
  // The loop also ends at the deadline, and this check tells a drive that never woke apart from a
  // load that did not settle.
  if (!seenActive || idleFrames < 25) {
    *error = seenActive ? "the load did not end in time" : "drive 8 was never addressed";
    return false;
  }
  // The whole log is scanned, which relies on the attach having cleared it.
  if (iecLogContains("::File not found:")) {
    *error = "drive 8 did not find \"" + name + "\"";
    return false;
  }
  return true;
}

}  // namespace

bool benchDiskAttach(const std::string& imagePath, bool g64, const std::string& hostFolder, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!benchReadFile(imagePath, &bytes)) {
    *error = "cannot read " + imagePath;
    return false;
  }
  DriveRecord* drive = drive8();
  iecResetDrives(&gIecBus);
  // The old disk is ejected before mounting, so a failed mount leaves the drive empty rather than
  // holding the previous image.
  driveEjectDisk(drive, false);
  const bool mounted = g64 ? driveMountG64(drive, bytes.data(), bytes.size(), false)
                           : driveMountD64(drive, bytes.data(), bytes.size(), false);
  if (!mounted) {
    *error = "disk image refused: " + imagePath;
    return false;
  }
  iecSetWorkingDirectory(drive, hostFolder);
  drive->present = 1;
  // Stale "File not found" lines from an earlier load would otherwise fail the next wait.
  consoleClear(&gIecConsoleLines);
  return true;
}

void benchHostFolderAttach(const std::string& hostFolder) {
  DriveRecord* drive = drive8();
  iecResetDrives(&gIecBus);
  driveEjectDisk(drive, false);
  iecSetWorkingDirectory(drive, hostFolder);
  drive->present = 1;
  consoleClear(&gIecConsoleLines);
}

void benchDiskDetach() {
  DriveRecord* drive = drive8();
  drive->present = 0;
  driveEjectDisk(drive, false);
  iecResetDrives(&gIecBus);
}

std::string benchCommentLoadName(const TestEntry& entry) {
  // The comment is the rest of the list line after "comment:".
  const size_t comment = entry.line.find("comment:");
  if (comment == std::string::npos) return "";
  const std::string text = entry.line.substr(comment);
  const size_t using_ = text.find("using \"");
  if (using_ == std::string::npos) return "";
  // 7 is the length of `using "`. For `comment: x using "GAME" as filename` this returns GAME, and
  // `""` returns empty.
  const size_t start = using_ + 7;
  const size_t end = text.find('"', start);
  return end != std::string::npos && end > start ? text.substr(start, end - start) : "";
}

std::string benchDiskLoadName(const TestEntry& entry) {
  const std::string named = benchCommentLoadName(entry);
  if (!named.empty()) return named;
  std::string name = entry.prg;
  const size_t dot = name.rfind('.');
  // rfind strips only the last extension, so "demo.v2.prg" becomes "DEMO.V2".
  if (dot != std::string::npos) name.erase(dot);
  for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

bool benchDiskLoadAndRun(const std::string& name, uint64_t maxCycles, std::vector<uint8_t>* program,
                         std::string* error) {
  DriveRecord* drive = drive8();
  // This stays 0 for an empty name, so the first directory entry is the one read back.
  uint32_t index = 0;
  if (name.empty()) {
    const uint64_t deadline = benchCycles() + maxCycles;
    if (!autostartTypeLoadCommand(&drive->disk, 0)) {
      *error = "the disk has no directory entry";
      return false;
    }
    if (!waitForTheLoad(name, deadline, error)) return false;
    benchTypeText("RUN\n");
  } else {
    // Without a mounted image (host folder only), the name is not checked and *program comes back
    // empty.
    if (drive->disk.mounted &&
        !d64FindEntryByName(&drive->disk, reinterpret_cast<const uint8_t*>(name.data()), name.size(), &index)) {
      *error = "\"" + name + "\" is not on the disk";
      return false;
    }
    // Through the keyboard buffer, as the plain programs start: typed on the matrix, the shifted quote
    // would hold the right shift key, whose row line is the light-pen input.
    if (!benchBufferLoadAndRun(name, maxCycles, error)) return false;
  }
  *program = drive->disk.mounted ? d64ReadFile(&drive->disk, index) : std::vector<uint8_t>();
  return true;
}

bool benchBufferLoadAndRun(const std::string& name, uint64_t maxCycles, std::string* error) {
  const uint64_t deadline = benchCycles() + maxCycles;
  if (!benchKeyboardBufferType("LOAD\"" + name + "\",8,1\r", maxCycles)) {
    *error = "the keyboard buffer was not taken";
    return false;
  }
  if (!waitForTheLoad(name, deadline, error)) return false;
  // RUN gets whatever is left of the overall limit, or 0 if the limit has already passed.
  if (!benchKeyboardBufferType("RUN\r", deadline > benchCycles() ? deadline - benchCycles() : 0)) {
    *error = "the keyboard buffer was not taken";
    return false;
  }
  return true;
}
